// A host's callbacks as (name, set?) pairs, so that the application's wiring can be checked for a
// callback it never gave instead of a screen finding out when a person taps.
#pragma once

#include <string>
#include <vector>

namespace ui {

struct Hook {
    std::string name;
    bool set = false;
};
using HookList = std::vector<Hook>;

// The entry for one callback (anything that converts to bool: std::function, a pointer).
template <class F> Hook hook(const char* name, const F& f) {
    return {name, static_cast<bool>(f)};
}

} // namespace ui
