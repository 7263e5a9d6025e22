// The crash-report stand-in: a handler for the fatal signals writes a short report (signal, version,
// time, the stack's return addresses) into the data folder's "CrashReports" folder, and the next
// launch logs each report it finds there once. Nothing is sent anywhere.
#pragma once

#include <string>
#include <vector>

namespace zavrel::crash {

// The folder the reports go to: <dataDirectory>/CrashReports.
std::string crashReportsDirectory(const std::string& dataDirectory);

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (once per process: a second
// call only logs the reports again found) and logs "crash report of an earlier run: <path>" for each
// report not logged before, which is then renamed to "<name>.logged". Returns the reports it logged.
// The handler writes "crash-<seconds since 1970>-<pid>.txt", then lets the signal end the process as
// it would have.
std::vector<std::string> startCrashReporter(const std::string& dataDirectory, const std::string& version);

// The reports of earlier runs that no launch has logged yet, oldest first.
std::vector<std::string> unloggedCrashReports(const std::string& dataDirectory);

} // namespace zavrel::crash
