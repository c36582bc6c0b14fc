// A driver's ups.conf keys beside the framework's, and what the program says
// of them (-h, -L, -V, -k), from the rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "options.h"
#include "ups_conf.h"
#include "ups_driver.h"

namespace hbxtq_nut {
namespace {

CommandLine parsed(std::vector<std::string> args) {
  std::vector<char*> argv;
  args.insert(args.begin(), "tiny");
  for (std::string& arg : args) argv.push_back(&arg[0]);
  CommandLine line;
  std::string why;
  EXPECT_TRUE(parseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &why)) << why;
  return line;
}

// A driver with keys of its own beside the framework's: a level with a
// fallback that override. of its variable sets too, a flag, and the port in
// its own words.
DriverInfo tinyDriver() {
  DriverInfo info;
  info.name = "tiny";
  info.version = "1.2";
  info.title = "a driver of a few lines";
  info.internal = "";
  info.about = "Serves a tiny UPS.\n";
  info.keys = {
      {"port", false, Use::kGeneric, "the tiny device (required)"},
      {"level", false, Use::kOwn, "low level, a digit", "5", "battery.charge.low",
       [](const std::string& given, std::string* inForce) {
         if (given.size() != 1 || given[0] < '0' || given[0] > '9') return false;
         *inForce = given;
         return true;
       },
       "a digit"},
      {"quick", true, Use::kOwn, "be quick"},
  };
  return info;
}

TEST(NutOptions, TheDriversKeysBesideTheFrameworks) {
  const struct {
    const char* section;
    const char* error;  // "": taken
    std::vector<std::pair<std::string, std::string>> parameters;
  } cases[] = {
      {"port = /dev/x\n", "", {{"port", "/dev/x"}, {"level", "5"}}},
      {"level = 7\nport = /dev/x\nquick\n",
       "",
       {{"level", "7"}, {"port", "/dev/x"}, {"quick", ""}}},
      // override. of the level's variable is the level by another name.
      {"port = /dev/x\nlevel = 7\noverride.battery.charge.low = 3\n",
       "",
       {{"port", "/dev/x"}, {"level", "3"}}},
      {"port = /dev/x\nlevel = 10\n", "ups.conf line 2: level takes a digit, not '10'", {}},
      {"port = /dev/x\noverride.battery.charge.low = x\n",
       "ups.conf line 2: override.battery.charge.low takes a digit, not 'x'",
       {}},
      {"port = /dev/x\nquick = yes\n", "ups.conf line 2: 'quick' takes no value", {}},
      {"port = /dev/x\nlowbatt = 20\n",
       "ups.conf line 2: unknown key 'lowbatt' (tiny -h lists them)",
       {}},
      {"nolock\n", "no port for [s]: add port = DEVICE to its section in ups.conf", {}},
  };
  for (const auto& c : cases) {
    UpsConf conf;
    std::string error;
    ASSERT_TRUE(parseUpsConf(std::string("[s]\n") + c.section, &conf, &error)) << error;
    for (ConfEntry& entry : conf.sections["s"]) --entry.line;  // count from the key lines
    DriverConfig config;
    const bool taken =
        buildConfig(parsed({"-a", "s"}), {}, &conf.sections["s"], tinyDriver(), &config, &error);
    EXPECT_EQ(taken, *c.error == '\0') << c.section << error;
    if (!taken) {
      EXPECT_EQ(error, c.error);
      continue;
    }
    EXPECT_EQ(config.parameters, c.parameters) << c.section;
    EXPECT_TRUE(config.variables.overrides.empty()) << c.section;
  }
}

std::string printed(void (*print)(FILE*, const DriverInfo&), const DriverInfo& info) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  print(out, info);
  std::fclose(out);
  const std::string result(text, size);
  std::free(text);
  return result;
}

// -h: the driver's keys in its order and words, then the framework's keys it
// did not name; -L: the driver's own keys only; -V and -k (for a driver that
// cannot power off) from the program itself, which runs nothing for them.
TEST(NutOptions, WhatTheProgramSaysComesFromTheRows) {
  const std::string help = printed(printHelp, tinyDriver());
  EXPECT_EQ(help.rfind("usage: tiny -a SECTION [options]\nServes a tiny UPS.\noptions:\n", 0), 0u)
      << help;
  const size_t keys = help.find("ups.conf keys:\n");
  ASSERT_NE(keys, std::string::npos) << help;
  EXPECT_EQ(help.find("  port           the tiny device (required)\n"
                      "  level          low level, a digit\n"
                      "  quick          be quick\n"
                      "  driver         the driver's program name (read by upsdrvctl)\n"),
            keys + std::strlen("ups.conf keys:\n"))
      << help;
  EXPECT_NE(help.find("  -k             power off the load\n"), std::string::npos) << help;
  EXPECT_EQ(printed(printKeyList, tinyDriver()),
            "VALUE level \"low level, a digit\"\nFLAG quick \"be quick\"\n");

  const auto run = [](std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    return driverMain(static_cast<int>(argv.size()), argv.data(), tinyDriver());
  };
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"tiny", "-V"}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "tiny 1.2, a driver of a few lines\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({"tiny", "-a", "s", "-k"}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tiny: this driver cannot power off the load; nothing was done\n");
}

}  // namespace
}  // namespace hbxtq_nut
