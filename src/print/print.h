// Where the library's diagnostic lines go: standard output, or the host's
// print handler (DOdaUPSSetPrintHandler).
#ifndef HBXTQ_SRC_PRINT_H
#define HBXTQ_SRC_PRINT_H

namespace DOdaCommon {

// Formats like printf and prints the text: to standard output, or, while a
// handler is set, to the handler, one call per line (newline included).
void printText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace DOdaCommon

#endif  // HBXTQ_SRC_PRINT_H
