#include "log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "HBXTQ.h"

namespace hbxtq_nut {

namespace {

std::atomic<bool> gToStderr{false};
std::atomic<int> gLowest{LOG_INFO};  // the least urgent priority kept

}  // namespace

void openLog(const char* ident, bool toStderr, int debug, bool quiet) {
  openlog(ident, LOG_PID | LOG_NDELAY, LOG_DAEMON);
  gToStderr = toStderr;
  gLowest = debug > 0 ? LOG_DEBUG : quiet ? LOG_WARNING : LOG_INFO;
}

void logToStderr(bool on) { gToStderr = on; }

void logMessage(int priority, const char* format, ...) {
  if (priority > gLowest) return;
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  syslog(priority, "%s", text);
  if (gToStderr) std::fprintf(stderr, "%s\n", text);
}

void routeLibraryLines() {
#ifdef HBXTQ_NUT_HAVE_PRINT_HANDLER
  DOdaUPSSetPrintHandler(
      [](void*, const char* text) {
        std::string line = text;
        while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
        logMessage(LOG_INFO, "library: %s", line.c_str());
      },
      nullptr);
#endif
}

}  // namespace hbxtq_nut
