// ups.conf, the word rules it shares with the socket, and the command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>

#include "options.h"
#include "temp_dir.h"
#include "ups_conf.h"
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
  // A module text with a line end must not start a message of its own, and
  // no control reaches a client's terminal: C0, DEL, and C1 in UTF-8 (CSI
  // is C2 9B) or as a byte of its own (an 8-bit terminal's CSI). The
  // module's other characters stay, in UTF-8 or not.
  const std::pair<const char*, const char*> cases[] = {
      {"V1.0\r\nDATAOK", "\"V1.0  DATAOK\""},
      {"V1\xc2\x9b"
       "2J",
       "\"V1 2J\""},
      {"V1\x9b"
       "2J",
       "\"V1 2J\""},
      {"a\x7f\x1b[0m\xc2\x80z", "\"a  [0m z\""},
      {"caf\xc3\xa9 \xe2\x82\xac 5 \xc2\xa0 \xe9t\xe9",
       "\"caf\xc3\xa9 \xe2\x82\xac 5 \xc2\xa0 \xe9t\xe9\""},
  };
  for (const auto& [value, want] : cases) EXPECT_EQ(quoted(value), want) << value;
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
}

// Read as root, before the driver gives it up: a regular file of a bounded
// size only, opened without waiting, and the message says what the path is.
// (A FIFO held the start forever, a link to /dev/zero ended it with
// bad_alloc after 2.1 GB, a folder read as a file without sections.)
TEST(NutUpsConf, ReadsARegularFileOnly) {
  TempDir tmp("hbxtq-ups-conf");
  ASSERT_TRUE(tmp.made());
  const std::string d = tmp.path();
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("/dev/zero", (d + "/zero").c_str()), 0);
  std::ofstream(d + "/huge") << "[dcups]\n" << std::string(kMaxUpsConfBytes, '#') << "\n";
  std::ofstream(d + "/linked") << "[dcups]\n  driver = hbxtq\n";
  ASSERT_EQ(symlink("linked", (d + "/link").c_str()), 0);
  const std::pair<std::string, std::string> cases[] = {
      {d + "/fifo", "it is a FIFO, not a regular file"},
      {d + "/folder", "it is a directory, not a regular file"},
      {d + "/zero", "it is a character device, not a regular file"},
      {d + "/huge", "larger than 1048576 bytes"},
      {"/nonexistent/ups.conf", "No such file or directory"},
      {d + "/link", ""},  // a link to a regular file is fine
  };
  for (const auto& [path, why] : cases) {
    UpsConf conf;
    std::string error;
    EXPECT_EQ(readUpsConf(path, &conf, &error), why.empty()) << path;
    EXPECT_EQ(error, why.empty() ? "" : "cannot read " + path + ": " + why);
    if (why.empty()) {
      EXPECT_EQ(conf.sections.count("dcups"), 1u);
    }
  }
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

}  // namespace
}  // namespace hbxtq_nut
