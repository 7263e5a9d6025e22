// Libraries loaded the first time one of their functions is called, not when the program starts: a
// library with a large tree of its own dependencies (libcurl's, PortAudio's, spandsp's) costs memory in
// every process even where nothing calls it, as in an audio call. A forwarding function has the
// library's own declaration (its header is included, so the compiler checks the signature) and calls
// the library's symbol, looked up once in the library itself (never through the global scope, which
// holds these very functions).
#pragma once

// The symbol `name` of the library `soname`, which is loaded (and kept) on the first call. A library
// or a symbol that cannot be found is a broken installation, as it would have been at start-up had
// the program been linked with it: said on the log and on standard error, then the program ends.
// Never returns null.
void* tsk_lazy_symbol(const char* soname, const char* name);

// Defines `name` with the library's signature; the target is looked up on the first call (a function
// static: thread-safe).
#define TSK_LAZY(soname, ret, name, params, args)                                                            \
    TSK_LAZY_VIA(tsk_lazy_symbol, soname, ret, name, params, args)

// The same, with the symbol looked up by `resolver`, a function of tsk_lazy_symbol's signature: a family
// of libraries that needs a set-up before its first use does it there.
#define TSK_LAZY_VIA(resolver, soname, ret, name, params, args)                                              \
    extern "C" ret name params {                                                                             \
        using Fn = ret(*) params;                                                                            \
        static const Fn fn = reinterpret_cast<Fn>(resolver(soname, #name));                                  \
        return fn args;                                                                                      \
    }

// A variadic function cannot be forwarded: its `...` cannot be handed on with the types its caller
// gave. `getter()` returns the library's own function instead, of the type its header declares, and
// the caller calls it with its real arguments. Looked up on the first call, as above.
#define TSK_LAZY_VARIADIC(soname, name, getter)                                                              \
    decltype(&name) getter() {                                                                               \
        static const auto fn = reinterpret_cast<decltype(&name)>(tsk_lazy_symbol(soname, #name));            \
        return fn;                                                                                           \
    }
