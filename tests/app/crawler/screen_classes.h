// The product's screen classes, read from its sources: every class declared in the given folders
// that derives, directly or through others, from one of the UI layer's view controllers.
#pragma once

#include <string>
#include <vector>

namespace zavrel::test::crawl {

struct ScreenClass {
    std::string name;               // unqualified
    std::string file;               // relative to the source root
    std::vector<std::string> bases; // unqualified
};

// Classes declared in headers under `root`/`folder` for each folder (recursively), and in sources too
// when asked (a screen's private subclasses, which the crawl meets by their own names).
std::vector<ScreenClass> readClasses(const std::string& root, const std::vector<std::string>& folders,
                                     bool withSources = false);

// The classes of `product` that are view controllers: those reaching one of `roots` through their
// bases, looked up in `all`.
std::vector<ScreenClass> viewControllers(const std::vector<ScreenClass>& all,
                                         const std::vector<ScreenClass>& product,
                                         const std::vector<std::string>& roots);

// Whether `name` is `target` or derives from it.
bool derivesFrom(const std::vector<ScreenClass>& all, const std::string& name, const std::string& target);

} // namespace zavrel::test::crawl
