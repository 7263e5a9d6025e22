// The kit's four-level log. Lines are formatted in the kit's layouts and handed to the sink
// of their level; with no sink installed they go to standard error.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>

#define TSK_DEBUG_LEVEL_FATAL 1
#define TSK_DEBUG_LEVEL_ERROR 2
#define TSK_DEBUG_LEVEL_WARN 3
#define TSK_DEBUG_LEVEL_INFO 4

// A sink receives the argument installed with tsk_debug_set_arg_data, a printf-style format and its
// arguments, and returns 0 when it wrote the line.
typedef int (*tsk_debug_f)(const void* arg, const char* fmt, ...);

void tsk_debug_set_arg_data(const void* arg);
const void* tsk_debug_get_arg_data();
void tsk_debug_set_info_cb(tsk_debug_f cb);
void tsk_debug_set_warn_cb(tsk_debug_f cb);
void tsk_debug_set_error_cb(tsk_debug_f cb);
void tsk_debug_set_fatal_cb(tsk_debug_f cb);
tsk_debug_f tsk_debug_get_info_cb();
tsk_debug_f tsk_debug_get_warn_cb();
tsk_debug_f tsk_debug_get_error_cb();
tsk_debug_f tsk_debug_get_fatal_cb();

// Lines above this level are dropped. Default: TSK_DEBUG_LEVEL_INFO.
void tsk_debug_set_level(int level);
int tsk_debug_get_level();

// The level a program shows its user, from its debug switch (the ZAVREL_DEBUG variable): warnings and
// worse when the switch is absent, empty or "0"; every line otherwise, the info lines being the
// debug ones (each SIP message, XMPP's connection attempts, codec notices).
int tsk_debug_level_for_switch(const char* debugSwitch);

// The file as the log shows it: the path from the repository root, without the extension.
std::string tsk_debug_file_name(const char* path);
// The same, relative to a given source root (a path ending with '/'): paths under the root lose it,
// others fall back to the first top-level source folder in them.
std::string tsk_debug_file_name_from_root(const char* path, const std::string& root);

// Formats one line in the layout of its level and hands it to the level's sink.
void tsk_debug_print(int level, const char* func, const char* file, unsigned line, const char* fmt, ...)
    __attribute__((format(printf, 5, 6)));
// The text of a line in the layout of its level, without handing it anywhere.
std::string tsk_debug_format(int level, const char* func, const char* file, unsigned line, const char* fmt,
                             va_list ap);

#define TSK_DEBUG_INFO(FMT, ...)                                                                             \
    tsk_debug_print(TSK_DEBUG_LEVEL_INFO, __FUNCTION__, __FILE__, __LINE__, FMT, ##__VA_ARGS__)
#define TSK_DEBUG_WARN(FMT, ...)                                                                             \
    tsk_debug_print(TSK_DEBUG_LEVEL_WARN, __FUNCTION__, __FILE__, __LINE__, FMT, ##__VA_ARGS__)
#define TSK_DEBUG_ERROR(FMT, ...)                                                                            \
    tsk_debug_print(TSK_DEBUG_LEVEL_ERROR, __FUNCTION__, __FILE__, __LINE__, FMT, ##__VA_ARGS__)
#define TSK_DEBUG_FATAL(FMT, ...)                                                                            \
    tsk_debug_print(TSK_DEBUG_LEVEL_FATAL, __FUNCTION__, __FILE__, __LINE__, FMT, ##__VA_ARGS__)

// The application's own log (the engine's "ClassName///: " lines). One line per call, "\n" added when
// missing. The sink defaults to standard error. Plain lines are the debug ones, kept when the level
// reaches info; tsk_system_warn is for what went wrong or what the user must act on, kept from the
// warning level up.
using tsk_system_log_sink_f = std::function<void(const std::string& line)>;
void tsk_system_log_set_sink(tsk_system_log_sink_f sink);
void tsk_system_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void tsk_system_logv(const char* fmt, va_list ap);
void tsk_system_warn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
