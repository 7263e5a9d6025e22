// Whether a shared object is in this process, for the tests of the libraries loaded on first use.
#pragma once

#include <link.h>

#include <string>

namespace zavrel::test {

// True when a shared object whose path holds `name` is loaded in this process.
inline bool isLibraryLoaded(const std::string& name) {
    struct Search {
        std::string name;
        bool found = false;
    } search{name};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_name && std::string(info->dlpi_name).find(s->name) != std::string::npos)
                s->found = true;
            return 0;
        },
        &search);
    return search.found;
}

} // namespace zavrel::test
