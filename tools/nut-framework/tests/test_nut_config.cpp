// ups.conf, the word rules it shares with the socket, and the command line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "options.h"
#include "ups_conf.h"
#include "ups_driver.h"
#include "words.h"

namespace hbxtq_nut {
namespace {

TEST(NutWords, SplitsAsNutDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"port = /dev/ttyS0", {"port", "=", "/dev/ttyS0"}},
      {"  desc = \"rack 2, top\"  # comment", {"desc", "=", "rack 2, top"}},
      {"SET ups.id \"Data \\\"room\\\"\"", {"SET", "ups.id", "Data \"room\""}},
      {"a\\ b \"\" c", {"a b", "", "c"}},
      {"# only a comment", {}},
      {"tab\tseparated\r", {"tab", "separated"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(splitWords(c.line, &words, &error)) << c.line;
    EXPECT_EQ(words, c.words) << c.line;
  }
  for (const char* bad : {"desc = \"open", "ends with \\"}) {
    std::vector<std::string> words = {"left"};
    std::string error;
    EXPECT_FALSE(splitWords(bad, &words, &error)) << bad;
    EXPECT_TRUE(words.empty());
    EXPECT_FALSE(error.empty());
  }
}

TEST(NutWords, QuotedValuesComeBackWholeAndCannotBreakTheLine) {
  for (const std::string value : {"OB LB", "say \"hi\"", "back\\slash", ""}) {
    std::vector<std::string> words;
    std::string error;
    ASSERT_TRUE(splitWords("SETINFO x " + quoted(value), &words, &error));
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[2], value);
  }
  // A module text with a line end must not start a message of its own.
  EXPECT_EQ(quoted("V1.0\r\nDATAOK"), "\"V1.0  DATAOK\"");
}

TEST(NutUpsConf, ReadsGlobalsSectionsAndFlags) {
  UpsConf conf;
  std::string error;
  ASSERT_TRUE(
      parseUpsConf("user = upsuser\n"
                   "maxstartdelay = 10\n"
                   "[dcups]\n"
                   "  driver = hbxtq\n"
                   "  port=./dev/ttyS0\n"
                   "  desc = \"rack 2\"\n"
                   "  nolock\n"
                   "[other]\n"
                   "  driver = dummy-ups\n",
                   &conf, &error))
      << error;
  ASSERT_EQ(conf.globals.size(), 2u);
  EXPECT_EQ(conf.globals[0].key, "user");
  EXPECT_EQ(conf.globals[0].value, "upsuser");
  ASSERT_EQ(conf.sections.size(), 2u);
  const std::vector<ConfEntry>& dcups = conf.sections["dcups"];
  ASSERT_EQ(dcups.size(), 4u);
  EXPECT_EQ(dcups[1].key, "port");
  EXPECT_EQ(dcups[1].value, "./dev/ttyS0");
  EXPECT_EQ(dcups[1].line, 5);
  EXPECT_EQ(dcups[2].value, "rack 2");
  EXPECT_TRUE(dcups[3].isFlag);
}

TEST(NutUpsConf, NamesTheLineOfAnError) {
  const std::pair<const char*, const char*> cases[] = {
      {"[a]\nport = x y\n", "line 2: "},
      {"[a]\n\n[]\n", "line 3: empty section"},
      {"[a]\ndesc = \"open\n", "line 2: quote not closed"},
  };
  for (const auto& c : cases) {
    UpsConf conf;
    std::string error;
    EXPECT_FALSE(parseUpsConf(c.first, &conf, &error)) << c.first;
    EXPECT_EQ(error.rfind(c.second, 0), 0u) << error;
  }
  UpsConf conf;
  std::string error;
  EXPECT_FALSE(readUpsConf("/nonexistent/ups.conf", &conf, &error));
  EXPECT_EQ(error, "cannot read /nonexistent/ups.conf");
}

CommandLine parsed(std::vector<std::string> args, bool ok = true, std::string* error = nullptr) {
  std::vector<char*> argv;
  args.insert(args.begin(), "hbxtq");
  for (std::string& arg : args) argv.push_back(&arg[0]);
  CommandLine line;
  std::string why;
  EXPECT_EQ(parseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &why), ok) << why;
  if (error != nullptr) *error = why;
  return line;
}

TEST(NutCommandLine, TakesWhatUpsdrvctlPasses) {
  CommandLine line = parsed({"-a", "dcups"});
  EXPECT_EQ(line.section, "dcups");
  EXPECT_TRUE(line.readConf);
  EXPECT_FALSE(line.foreground);

  line = parsed({"-a", "dcups", "-D", "-D", "-u", "ups", "-x", "lowbatt=30", "-x", "nolock"});
  EXPECT_EQ(line.debug, 2);
  EXPECT_TRUE(line.foreground);
  EXPECT_EQ(line.user, "ups");
  ASSERT_EQ(line.extra.size(), 2u);
  EXPECT_EQ(line.extra[0].key, "lowbatt");
  EXPECT_EQ(line.extra[0].value, "30");
  EXPECT_TRUE(line.extra[1].isFlag);

  EXPECT_FALSE(parsed({"-a", "dcups", "-D", "-B"}).foreground);
  EXPECT_TRUE(parsed({"-a", "dcups", "-F"}).foreground);
  EXPECT_FALSE(parsed({"-s", "dcups"}).readConf);
  EXPECT_EQ(parsed({"-a", "dcups", "-k"}).action, CommandLine::Action::kKillPower);
  EXPECT_EQ(parsed({"-h"}).action, CommandLine::Action::kHelp);
  EXPECT_EQ(parsed({"-L"}).action, CommandLine::Action::kList);
}

TEST(NutCommandLine, RefusesWhatItCannotHonour) {
  const std::pair<std::vector<std::string>, const char*> cases[] = {
      {{}, "-a SECTION is required"},
      {{"-a"}, "option -a needs a value"},
      {{"-a", "x", "-Z"}, "unknown option -Z"},
      {{"-a", "x", "-r", "/chroot"}, "-r: this driver does not run in a chroot"},
      {{"-a", "x", "extra"}, "unexpected argument extra"},
  };
  for (const auto& c : cases) {
    std::string error;
    parsed(c.first, false, &error);
    EXPECT_EQ(error.rfind(c.second, 0), 0u) << error;
  }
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

TEST(NutConfig, TheDriversKeysBesideTheFrameworks) {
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
TEST(NutConfig, WhatTheProgramSaysComesFromTheRows) {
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
  EXPECT_NE(help.find("  -k           power off the load\n"), std::string::npos) << help;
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
