// The benchmarks' command lines: options that name a file or a program in
// place of the built one, and plain numbers in their order, each raised to
// its floor:
//   bench_sim_idle [--sim PATH] [--driver PATH] [SECONDS] [MODULES]
// What is not one of them is left alone (numbers beyond the last are
// ignored), as a benchmark asserts nothing and should run with what it got.
#ifndef HBXTQ_BENCH_COMMAND_LINE_H
#define HBXTQ_BENCH_COMMAND_LINE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

namespace hbxtq_bench {

struct PathOption {
  const char* name;  // "--sim"
  std::string* value;
};

struct NumberArgument {
  int* value;
  int least;
};

inline void readCommandLine(int argc, char** argv, std::initializer_list<PathOption> paths,
                            std::initializer_list<NumberArgument> numbers) {
  const NumberArgument* number = numbers.begin();
  for (int i = 1; i < argc; ++i) {
    const PathOption* path = std::find_if(paths.begin(), paths.end(), [&](const PathOption& p) {
      return std::strcmp(argv[i], p.name) == 0;
    });
    if (path != paths.end() && i + 1 < argc) {
      *path->value = argv[++i];
    } else if (number != numbers.end()) {
      *number->value = std::max(number->least, std::atoi(argv[i]));
      ++number;
    }
  }
}

}  // namespace hbxtq_bench

#endif  // HBXTQ_BENCH_COMMAND_LINE_H
