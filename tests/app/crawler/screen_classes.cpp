/*
 * Finds class and struct definitions with a regular expression instead of parsing C++, then
 * answers inheritance questions from the result. readClasses turns files into ScreenClass records,
 * and viewControllers filters one list of records by following bases through another with
 * derivesFrom. Classes are linked by unqualified name alone, so same-named classes from different
 * namespaces act as one with their bases pooled.
 */
#include "tests/app/crawler/screen_classes.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace zavrel::test::crawl {

namespace {

std::string trim(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    const size_t b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// "public virtual ui::ViewController" → "ViewController"; template arguments dropped.
std::string baseName(std::string spec) {
    // Cut before splitting into words: the last word of "public Base<A, B>" would otherwise be
    // "B>".
    if (size_t lt = spec.find('<'); lt != std::string::npos) spec.erase(lt);
    std::istringstream words(spec);
    std::string word, last;
    while (words >> word)
        last = word;
    if (size_t colon = last.rfind("::"); colon != std::string::npos) last = last.substr(colon + 2);
    return trim(last);
}

// Splits at the commas outside template brackets.
std::vector<std::string> splitBases(const std::string& list) {
    std::vector<std::string> parts;
    std::string part;
    // Bracket nesting: "A, B<C, D>" gives "A" and " B<C, D>". An empty list still gives one empty
    // part, which readClasses drops.
    int depth = 0;
    for (char c : list) {
        if (c == '<') ++depth;
        if (c == '>') --depth;
        if (c == ',' && depth == 0) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

std::string withoutComments(const std::string& text) {
    static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
    // A space, not nothing, so that words separated only by a comment stay apart.
    return std::regex_replace(text, comments, " ");
}

} // namespace

std::vector<ScreenClass> readClasses(const std::string& root, const std::vector<std::string>& folders,
                                     bool withSources) {
    namespace fs = std::filesystem;
    // Needs a colon and then a brace with no semicolon between, so forward declarations and
    // classes without bases yield no record.
    static const std::regex declaration(R"(\b(?:class|struct)\s+(\w+)\s*(?:final\s*)?:\s*([^{;]*)\{)");
    std::vector<ScreenClass> classes;
    for (const auto& folder : folders) {
        const fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || !(ext == ".h" || (withSources && ext == ".cpp"))) continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // Must outlive the loop below, since the regex iterator points into this string.
            const std::string source = withoutComments(text.str());
            for (std::sregex_iterator it(source.begin(), source.end(), declaration), end; it != end; ++it) {
                ScreenClass c{(*it)[1], fs::relative(entry.path(), root).string(), {}};
                for (const auto& spec : splitBases((*it)[2]))
                    if (std::string b = baseName(spec); !b.empty()) c.bases.push_back(b);
                classes.push_back(std::move(c));
            }
        }
    }
    return classes;
}

// Follows bases with a work list: given C : B and B : A, asking C for A visits C, B, A. The target
// is compared before any lookup, so it needs no record in `all`.
bool derivesFrom(const std::vector<ScreenClass>& all, const std::string& name, const std::string& target) {
    std::set<std::string> seen;
    std::vector<std::string> todo = {name};
    while (!todo.empty()) {
        const std::string n = todo.back();
        todo.pop_back();
        if (n == target) return true;
        // Ends cycles and skips bases reached twice.
        if (!seen.insert(n).second) continue;
        for (const auto& c : all)
            if (c.name == n) todo.insert(todo.end(), c.bases.begin(), c.bases.end());
    }
    return false;
}

std::vector<ScreenClass> viewControllers(const std::vector<ScreenClass>& all,
                                         const std::vector<ScreenClass>& product,
                                         const std::vector<std::string>& roots) {
    std::vector<ScreenClass> found;
    // A root is not its own result, though derivesFrom accepts equal names; one root deriving from
    // another still counts.
    for (const auto& c : product)
        for (const auto& r : roots)
            if (c.name != r && derivesFrom(all, c.name, r)) {
                found.push_back(c);
                // Keeps a class that reaches several roots from being added twice.
                break;
            }
    return found;
}

} // namespace zavrel::test::crawl
