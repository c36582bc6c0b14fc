// A check that holds in every build type (NDEBUG included): a broken
// invariant ends the run at once, so libFuzzer and the replay both see it.
#ifndef HBXTQ_FUZZ_FUZZ_CHECK_H
#define HBXTQ_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

#endif  // HBXTQ_FUZZ_FUZZ_CHECK_H
