// The module's metrics as node_exporter's textfile collector reads them:
// numbers as Prometheus writes them, the staleness rule, labels, and the
// file's pace (a change at most once a second, a refresh every 10 s, what is
// pending at exit), its atomic writes and its failures, and what it never
// replaces.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "given_readings.h"
#include "metrics/module_metrics.h"
#include "metrics/prom_text.h"
#include "metrics/textfile.h"
#include "temp_dir.h"

namespace hbxtq_metrics {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(PromText, NumbersAsPrometheusWritesThem) {
  const std::pair<double, const char*> cases[] = {
      {120, "120"},  // a whole number is no 1.2e+02
      {0, "0"},
      {1, "1"},
      {-3, "-3"},
      {0.72, "0.72"},  // 72 / 100, not 0.71999999999999997
      {12.38, "12.38"},
      {27.95, "27.95"},
      {1766523845.123, "1766523845.123"},  // a time stamp keeps its milliseconds
      {1766523845, "1766523845"},
      {0.5, "0.5"},
  };
  for (const auto& c : cases) EXPECT_EQ(number(c.first), c.second) << c.first;
}

TEST(PromText, LabelValuesEscaped) {
  EXPECT_EQ(labelSet({}), "");
  EXPECT_EQ(labelSet({{"ups", "dcups"}, {"text", "a \"b\" c\\d\ne"}}),
            "{ups=\"dcups\",text=\"a \\\"b\\\" c\\\\d\\ne\"}");
}

ModuleReading fullReading() {
  using hbxtq_host::Value;
  ModuleReading r;
  r.answering = true;
  r.values = hbxtq_test::given({{Value::kFwVersion, "V1.02\r"},
                                {Value::kHbx, "1"},
                                {Value::kDcIn, "0"},
                                {Value::kBattery, "1"},
                                {Value::kCapacity, "72"},
                                {Value::kBatteryLife, "100"},
                                {Value::kBatteryVoltage, "12380"},
                                {Value::kInputLostDelay, "120"},
                                {Value::kCutOffDelay, "5"},
                                {Value::kTemperature, "27.95"},
                                {Value::kMaxTemperature, "31.50"}});
  r.runtimeSeconds = 125;
  r.runtimeLowSeconds = 90;
  r.emergencies[0] = 2;
  r.lastEventTime = 1766523845.123;
  return r;
}

// The module's values, by metric, as a reader that knows the units finds them.
const std::pair<const char*, const char*> kModuleValues[] = {
    {"hbxtq_module_ok", "1"},
    {"hbxtq_dc_input_present", "0"},
    {"hbxtq_battery_present", "1"},
    {"hbxtq_capacity_ratio", "0.72"},
    {"hbxtq_battery_life_ratio", "1"},
    {"hbxtq_battery_voltage_volts", "12.38"},
    {"hbxtq_input_lost_delay_seconds", "120"},
    {"hbxtq_cutoff_delay_seconds", "5"},
    {"hbxtq_battery_runtime_seconds", "125"},
    {"hbxtq_battery_runtime_low_seconds", "90"},
    {"hbxtq_temperature_celsius", "27.95"},
    {"hbxtq_temperature_max_celsius", "31.5"},
};

TEST(ModuleMetrics, BaseUnitsWhileAnswering) {
  const std::string text = render(fullReading());
  for (const auto& v : kModuleValues) {
    EXPECT_TRUE(contains(text, std::string("\n") + v.first + " " + v.second + "\n"))
        << v.first << " in\n"
        << text;
    EXPECT_TRUE(contains(text, std::string("# TYPE ") + v.first + " gauge\n")) << v.first;
  }
  EXPECT_TRUE(contains(text, "hbxtq_module_answering 1\n")) << text;
  EXPECT_TRUE(contains(text, "# TYPE hbxtq_emergencies_total counter\n"));
  EXPECT_TRUE(contains(text, "hbxtq_emergencies_total{code=\"0\",text=\"DC-IN is Losted\"} 2\n"));
  EXPECT_TRUE(contains(text,
                       "hbxtq_emergencies_total{code=\"6\",text=\"Restores power to "
                       "HBX-TQ DC-IN\"} 0\n"));
  EXPECT_TRUE(contains(text, "hbxtq_last_event_timestamp_seconds 1766523845.123\n"));
}

// The module's values are left out while it does not answer; what the
// program itself counted and saw stays.
TEST(ModuleMetrics, ValuesOfASilentModuleLeftOut) {
  ModuleReading r = fullReading();
  r.answering = false;
  const std::string text = render(r);
  for (const auto& v : kModuleValues) EXPECT_FALSE(contains(text, v.first)) << v.first;
  EXPECT_TRUE(contains(text, "hbxtq_module_answering 0\n")) << text;
  EXPECT_TRUE(contains(text, "hbxtq_emergencies_total{code=\"0\",text=\"DC-IN is Losted\"} 2\n"));
  EXPECT_TRUE(contains(text, "hbxtq_last_event_timestamp_seconds 1766523845.123\n"));
}

// Only the built-in simulator's file says it is one, answering or not.
TEST(ModuleMetrics, TheBuiltInSimulatorSaysSo) {
  ModuleReading r = fullReading();
  EXPECT_FALSE(contains(render(r), "hbxtq_simulated")) << "a module's file";
  r.simulated = true;
  EXPECT_TRUE(contains(render(r), "\nhbxtq_simulated 1\n")) << render(r);
  r.answering = false;
  EXPECT_TRUE(contains(render(r), "\nhbxtq_simulated 1\n")) << render(r);
}

TEST(ModuleMetrics, UnknownValuesLeftOutAndLabelsOnEverySample) {
  ModuleReading r;
  r.answering = true;
  r.values = hbxtq_test::given({{hbxtq_host::Value::kDcIn, "1"}});
  r.emergencies[5] = 1;
  const std::string text = render(r, {{"ups", "dcups"}}) + writtenAt(17.5, {{"ups", "dcups"}});
  EXPECT_TRUE(contains(text, "\nhbxtq_dc_input_present{ups=\"dcups\"} 1\n")) << text;
  EXPECT_TRUE(contains(text,
                       "\nhbxtq_emergencies_total{ups=\"dcups\",code=\"5\",text=\"The DC-Out "
                       "Cut-Off trigger\"} 1\n"));
  EXPECT_TRUE(contains(text, "\nhbxtq_metrics_written_timestamp_seconds{ups=\"dcups\"} 17.5\n"));
  EXPECT_FALSE(contains(text, "hbxtq_capacity_ratio")) << "not reported yet";
  EXPECT_FALSE(contains(text, "hbxtq_last_event_timestamp_seconds")) << "no event yet";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line[0] == '#') continue;
    EXPECT_TRUE(contains(line, "ups=\"dcups\"")) << line;
  }
}

// A reading the module cannot mean has no sample: a battery life or a
// capacity of 65535 (the module's "no reading") is never a ratio of 655.35,
// under which HbxtqBatteryLow could never fire.
TEST(ModuleMetrics, WhatTheModuleCannotMeanHasNoSample) {
  using hbxtq_host::Value;
  const std::pair<Value, const char*> noSample[] = {
      {Value::kBatteryLife, "65535"},    {Value::kCapacity, "65535"},
      {Value::kCapacity, "101"},         {Value::kBatteryLife, "101"},
      {Value::kCutOffDelay, "0"},        {Value::kInputLostDelay, "65535"},
      {Value::kBatteryVoltage, "65535"}, {Value::kDcIn, "2"},
  };
  for (const auto& [value, text] : noSample) {
    const hbxtq_host::ValueRow& row = hbxtq_host::rowOf(value);
    ModuleReading r = fullReading();
    r.values[value] = hbxtq_host::readingOf(row, text);
    const std::string written = render(r);
    EXPECT_FALSE(contains(written, std::string("\n") + row.metric.name + " "))
        << row.key << " " << text << " in\n"
        << written;
    EXPECT_TRUE(contains(written, "\nhbxtq_temperature_celsius 27.95\n")) << "the others stay";
  }
  ModuleReading full = fullReading();
  full.values[Value::kCapacity] = hbxtq_host::readingOf(hbxtq_host::rowOf(Value::kCapacity), "100");
  EXPECT_TRUE(contains(render(full), "\nhbxtq_capacity_ratio 1\n"));
}

// Every metric the shipped alert rules read is one the programs write: a
// renamed metric would leave its alert silent for good.
TEST(ModuleMetrics, EveryMetricTheAlertRulesReadIsWritten) {
  const std::string rules = readFile(HBXTQ_ALERT_RULES);
  ASSERT_FALSE(rules.empty()) << HBXTQ_ALERT_RULES;
  const std::string text = render(fullReading()) + writtenAt(1);
  std::set<std::string> names;
  const std::regex metric("hbxtq_[a-z_]+");
  std::istringstream lines(rules);
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(' ') != std::string::npos &&
        line[line.find_first_not_of(' ')] == '#')
      continue;  // a comment
    for (auto it = std::sregex_iterator(line.begin(), line.end(), metric);
         it != std::sregex_iterator(); ++it) {
      names.insert(it->str());
    }
  }
  EXPECT_GE(names.size(), 5u) << "the rules read the module's metrics";
  for (const std::string& name : names) {
    EXPECT_TRUE(contains(text, "# TYPE " + name + " ")) << name << " is read by the rules";
  }
}

// A file whose renders are counted, on a clock the test moves.
struct PacedFile {
  explicit PacedFile(const std::string& dir) : path(dir + "/hbxtq.prom") {}
  std::string path;
  int renders = 0;
  std::vector<std::string> reports;
  Textfile file{path,
                [this](double at) {
                  ++renders;
                  return "# state " + std::to_string(renders) + "\n" + writtenAt(at);
                },
                [this](const std::string& error) { reports.push_back(error); }};
};

TEST(Textfile, AChangeAtMostOnceASecondAndARefreshEveryTenSeconds) {
  TempDir dir("hbxtq-metrics");
  ASSERT_TRUE(dir.made());
  PacedFile f(dir.path());
  const Textfile::Clock::time_point t0 = Textfile::Clock::now();
  struct Step {
    milliseconds at;
    bool change;       // else only a poll
    int renders;       // writes so far
    milliseconds due;  // when a program sleeping until due() should poll
  };
  const Step steps[] = {
      {milliseconds(0), true, 1, milliseconds(10000)},       // the first change goes out at once
      {milliseconds(200), true, 1, milliseconds(1000)},      // then a second's pause:
      {milliseconds(400), true, 1, milliseconds(1000)},      //   changes in it wait
      {milliseconds(999), false, 1, milliseconds(1000)},     //
      {milliseconds(1000), false, 2, milliseconds(11000)},   // one write for all three
      {milliseconds(1100), false, 2, milliseconds(11000)},   // nothing pending
      {milliseconds(10999), false, 2, milliseconds(11000)},  //
      {milliseconds(11000), false, 3, milliseconds(21000)},  // the same state again: alive
      {milliseconds(12500), true, 4,
       milliseconds(22500)},  // a change after a quiet second: at once
  };
  for (const Step& s : steps) {
    if (s.change) {
      f.file.changed(t0 + s.at);
    } else {
      f.file.poll(t0 + s.at);
    }
    EXPECT_EQ(f.renders, s.renders) << "at " << s.at.count() << " ms";
    EXPECT_EQ(f.file.due(), t0 + s.due) << "at " << s.at.count() << " ms";
  }
  f.file.changed(t0 + milliseconds(12600));
  EXPECT_EQ(f.renders, 4);
  f.file.flush();
  EXPECT_EQ(f.renders, 5) << "what is pending at exit is written";
  f.file.flush();
  EXPECT_EQ(f.renders, 5) << "nothing pending";

  EXPECT_TRUE(contains(readFile(f.path), "# state 5\n"));
  EXPECT_TRUE(contains(readFile(f.path), "hbxtq_metrics_written_timestamp_seconds "));
  struct stat st {};
  ASSERT_EQ(stat(f.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u) << "the collector runs as a user of its own";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"hbxtq.prom"}) << "no temporary file left";
  EXPECT_TRUE(f.reports.empty());
}

// A folder that cannot be written: said once, with the path and the reason,
// and said again only after a write has succeeded in between.
TEST(Textfile, AFailureIsToldOnceUntilAWriteSucceeds) {
  TempDir dir("hbxtq-metrics");
  ASSERT_TRUE(dir.made());
  const std::string sub = dir.path() + "/later";
  PacedFile f(sub);
  std::string error;
  EXPECT_FALSE(f.file.write(&error));
  EXPECT_EQ(error, "cannot create a temporary file beside " + sub +
                       "/hbxtq.prom: No such file or directory");

  const Textfile::Clock::time_point t0 = Textfile::Clock::now();
  for (int i = 1; i <= 5; ++i) f.file.changed(t0 + seconds(2 * i));
  EXPECT_EQ(f.renders, 6) << "each due write was tried";
  ASSERT_EQ(f.reports.size(), 1u);
  EXPECT_EQ(f.reports[0], error);

  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  f.file.changed(t0 + seconds(20));
  EXPECT_TRUE(contains(readFile(f.path), "hbxtq_metrics_written_timestamp_seconds"));
  ASSERT_EQ(rmdir(sub.c_str()), -1) << "the file is there";
  ASSERT_EQ(unlink(f.path.c_str()), 0);
  ASSERT_EQ(rmdir(sub.c_str()), 0);
  f.file.changed(t0 + seconds(22));
  EXPECT_EQ(f.reports.size(), 2u) << "a new failure after a success is told again";

  // The folder made, but a folder stands at the file's path: a new cause,
  // told at once, not hidden behind the first.
  ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
  ASSERT_EQ(mkdir(f.path.c_str(), 0755), 0);
  f.file.changed(t0 + seconds(24));
  f.file.changed(t0 + seconds(26));
  ASSERT_EQ(f.reports.size(), 3u) << "the new cause told once";
  EXPECT_NE(f.reports[2], f.reports[1]);
  EXPECT_NE(f.reports[2].find(f.path), std::string::npos) << f.reports[2];
  ASSERT_EQ(rmdir(f.path.c_str()), 0);
}

// The file is replaced by a rename: whatever else stands at its path (a
// device, a FIFO, a socket, a folder, a link) would be replaced too, and
// /dev/null as a regular file breaks the machine. Refused and left as it
// is; a regular file is replaced as ever.
TEST(Textfile, ReplacesOnlyARegularFile) {
  TempDir dir("hbxtq-metrics");
  ASSERT_TRUE(dir.made());
  const std::string d = dir.path();
  ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((d + "/folder").c_str(), 0700), 0);
  ASSERT_EQ(symlink("elsewhere.prom", (d + "/link").c_str()), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = d + "/socket";
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A null device of the test's own (root only): never the machine's.
  const bool device = mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  std::ofstream(d + "/plain.prom") << "old\n";
  struct Case {
    const char* name;
    const char* kind;  // null: a regular file, replaced
  };
  const Case cases[] = {
      {"fifo", "a FIFO"},     {"folder", "a directory"},      {"link", "a symbolic link"},
      {"socket", "a socket"}, {"null", "a character device"}, {"plain.prom", nullptr},
  };
  for (const Case& c : cases) {
    const std::string path = d + "/" + c.name;
    if (std::string(c.name) == "null" && !device) continue;
    SCOPED_TRACE(path);
    struct stat before {};
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    std::string error;
    const bool written = writeAtomically(path, "new\n", &error);
    struct stat after {};
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    if (c.kind == nullptr) {
      EXPECT_TRUE(written) << error;
      EXPECT_EQ(readFile(path), "new\n");
      continue;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "not replacing " + path + ": it is " + c.kind + ", not a regular file");
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  (void)close(listener);
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(d)) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a temporary file left";
    ++files;
  }
  EXPECT_EQ(files, device ? 6u : 5u);
}

}  // namespace
}  // namespace hbxtq_metrics
