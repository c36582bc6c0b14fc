// The interface passes std::string, so the library and its host must agree on
// its layout (libstdc++ has two, chosen by _GLIBCXX_USE_CXX11_ABI). Every unit
// that includes this header refers to the symbol named after its own choice;
// the library defines only the one it was built with. A host built with the
// other choice therefore fails to link, with an undefined reference that
// names it, instead of failing at run time.
#ifndef HBXTQ_STRING_ABI_H
#define HBXTQ_STRING_ABI_H

#include <string>

#include "HBXTQ/export.h"

#if defined(_GLIBCXX_USE_CXX11_ABI) && !_GLIBCXX_USE_CXX11_ABI
#define HBXTQ_STRING_ABI HBXTQ_library_for_hosts_with__GLIBCXX_USE_CXX11_ABI_0
#else
#define HBXTQ_STRING_ABI HBXTQ_library_for_hosts_with__GLIBCXX_USE_CXX11_ABI_1
#endif

extern "C" {
HBXTQ_API extern const char HBXTQ_STRING_ABI;
}

// Kept in every object, used or not, so the reference always reaches the
// linker; `retain` keeps it also where the host's link drops unused sections
// (-ffunction-sections -fdata-sections -Wl,--gc-sections).
#if defined(__has_attribute)
#if __has_attribute(retain)
#define HBXTQ_STRING_ABI_KEPT __attribute__((used, retain))
#endif
#endif
#ifndef HBXTQ_STRING_ABI_KEPT
#define HBXTQ_STRING_ABI_KEPT __attribute__((used))
#endif

namespace {
HBXTQ_STRING_ABI_KEPT const char* const hbxtqStringAbiCheck = &HBXTQ_STRING_ABI;
}  // namespace

#endif  // HBXTQ_STRING_ABI_H
