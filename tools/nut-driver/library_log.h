// The library's printed lines, in the driver's log. The library prints to
// a standard output nobody reads under upsdrvctl; its print hook hands each
// line over instead, and the protocol noise among them (an "unknown reply"
// for the lone LF after each answer of a module that ends its lines with
// CR LF, register prints) goes at debug level, the rest (the port, the
// device) at info. The module's bytes in them are made visible, and the
// lines that carry them are folded by kind within a budget, so that a
// module sending a new unknown line each time cannot flood the log.
#ifndef HBXTQ_NUT_LIBRARY_LOG_H
#define HBXTQ_NUT_LIBRARY_LOG_H

#include <functional>
#include <string>

namespace hbxtq_nut {

// What the library's lines tell the driver besides the log. Called on the
// thread that printed (the library's receive thread, mostly): return at once.
struct LibraryListener {
  // A reply it could not read (HBXTQ/kit/answers.h, isUnreadableReply).
  std::function<void()> unreadableReply;
  // "serial device ./dev/ttyS0 hung up: disconnected": it closes the port.
  std::function<void()> hungUp;
};

// Hands every line the library prints to the log, at the priority below,
// and tells `listener` what it hears; called again, it replaces the
// listener (call it while the library prints nothing: before the device
// exists, or once it is gone).
void routeLibraryLines(LibraryListener listener = {});

struct LibraryLine {
  int priority;
  std::string text;  // "library: ...", its bytes visible
  // The kind it is folded by when it carries the module's bytes ("library:
  // \"unknow Emerency code\" lines"); null for the library's own words.
  const char* kind;
};
// A line as the library printed it.
LibraryLine libraryLine(const std::string& printed);

// What a printed line tells the listener.
enum class LibrarySignal { kNone, kUnreadableReply, kHungUp };
LibrarySignal signalOf(const char* printed);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_LIBRARY_LOG_H
