#include "kit/base/tsk_lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "kit/base/tsk_debug.h"

void* tsk_lazy_symbol(const char* soname, const char* name) {
    // RTLD_LOCAL: the library's symbols must not take the place of the forwarders for later lookups.
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        TSK_DEBUG_ERROR("cannot load %s: %s", soname, dlerror());
        std::fprintf(stderr, "cannot load %s (install the package that brings it)\n", soname);
        std::abort();
    }
    // The handle stays open: the functions are used until the program ends.
    void* symbol = dlsym(library, name);
    if (!symbol) {
        TSK_DEBUG_ERROR("%s has no %s: %s", soname, name, dlerror());
        std::fprintf(stderr, "%s has no %s\n", soname, name);
        std::abort();
    }
    return symbol;
}
