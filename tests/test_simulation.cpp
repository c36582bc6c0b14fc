// The shipped scenarios as a host meets them: the library connected to the
// simulator's link, the model's clock fast, what arrives checked in order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HBXTQ.h"
#include "descriptor_limit.h"
#include "emergency_texts.h"
#include "event_recorder.h"
#include "scenario.h"
#include "simulation.h"
#include "temp_dir.h"
#include "trace_reader.h"

namespace hbxtq_test {
namespace {

using DOdaCommon::atHBXTQ;
using DOdaCommon::CB_EMERGENCY;
using DOdaCommon::CB_INFORMATION;
using hbxtq_sim::kMaxScenarioBytes;
using hbxtq_sim::Simulation;
using namespace std::chrono_literals;

// Bounds only: nothing here waits this long unless something is wrong.
constexpr auto kStory = 60s;

// Only root may give a slave away; others test the rest.
const bool kCanChown = geteuid() == 0;

std::unique_ptr<Simulation> startSim(const std::string& scenario, double speed,
                                     const std::string& trace = "",
                                     const std::string& slaveOwner = "") {
  Simulation::Options options;
  options.scenario = scenario;
  options.speed = speed;
  options.traceFile = trace;
  options.slaveOwner = slaveOwner;
  options.waitForHost = true;  // the story starts when the library listens
  std::string error;
  auto sim = Simulation::start(options, &error);
  EXPECT_TRUE(sim) << error;
  return sim;
}

// The library connected to the simulator by name, from the link's folder.
class Host {
 public:
  explicit Host(const Simulation& sim) {
    char cwd[PATH_MAX];
    EXPECT_NE(nullptr, getcwd(cwd, sizeof cwd));
    previous_ = cwd;
    EXPECT_EQ(0, chdir(sim.dir().c_str()));
    connect(sim);
  }
  ~Host() {
    (void)DOdaUPSDelDevice();
    (void)chdir(previous_.c_str());
  }
  // What a host does once getSerialStatus is false: the same call again.
  void retry(const Simulation& sim) {
    dev = nullptr;
    connect(sim);
  }
  // Waits until the device object is no longer connected.
  bool waitDisconnected(std::chrono::milliseconds timeout) {
    for (const auto end = std::chrono::steady_clock::now() + timeout;
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
      if (!dev->getSerialStatus()) return true;
    }
    return !dev->getSerialStatus();
  }
  atHBXTQ* dev = nullptr;
  EventRecorder events;

 private:
  void connect(const Simulation& sim) {
    ASSERT_EQ(0, DOdaUPSGetDevice(&dev, sim.portName(), &events));
    ASSERT_TRUE(dev->getSerialStatus());
  }
  std::string previous_;
};

std::vector<std::string> emergencyTexts(std::initializer_list<int> codes) {
  std::vector<std::string> out;
  for (int code : codes) out.push_back(kEmergencyTexts[code]);
  return out;
}

// The value of `key` in an information document, "" if missing.
std::string field(const std::string& document, const std::string& key) {
  const std::string opening = "\"" + key + "\" : \"";
  const size_t at = document.find(opening);
  if (at == std::string::npos) return "";
  const size_t begin = at + opening.size();
  return document.substr(begin, document.find('"', begin) - begin);
}

// Consecutive distinct values of `key` over the documents received.
std::vector<std::string> changes(const EventRecorder& events, const std::string& key) {
  std::vector<std::string> out;
  for (const std::string& doc : events.texts(CB_INFORMATION)) {
    const std::string value = field(doc, key);
    if (out.empty() || out.back() != value) out.push_back(value);
  }
  return out;
}

bool finishes(const Simulation& sim) {
  return sim.waitUntil([](const Simulation::Status& s) { return s.finished; }, kStory);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// A trace's lines without their time stamp ("> USTG\\r"), in order. The
// stamp is seconds with three decimals in ten columns; a line without one
// is kept as "" so that nothing can match it.
std::vector<std::string> tracedLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const bool stamped = line.size() > 11 && line[6] == '.' && line[10] == ' ' &&
                         std::isdigit(static_cast<unsigned char>(line[5])) &&
                         std::isdigit(static_cast<unsigned char>(line[9]));
    out.push_back(stamped ? line.substr(11) : "");
  }
  return out;
}

// Where the first line that starts with `start` is; lines.size() if none.
size_t lineStarting(const std::vector<std::string>& lines, const std::string& start) {
  return static_cast<size_t>(
      std::find_if(lines.begin(), lines.end(),
                   [&](const std::string& line) { return line.rfind(start, 0) == 0; }) -
      lines.begin());
}

// Whether every query of a host's polling round was answered in lines
// [from, to): the story goes on only after that.
bool roundAnswered(const std::vector<std::string>& lines, size_t from, size_t to) {
  for (const char* reply :
       {"< USTG:", "< B03:", "< B22:", "< UVLG:", "< UCFG:", "< B11:", "< B04:"}) {
    const auto end = lines.begin() + static_cast<std::ptrdiff_t>(std::min(to, lines.size()));
    if (std::none_of(lines.begin() + static_cast<std::ptrdiff_t>(from), end,
                     [&](const std::string& line) { return line.rfind(reply, 0) == 0; }))
      return false;
  }
  return true;
}

// ---- The stories ---------------------------------------------------------------

TEST(Simulation, PowerCutTellsTheWholeStory) {
  TempDir tmp("hbxtq-trace");
  ASSERT_TRUE(tmp.made());
  const std::string trace = tmp.path() + "/trace.txt";
  {
    // The cut comes 5 model seconds after the host's first command: at this
    // speed the host has seen the input present by then.
    auto sim = startSim("power-cut", 3, trace);
    ASSERT_TRUE(sim);
    Host host(*sim);
    ASSERT_TRUE(finishes(*sim));

    EXPECT_EQ(emergencyTexts({0, 6}), host.events.texts(CB_EMERGENCY));
    EXPECT_EQ((std::vector<std::string>{"1", "0", "1"}), changes(host.events, "dcin"));

    // Capacity falls while the input is lost and rises once it is back.
    std::vector<int> lost, back;
    bool wasLost = false;
    for (const std::string& doc : host.events.texts(CB_INFORMATION)) {
      const int capacity = std::stoi(field(doc, "capacity"));
      if (field(doc, "dcin") == "0") {
        wasLost = true;
        lost.push_back(capacity);
      } else if (wasLost) {
        back.push_back(capacity);
      }
    }
    ASSERT_GE(lost.size(), 2u);
    ASSERT_GE(back.size(), 2u);
    EXPECT_GT(lost.front(), lost.back());
    EXPECT_LT(back.front(), back.back());
    EXPECT_TRUE(sim->status().dcInput);
  }
  // The trace has the line both ways, time-stamped, its control bytes shown.
  const std::vector<std::string> lines = tracedLines(readFile(trace));
  const size_t none = lines.size();
  EXPECT_NE(none, lineStarting(lines, "> USTG\\r")) << readFile(trace);
  EXPECT_NE(none, lineStarting(lines, "< USTG:101\\r"));
  EXPECT_LT(lineStarting(lines, "< EMSD0\\r"), lineStarting(lines, "< EMSD6\\r"));
  EXPECT_NE(none, lineStarting(lines, "< EMSD6\\r"));
  EXPECT_NE(none, lineStarting(lines, "*    5.000 DC input lost"));
  // The story started once the host had every value.
  EXPECT_TRUE(roundAnswered(lines, 0, lineStarting(lines, "*    5.000 cut")));
}

TEST(Simulation, LongOutageCutsOffAndGoesSilent) {
  auto sim = startSim("long-outage", 8);
  ASSERT_TRUE(sim);
  Host host(*sim);
  ASSERT_TRUE(host.events.waitFor(CB_EMERGENCY, 2, kStory));
  EXPECT_EQ(emergencyTexts({0, 5}), host.events.texts(CB_EMERGENCY));
  ASSERT_TRUE(sim->waitUntil([](const Simulation::Status& s) { return !s.outputOn; }, kStory));

  // The module hears the host but answers nothing, and never comes back.
  const size_t sent = sim->module().linesSent();
  EXPECT_EQ("", host.dev->getDevVersion());
  ASSERT_TRUE(finishes(*sim));
  EXPECT_EQ(sent, sim->module().linesSent());
  EXPECT_FALSE(sim->status().dcInput);
  EXPECT_EQ(emergencyTexts({0, 5}), host.events.texts(CB_EMERGENCY));
}

TEST(Simulation, OverheatWarnsOnceOnTheWayUp) {
  auto sim = startSim("overheat", 10);
  ASSERT_TRUE(sim);
  Host host(*sim);
  ASSERT_TRUE(finishes(*sim));
  EXPECT_EQ(emergencyTexts({1}), host.events.texts(CB_EMERGENCY));
  double hottest = 0;
  for (const std::string& doc : host.events.texts(CB_INFORMATION))
    hottest = std::max(hottest, std::stod("0" + field(doc, "temperature")));
  EXPECT_GT(hottest, 59.85);
}

TEST(Simulation, FlappingInputLostAndBackThreeTimes) {
  auto sim = startSim("flapping", 10);
  ASSERT_TRUE(sim);
  Host host(*sim);
  ASSERT_TRUE(finishes(*sim));
  ASSERT_TRUE(host.events.waitFor(CB_EMERGENCY, 6, 10s));
  EXPECT_EQ(emergencyTexts({0, 6, 0, 6, 0, 6}), host.events.texts(CB_EMERGENCY));
}

TEST(Simulation, NormalStaysQuiet) {
  auto sim = startSim("normal", 20);
  ASSERT_TRUE(sim);
  Host host(*sim);
  ASSERT_TRUE(host.events.waitFor(CB_INFORMATION, 1, kStory));
  // Nothing to do but answer: the module's thread does that, the
  // simulation's own sleeps.
  const size_t wakeUps = sim->wakeUps();
  ASSERT_TRUE(
      sim->waitUntil([](const Simulation::Status& s) { return s.modelSeconds > 60; }, kStory));
  EXPECT_EQ(wakeUps, sim->wakeUps());
  EXPECT_TRUE(host.events.texts(CB_EMERGENCY).empty());
  EXPECT_EQ((std::vector<std::string>{"1"}), changes(host.events, "dcin"));
  EXPECT_FALSE(sim->finished());
}

// A window the host can look into: the module gone, then back.
TEST(Simulation, SilentModuleAnswersNothingThenTalksAgain) {
  auto sim = startSim("silent", 3);
  ASSERT_TRUE(sim);
  Host host(*sim);
  EXPECT_EQ("ATF0:V1.02\r", host.dev->getDevVersion());
  ASSERT_TRUE(sim->waitUntil(
      [](const Simulation::Status& s) { return s.modelSeconds >= 5 && s.modelSeconds < 25; },
      kStory));
  EXPECT_EQ("", host.dev->getDevVersion());
  ASSERT_TRUE(
      sim->waitUntil([](const Simulation::Status& s) { return s.modelSeconds >= 25; }, kStory));
  EXPECT_EQ("ATF0:V1.02\r", host.dev->getDevVersion());
}

TEST(Simulation, UnplugEndsTheLineAndPlugBackFindsTheModuleByName) {
  TempDir tmp("hbxtq-trace");
  ASSERT_TRUE(tmp.made());
  const std::string trace = tmp.path() + "/trace.txt";
  // As for a host that dropped its rights: every slave goes to that user.
  auto sim = startSim("unplug", 2, trace, kCanChown ? "nobody" : "");
  ASSERT_TRUE(sim);
  Host host(*sim);
  EXPECT_EQ("ATF0:V1.02\r", host.dev->getDevVersion());

  ASSERT_TRUE(sim->waitUntil([](const Simulation::Status& s) { return !s.plugged; }, kStory));
  const auto pulled = std::chrono::steady_clock::now();
  // The host sees the hang-up: the device object is no longer connected.
  ASSERT_TRUE(host.waitDisconnected(10s));
  std::printf("unplugged: unconnected after %.3f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - pulled).count());
  EXPECT_EQ("", host.dev->getDevVersion());  // the port is closed, nothing comes back
  struct stat st;
  EXPECT_NE(0, lstat(sim->linkPath().c_str(), &st));  // the name went with the device
  // Plugged back, the story waits for the host to find the module again.
  ASSERT_TRUE(sim->waitUntil(
      [](const Simulation::Status& s) { return s.plugged && s.waitingForHost; }, kStory));
  EXPECT_FALSE(sim->finished());
  // A new terminal: the kernel may give it the old one's number, as the host
  // closed the hung-up port and nothing holds that one any more.
  ASSERT_EQ(0, stat(sim->slavePath().c_str(), &st));
  if (kCanChown) {
    EXPECT_NE(0u, st.st_uid);
  }
  char target[PATH_MAX] = {};
  ASSERT_GT(readlink(sim->linkPath().c_str(), target, sizeof target - 1), 0);
  EXPECT_EQ(sim->slavePath(), target);

  // The host's retry (its pointer back to null, DOdaUPSGetDevice again)
  // connects the same object by name to the device that came back.
  atHBXTQ* const before = host.dev;
  host.retry(*sim);
  EXPECT_EQ(before, host.dev);
  EXPECT_EQ("ATF0:V1.02\r", host.dev->getDevVersion());
  ASSERT_TRUE(host.events.waitFor(CB_INFORMATION, 1, kStory));
  ASSERT_TRUE(finishes(*sim));

  // It ended only once the host, back, had polled every value again.
  const std::vector<std::string> lines = tracedLines(readFile(trace));
  const size_t plugged = lineStarting(lines, "*   20.000 plugged back");
  ASSERT_LT(plugged, lines.size()) << readFile(trace);
  EXPECT_TRUE(roundAnswered(lines, plugged, lineStarting(lines, "*   25.000 stop")));
}

// The model's clock across an unplug and a plug back: every line at the
// model time the scenario gives, a delay's end too (not when the model was
// last brought up to date), and wherever the clock runs the trace's real
// times lie apart as the model's do at its speed.
TEST(Simulation, TheModelClockKeepsTheScenariosTimesAcrossUnplugAndPlug) {
  TempDir tmp("hbxtq-trace");
  ASSERT_TRUE(tmp.made());
  const std::string file = tmp.path() + "/replugged.scn";
  const std::string trace = tmp.path() + "/trace.txt";
  std::ofstream(file) << "# pulled out, plugged back, then an outage to its trigger\n"
                         "0   wait-for-round\n"
                         "0   input-lost-delay 10\n"
                         "5   unplug\n"
                         "20  plug\n"
                         "+0  wait-for-round\n"
                         "+5  cut\n"
                         "+15 stop\n";
  constexpr double kSpeed = 4;
  {
    auto sim = startSim(file, kSpeed, trace);
    ASSERT_TRUE(sim);
    Host host(*sim);
    ASSERT_TRUE(sim->waitUntil([](const Simulation::Status& s) { return !s.plugged; }, kStory));
    ASSERT_TRUE(host.waitDisconnected(10s));
    ASSERT_TRUE(sim->waitUntil(
        [](const Simulation::Status& s) { return s.plugged && s.waitingForHost; }, kStory));
    host.retry(*sim);
    EXPECT_EQ("ATF0:V1.02\r", host.dev->getDevVersion());  // the round asks it once a line
    ASSERT_TRUE(finishes(*sim));
    EXPECT_DOUBLE_EQ(40, sim->status().modelSeconds);
  }
  std::vector<hbxtq_sim::TraceLine> records;
  std::string error;
  ASSERT_TRUE(hbxtq_sim::readTraceFile(trace, &records, &error)) << error;
  // The notes in order; `runs`: the clock ran since the row before.
  const struct {
    const char* what;
    double model;
    bool runs;
  } rows[] = {
      {"the host has had a full polling round", 0, false},
      {"unplugged", 5, true},
      {"plugged back", 20, true},
      {"waiting for the host", 20, true},
      {"the host has had a full polling round", 20, false},
      {"DC input lost", 25, true},
      {"DC input still lost after the DC-in lost delay", 35, true},
      {"stop", 40, true},
  };
  auto record = records.begin();
  double model = 0, real = 0;
  for (const auto& row : rows) {
    record = std::find_if(record, records.end(), [&](const hbxtq_sim::TraceLine& r) {
      return r.direction == '*' && r.bytes.find(std::string(" ") + row.what) == 8;
    });
    ASSERT_NE(records.end(), record) << row.what << " in\n" << readFile(trace);
    const double at = std::stod(record->bytes);
    EXPECT_NEAR(row.model, at, 0.0005) << record->bytes;
    // Generous for a loaded machine: a clock that stood or jumped is off by
    // whole model seconds.
    if (row.runs) {
      EXPECT_NEAR((at - model) / kSpeed, record->at - real, 0.2) << record->bytes;
    }
    model = at;
    real = record->at;
    ++record;
  }
}

// ---- Setting up ----------------------------------------------------------------

TEST(Simulation, BadScenarioLinesAreNamedAndNothingStarts) {
  TempDir tmp("hbxtq-scn");
  ASSERT_TRUE(tmp.made());
  const std::string& dir = tmp.path();
  struct Case {
    std::string text;
    const char* error;
  };
  const std::string huge = "1" + std::string(308, '0');  // 1e308, written out
  const Case cases[] = {
      {"# fine\n5 cut\nsoon restore\n", "line 3: expected a time in seconds"},
      // Numbers are plain decimals, times and values alike.
      {"0x10 cut\n", "line 1: expected a time in seconds"},
      {"1e308 cut\n", "line 1: expected a time in seconds"},
      {"-1 cut\n", "line 1: expected a time in seconds"},
      {"1.2.3 cut\n", "line 1: expected a time in seconds"},
      {"+inf cut\n", "line 1: expected a time in seconds"},
      {huge + " cut\n+" + huge + " restore\n", "line 2: expected a time in seconds"},
      {"1 temperature 0xC1C\n", "line 1: expected temperature in tenths of a kelvin"},
      {"1 capacity 5e1\n", "line 1: expected capacity in a percentage, 0 to 100, not '5e1'"},
      {"5 cut\n3 restore\n", "line 2: expected a time not before the previous step's 5, not '3'"},
      {"1 cut\n2 unplugg\n", "line 2: expected a step (cut, restore,"},
      {"1 temperature 99999\n",
       "line 1: expected temperature in tenths of a kelvin, 2732 to 3731, "
       "not '99999'"},
      {"1 temperature 3100 during 5\n", "line 1: expected 'over SECONDS' or the end of the line"},
      {"1 input-lost-delay 2\n",
       "line 1: expected input-lost-delay in whole seconds, 3 to 360, not '2'"},
      {"1 emergency 4.5\n", "line 1: expected emergency in codes 0 to 9, not '4.5'"},
      {"1 line-end crcr\n", "line 1: expected cr, crlf, lf or none after line-end, not 'crcr'"},
      {"1 send \\q\n", "line 1: expected the text to send"},
      {"1 stop now\n", "line 1: expected the end of the line, not 'now'"},
      {"\n\n7\n", "line 3: expected a step after the time"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    const std::string file = dir + "/bad.scn";
    std::ofstream(file) << c.text;
    Simulation::Options options;
    options.scenario = file;
    options.dir = dir + "/here";
    std::string error;
    EXPECT_EQ(nullptr, Simulation::start(options, &error));
    EXPECT_NE(std::string::npos, error.find(file + " " + c.error)) << error;
    struct stat st;
    EXPECT_NE(0, lstat((dir + "/here").c_str(), &st));  // made nothing
  }
}

TEST(Simulation, ScenarioFileWithEveryKindOfValue) {
  TempDir tmp("hbxtq-scn");
  ASSERT_TRUE(tmp.made());
  const std::string file = tmp.path() + "/story.scn";
  const std::string trace = tmp.path() + "/trace.txt";
  std::ofstream(file) << "# a story of my own\n"
                         "0   line-end crlf      # comments after a step too\n"
                         "0.5 send HELLO\\x21 #1\\r\n"
                         "+0  send TAB\t# a comment after a tab\n"
                         "+1  emergency 4\n"
                         "+1  line-end none\n"
                         "+0  send ONE\n"
                         "+0  send TWO\n"
                         "+1  stop\n";
  Simulation::Options options;
  options.scenario = file;
  options.speed = 10;
  options.waitForHost = true;
  options.traceFile = trace;
  std::string error;
  auto sim = Simulation::start(options, &error);
  ASSERT_TRUE(sim) << error;
  EXPECT_EQ(file, sim->scenarioName());
  {
    Host host(*sim);
    ASSERT_TRUE(finishes(*sim));
    ASSERT_TRUE(host.events.waitFor(CB_EMERGENCY, 1, 10s));
    EXPECT_EQ(emergencyTexts({4}), host.events.texts(CB_EMERGENCY));
    EXPECT_TRUE(sim->module().waitDrained(10s));
  }
  sim.reset();
  // Each line whole, with the line end the scenario chose; without one the
  // trace still shows one line per line of the module's.
  const std::string text = readFile(trace);
  for (const char* line :
       {"< HELLO!\\r\\n\n", "< TAB\\r\\n\n", "< EMSD4\\r\\n\n", "< ONE\n", "< TWO\n"})
    EXPECT_NE(std::string::npos, text.find(line)) << line << " in\n" << text;
}

TEST(Simulation, RemovesOnlyWhatItMade) {
  TempDir tmp("hbxtq-dir");
  ASSERT_TRUE(tmp.made());
  // Missing at the first start, so the simulator makes it; still the caller's.
  const std::string dir = tmp.path() + "/mine";
  Simulation::Options options;
  options.dir = dir;
  options.slaveOwner = kCanChown ? "nobody" : "";
  std::string error;
  {
    auto sim = Simulation::start(options, &error);
    ASSERT_TRUE(sim) << error;
    EXPECT_EQ(dir + "/dev/ttyS0", sim->linkPath());
    struct stat st;
    ASSERT_EQ(0, stat(sim->slavePath().c_str(), &st));
    if (kCanChown) {
      EXPECT_NE(0u, st.st_uid);  // given to nobody
    }
  }
  struct stat st;
  EXPECT_EQ(0, stat(dir.c_str(), &st));  // the folder given stays
  EXPECT_NE(0, lstat((dir + "/dev/ttyS0").c_str(), &st));

  // A link someone else re-pointed meanwhile is theirs now.
  {
    auto sim = Simulation::start(options, &error);
    ASSERT_TRUE(sim) << error;
    ASSERT_EQ(0, unlink(sim->linkPath().c_str()));
    ASSERT_EQ(0, symlink("/dev/null", sim->linkPath().c_str()));
  }
  char target[PATH_MAX] = {};
  EXPECT_GT(readlink((dir + "/dev/ttyS0").c_str(), target, sizeof target - 1), 0);
  EXPECT_STREQ("/dev/null", target);
}

TEST(Simulation, StartRefusesWhatItCannotUse) {
  TempDir tmp("hbxtq-bad");
  ASSERT_TRUE(tmp.made());
  const std::string& dir = tmp.path();
  ASSERT_EQ(0, mkdir((dir + "/taken").c_str(), 0700));
  ASSERT_EQ(0, mkdir((dir + "/taken/dev").c_str(), 0700));
  std::ofstream(dir + "/taken/dev/ttyS0") << "a file of someone's";
  ASSERT_EQ(0, symlink("/tmp/nowhere", (dir + "/trace-link").c_str()));
  ASSERT_EQ(0, mkfifo((dir + "/fifo").c_str(), 0600));
  std::ofstream(dir + "/huge.scn") << std::string(kMaxScenarioBytes - 5, '#') << "\n0 cut\n";
  struct Case {
    std::function<void(Simulation::Options&)> set;
    std::string error;
  };
  std::string shipped;
  for (const hbxtq_sim::ShippedScenario& s : hbxtq_sim::shippedScenarios())
    shipped += (shipped.empty() ? "" : ", ") + std::string(s.name);
  const Case cases[] = {
      {[](auto& o) { o.scenario = "power-outage"; },
       "no shipped scenario power-outage (there are " + shipped +
           "; a file is named by a path with a '/' or ending in .scn)"},
      {[&](auto& o) { o.scenario = dir + "/missing.scn"; },
       "cannot read the scenario " + dir + "/missing.scn: No such file or directory"},
      // Regular files only, of a bounded size, and nothing waits for a writer.
      {[&](auto& o) { o.scenario = dir + "/taken"; },
       "cannot read the scenario " + dir + "/taken: it is a directory, not a regular file"},
      {[&](auto& o) { o.scenario = dir + "/fifo"; },
       "cannot read the scenario " + dir + "/fifo: it is a FIFO, not a regular file"},
      {[](auto& o) { o.scenario = "/dev/zero"; },
       "cannot read the scenario /dev/zero: it is a character device, not a regular file"},
      {[&](auto& o) { o.scenario = dir + "/huge.scn"; },
       "cannot read the scenario " + dir + "/huge.scn: larger than 1048576 bytes"},
      {[](auto& o) { o.speed = 0; }, "the speed must be above 0 and at most 10000"},
      {[](auto& o) { o.speed = 20000; }, "the speed must be above 0 and at most 10000"},
      {[](auto& o) { o.slaveOwner = "no-such-user-here"; }, "no user no-such-user-here"},
      // A trace is never written through a link someone left in its place.
      {[&](auto& o) { o.traceFile = dir + "/trace-link"; },
       "cannot write the trace " + dir + "/trace-link: Too many levels of symbolic links"},
      // Nor into what is no file: nothing waits for a reader, nothing is lost unsaid.
      {[&](auto& o) { o.traceFile = dir + "/fifo"; },
       "cannot write the trace " + dir + "/fifo: it is a FIFO, not a regular file"},
      {[](auto& o) { o.traceFile = "/dev/full"; },
       "cannot write the trace /dev/full: it is a character device, not a regular file"},
      {[&](auto& o) { o.dir = dir + "/taken"; },
       dir + "/taken/dev/ttyS0 exists and is not a link; not touching it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    Simulation::Options options;
    options.dir = dir + "/sim";
    c.set(options);
    std::string error;
    EXPECT_EQ(nullptr, Simulation::start(options, &error));
    EXPECT_EQ(c.error, error);
  }
  struct stat st;
  EXPECT_NE(0, lstat("/tmp/nowhere", &st));
  EXPECT_EQ("a file of someone's", readFile(dir + "/taken/dev/ttyS0"));
}

// Out of descriptors at each step in turn (the pseudo-terminal, the module's
// pipe), start says why and leaves nothing behind: neither in a folder given
// nor a folder of its own. With enough it starts.
TEST(Simulation, OutOfDescriptorsStartLeavesNothingBehind) {
  if (DescriptorLimit::kSanitizerNeedsDescriptors) {
    GTEST_SKIP() << "the sanitizer's vptr check needs descriptors of its own";
  }
  TempDir tmp("hbxtq-fds");
  ASSERT_TRUE(tmp.made());
  const std::string given = tmp.path() + "/given";
  const std::string prefix = "hbxtq-fds-" + std::to_string(getpid());
  auto leftovers = [&] {
    std::vector<std::string> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/tmp", ignored)) {
      if (entry.path().filename().string().rfind(prefix + "-", 0) == 0)
        found.push_back(entry.path());
    }
    if (std::filesystem::exists(given + "/dev", ignored)) found.push_back(given + "/dev");
    return found;
  };
  for (const std::string& dir : {given, std::string()}) {
    SCOPED_TRACE(dir.empty() ? "a folder of its own" : "the folder given");
    Simulation::Options options;
    options.dir = dir;
    options.tempPrefix = prefix;
    std::vector<std::string> errors;
    std::unique_ptr<Simulation> sim;
    for (int free = 0; !sim && free < 16; ++free) {
      std::string error;
      {
        DescriptorLimit limit(free);
        ASSERT_TRUE(limit.lowered());
        sim = Simulation::start(options, &error);
      }
      if (!sim) errors.push_back(error);
      EXPECT_EQ(std::vector<std::string>(), sim ? std::vector<std::string>() : leftovers())
          << "after: " << error;
    }
    ASSERT_TRUE(sim) << "no start with 16 descriptors free";
    EXPECT_EQ(errors.front(), "openpty: Too many open files");
    EXPECT_EQ(errors.back(), "module simulator: pipe: Too many open files");
    sim.reset();
    EXPECT_EQ(std::vector<std::string>(), leftovers());
  }
}

}  // namespace
}  // namespace hbxtq_test
