// Where the driver's words go: syslog, as NUT's drivers log, and standard
// error as well while the driver runs in the foreground. The library's
// diagnostic lines go the same way once routeLibraryLines() has run.
#ifndef HBXTQ_NUT_LOG_H
#define HBXTQ_NUT_LOG_H

#include <syslog.h>

namespace hbxtq_nut {

// `debug`: how many -D were given (LOG_DEBUG lines are kept from 1 on);
// `quiet`: warnings and errors only.
void openLog(const char* ident, bool toStderr, int debug, bool quiet);
// Standard error is closed for a driver in the background: syslog only.
void logToStderr(bool on);

void logMessage(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Hands every line the library prints to the log (LOG_INFO), instead of a
// standard output nobody reads.
void routeLibraryLines();

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_LOG_H
