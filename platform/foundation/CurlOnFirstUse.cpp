// libcurl is loaded the first time one of its functions is called: with its protocol, name and
// Kerberos libraries it is some 4 MiB in every process, which a call never uses
// (kit/base/tsk_lazy_library.h).
#define CURL_DISABLE_TYPECHECK // the type-checking macros would rename the functions defined here
#include <curl/curl.h>

#include <cstdarg>

#include "kit/base/tsk_lazy_library.h"

#define CURL_LIBRARY "libcurl.so.4"

TSK_LAZY(CURL_LIBRARY, CURLcode, curl_global_init, (long flags), (flags))
TSK_LAZY(CURL_LIBRARY, CURL*, curl_easy_init, (void), ())
TSK_LAZY(CURL_LIBRARY, void, curl_easy_cleanup, (CURL * curl), (curl))
TSK_LAZY(CURL_LIBRARY, const char*, curl_easy_strerror, (CURLcode code), (code))
TSK_LAZY(CURL_LIBRARY, curl_slist*, curl_slist_append, (curl_slist * list, const char* data), (list, data))
TSK_LAZY(CURL_LIBRARY, void, curl_slist_free_all, (curl_slist * list), (list))
TSK_LAZY(CURL_LIBRARY, CURLM*, curl_multi_init, (void), ())
TSK_LAZY(CURL_LIBRARY, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
TSK_LAZY(CURL_LIBRARY, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* curl), (multi, curl))
TSK_LAZY(CURL_LIBRARY, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* curl), (multi, curl))
TSK_LAZY(CURL_LIBRARY, CURLMcode, curl_multi_perform, (CURLM * multi, int* running), (multi, running))
TSK_LAZY(CURL_LIBRARY, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
TSK_LAZY(CURL_LIBRARY, CURLMcode, curl_multi_poll,
         (CURLM * multi, curl_waitfd extra_fds[], unsigned int extra_nfds, int timeout_ms, int* ret),
         (multi, extra_fds, extra_nfds, timeout_ms, ret))
TSK_LAZY(CURL_LIBRARY, CURLMcode, curl_multi_wakeup, (CURLM * multi), (multi))

// The variadic two take one argument after the option, whose type the option's number range gives (as
// libcurl itself reads it).
extern "C" CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    using Fn = CURLcode (*)(CURL*, CURLoption, ...);
    static const Fn fn = reinterpret_cast<Fn>(tsk_lazy_symbol(CURL_LIBRARY, "curl_easy_setopt"));
    va_list ap;
    va_start(ap, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        code = fn(curl, option, va_arg(ap, long));
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
        code = fn(curl, option, va_arg(ap, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        code = fn(curl, option, va_arg(ap, void (*)()));
    } else if (option < CURLOPTTYPE_BLOB) {
        code = fn(curl, option, va_arg(ap, curl_off_t));
    } else {
        code = fn(curl, option, va_arg(ap, void*));
    }
    va_end(ap);
    return code;
}

// Every piece of information is written through a pointer.
extern "C" CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    using Fn = CURLcode (*)(CURL*, CURLINFO, ...);
    static const Fn fn = reinterpret_cast<Fn>(tsk_lazy_symbol(CURL_LIBRARY, "curl_easy_getinfo"));
    va_list ap;
    va_start(ap, info);
    void* where = va_arg(ap, void*);
    va_end(ap);
    return fn(curl, info, where);
}
