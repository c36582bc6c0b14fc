// The library's printed lines, in the driver's log. The library prints to
// a standard output nobody reads under upsdrvctl; its print hook hands each
// line over instead, and the protocol noise among them (an "unknown reply"
// for the lone LF after each answer of a module that ends its lines with
// CR LF, register prints) goes at debug level, the rest (the port, the
// device) at info. The module's bytes in them are made visible.
#ifndef HBXTQ_NUT_LIBRARY_LOG_H
#define HBXTQ_NUT_LIBRARY_LOG_H

#include <string>

namespace hbxtq_nut {

// Hands every line the library prints to the log, at the priority below.
void routeLibraryLines();

struct LibraryLine {
  int priority;
  std::string text;  // "library: ...", its bytes visible
};
// A line as the library printed it.
LibraryLine libraryLine(const std::string& printed);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_LIBRARY_LOG_H
