// A simulated module for a benchmark that runs a program beside it: the
// simulator in this process, on a pseudo-terminal behind DIR/dev/ttyS0, in
// a fresh folder under /tmp named after the benchmark.
#ifndef HBXTQ_BENCH_BENCH_MODULE_H
#define HBXTQ_BENCH_BENCH_MODULE_H

#include <cstdio>
#include <memory>
#include <string>

#include "simulation.h"

namespace hbxtq_bench {

// Null, the reason said on stderr after `bench`'s name, when it cannot start.
// `scenario` empty: the simulator's default.
inline std::unique_ptr<hbxtq_sim::Simulation> startModule(const char* bench,
                                                          const std::string& scenario = "") {
  hbxtq_sim::Simulation::Options options;
  if (!scenario.empty()) options.scenario = scenario;
  options.tempPrefix = std::string("hbxtq-") + bench;
  std::string error;
  auto sim = hbxtq_sim::Simulation::start(options, &error);
  if (!sim) std::fprintf(stderr, "%s: %s\n", bench, error.c_str());
  return sim;
}

}  // namespace hbxtq_bench

#endif  // HBXTQ_BENCH_BENCH_MODULE_H
