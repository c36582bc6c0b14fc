// What a person and a script read: a status says what changed and is never
// repeated, every line of the built-in simulator says so, every JSON object
// names its port, and the library's repeated lines come once with a count.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "given_readings.h"
#include "human_view.h"
#include "json_view.h"
#include "library_lines.h"
#include "status.h"

namespace hbxtq_monitor {
namespace {

using std::chrono::seconds;

// A view writing into memory; lines() is what it printed so far.
struct Captured {
  // open_memstream collects what is printed in a heap buffer and keeps the buffer's address and
  // length in the two members given to it. Both are current only after a flush or a close, so call
  // fflush before reading them.
  Captured() : out(open_memstream(&outText, &outSize)), err(open_memstream(&errText, &errSize)) {}
  ~Captured() {
    // Close comes before free: fclose writes what is still buffered and may move the memory, so
    // the final address is known only afterwards. Closing does not release the buffer; that stays
    // our job.
    std::fclose(out);
    std::fclose(err);
    std::free(outText);
    std::free(errText);
  }
  std::vector<std::string> lines(bool fromErr = false) {
    std::fflush(fromErr ? err : out);
    std::istringstream in(std::string(fromErr ? errText : outText, fromErr ? errSize : outSize));
    std::vector<std::string> all;
    // substr throws on a line shorter than 13 characters, so this suits events printed as single
    // lines with the time in front.
    for (std::string line; std::getline(in, line);) all.push_back(line.substr(13));  // no time
    return all;
  }
  char* outText = nullptr;
  char* errText = nullptr;
  size_t outSize = 0;
  size_t errSize = 0;
  // Declared after the pointers and sizes because members are initialised in declaration order:
  // the null and zero defaults must be in place before open_memstream stores into them, not
  // written over its results.
  FILE* out;
  FILE* err;
};

Status state(const char* capacity, const char* temperature) {
  using hbxtq_host::Value;
  return hbxtq_test::given({{Value::kFwVersion, "V1.02\r"},
                            {Value::kHbx, "1"},
                            {Value::kDcIn, "1"},
                            {Value::kBattery, "1"},
                            {Value::kCapacity, capacity},
                            {Value::kTemperature, temperature},
                            {Value::kMaxTemperature, temperature}});
}

// As the session makes them: the first whole, then against the last shown.
Event status(const Status& now, const Status* before) {
  Event e;
  e.kind = Kind::kStatus;
  e.port = "./dev/ttyS0";
  e.status = now;
  e.whole = before == nullptr;
  // Without an earlier status the comparison is with an empty Status, so what is known now counts
  // as changed.
  e.changed = changedValues(before ? *before : Status(), now);
  if (before) e.previous = *before;
  return e;
}

TEST(Views, AStatusSaysWhatChanged) {
  const Status first = state("80", "26.85");
  const Status later = state("79", "26.85");
  EXPECT_TRUE(changedValues(later, later).empty()) << "the session shows nothing for it";
  // The names as texts: the same literal need not have one address.
  const std::vector<const char*> unknown = unknownValues(first);
  EXPECT_EQ(
      std::vector<std::string>(unknown.begin(), unknown.end()),
      (std::vector<std::string>{"inputlostdelay", "cutoffdelay", "batterylife", "batteryvoltage"}));

  Captured human;
  HumanView view(human.out, human.err);
  view.emit(status(first, nullptr));
  view.emit(status(later, &first));
  Status unplugged = later;
  unplugged[hbxtq_host::Value::kDcIn] = hbxtq_host::Reading();
  view.emit(status(unplugged, &later));
  const std::vector<std::string> lines = human.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("STATUS: fwversion V1.02, hbx answering, dcin present,", 0), 0u)
      << lines[0];
  EXPECT_EQ(lines[1], "STATUS: capacity 79 % (was 80 %)");
  EXPECT_EQ(lines[2], "STATUS: dcin unknown (was present)");

  Captured script;
  JsonView json(script.out, script.err);
  json.emit(status(later, &first));
  std::fflush(script.out);
  const auto object = nlohmann::json::parse(std::string(script.outText, script.outSize));
  EXPECT_EQ(object["changed"], nlohmann::json::array({"capacity"}));
  EXPECT_EQ(object["values"]["capacity"], 79);
  EXPECT_EQ(object["values"]["temperature"], 26.85) << "all values, not only the changed";
}

// As the session shows them: the module resting on the edges of its
// deadbands (a temperature flipping 26.55/27.05, the battery voltage in
// its converter's 4 mV steps) is news once at most, then quiet.
TEST(Views, ValuesOnTheirDeadbandsEdgeAreQuiet) {
  using hbxtq_host::Value;
  struct Story {
    Value value;
    std::vector<const char*> readings;  // the first shown whole
    size_t lines;
  };
  const Story stories[] = {
      {Value::kTemperature, {"26.55", "27.05", "26.55", "27.05", "26.55", "27.05", "26.55"}, 1},
      {Value::kTemperature, {"27.05", "26.95", "27.05", "26.95", "27.05"}, 0},
      {Value::kBatteryVoltage, {"12600", "12604", "12596", "12600", "12608", "12604", "12596"}, 0},
      {Value::kBatteryVoltage, {"12600", "12650", "12646", "12604", "12600", "12596"}, 2},
  };
  for (const Story& story : stories) {
    Captured human;
    HumanView view(human.out, human.err);
    std::optional<Shown> shown;
    for (const char* reading : story.readings) {
      Status now = state("80", "26.85");
      now[story.value] = hbxtq_host::readingOf(hbxtq_host::rowOf(story.value), reading);
      if (!shown) {
        shown = Shown(now);
        continue;
      }
      Event e = status(now, &shown->readings());
      e.changed = changedValues(*shown, now);
      if (e.changed.empty()) continue;
      *shown = shownAfter(*shown, now);
      view.emit(e);
    }
    EXPECT_EQ(human.lines().size(), story.lines)
        << hbxtq_host::rowOf(story.value).key << " from " << story.readings[0];
  }
}

// A value the module cannot mean is told to a person as it came, and is null
// for a script: the rule every publisher follows (host-support/readings.h).
TEST(Views, WhatTheModuleCannotMeanIsNoValue) {
  using hbxtq_host::Value;
  struct Case {
    Value value;
    const char* text;  // as the library writes it
    const char* person;
    nlohmann::json script;
  };
  const Case cases[] = {
      {Value::kBatteryLife, "65535", "65535 (no reading)", nullptr},
      {Value::kCapacity, "65535", "65535 (no reading)", nullptr},
      {Value::kCapacity, "101", "101 (out of range)", nullptr},
      {Value::kCutOffDelay, "0", "0 (out of range)", nullptr},
      {Value::kInputLostDelay, "361", "361 (out of range)", nullptr},
      {Value::kCapacity, "100", "100 %", 100},
      {Value::kBatteryVoltage, "65534", "65534 mV", 65534},
      {Value::kInputLostDelay, "3", "3 s", 3},
      {Value::kDcIn, "0", "lost", false},
      {Value::kTemperature, "99.95", "99.95 C", 99.95},
  };
  for (const Case& c : cases) {
    const char* key = hbxtq_host::rowOf(c.value).key;
    SCOPED_TRACE(std::string(key) + " " + c.text);
    const Status s = hbxtq_test::given({{c.value, c.text}});
    const std::string line = describe(s) + ",";
    EXPECT_NE(line.find(std::string(key) + " " + c.person + ","), std::string::npos) << line;
    EXPECT_EQ(toJson(s)[key], c.script);
  }
}

// The runtime where it changes something: a status or an emergency on
// battery, and the INFO table always; on line a line stays as it was.
TEST(Views, TheRuntimeOnBatteryAndInTheInfo) {
  struct Case {
    Kind kind;
    Runtime runtime;
    const char* human;  // the end of the line, or the INFO table's runtime row
    nlohmann::json runtimeMember;
    bool news = true;  // false: a status on battery that only says the runtime
  };
  const nlohmann::json absent = "absent";
  const Case cases[] = {
      {Kind::kStatus, {false, 125}, "capacity 79 % (was 80 %)", absent},
      {Kind::kStatus, {true, 118}, "capacity 79 % (was 80 %); runtime 118 s", 118},
      {Kind::kStatus, {true, -1}, "capacity 79 % (was 80 %); runtime unknown", nullptr},
      {Kind::kStatus, {true, 117}, "STATUS: on battery; runtime 117 s", 117, false},
      {Kind::kEmergency, {true, 125}, "DC-IN is Losted; runtime 125 s", 125},
      {Kind::kEmergency, {false, 125}, "DC-IN is Losted", absent},
      {Kind::kInfo, {false, 125}, "    runtime          125 s (on line)", 125},
      {Kind::kInfo, {true, 4}, "    runtime          4 s (on battery)", 4},
      {Kind::kInfo, {false, -1}, "    runtime          unknown", nullptr},
  };
  for (const Case& c : cases) {
    Event e = status(state("79", "26.85"), nullptr);
    e.kind = c.kind;
    e.whole = false;
    e.changed.clear();
    if (c.news) e.changed = {"capacity"};
    e.previous = state("80", "26.85");
    e.text = "DC-IN is Losted";
    e.runtime = c.runtime;
    Captured human;
    HumanView(human.out, human.err).emit(e);
    const std::vector<std::string> lines = human.lines();
    ASSERT_FALSE(lines.empty());
    const std::string said = c.kind == Kind::kInfo ? std::string(human.outText, human.outSize)
                                                   : lines[0] + "\n";  // one line, the end of it
    const std::string ending = std::string(c.human) + "\n";
    EXPECT_TRUE(said.size() >= ending.size() &&
                said.compare(said.size() - ending.size(), ending.size(), ending) == 0)
        << c.human << " at the end of " << said;
    const nlohmann::json object = toJson(e);
    EXPECT_EQ(object.value("runtime", absent), c.runtimeMember) << object.dump();
    if (c.kind == Kind::kInfo) {
      EXPECT_EQ(object["on_battery"], c.runtime.onBattery);
    }
  }
}

TEST(Views, EveryOutputOfTheSimulatorSaysSoAndEveryObjectItsPort) {
  std::vector<Event> events;
  for (Kind kind : {Kind::kEmergency, Kind::kStatus, Kind::kConnection, Kind::kSetting,
                    Kind::kVersion, Kind::kInfo, Kind::kError, Kind::kLog}) {
    Event e;
    e.kind = kind;
    e.port = "./dev/ttyS0";
    e.simulated = true;
    e.whole = true;
    e.text = "text";
    events.push_back(e);
  }
  Captured human;
  HumanView view(human.out, human.err);
  Captured script;
  JsonView json(script.out, script.err);
  for (const Event& e : events) {
    view.emit(e);
    json.emit(e);
  }
  std::fflush(human.out);
  std::istringstream out(std::string(human.outText, human.outSize));
  size_t said = 0;
  for (std::string line; std::getline(out, line);) {
    if (line.rfind("    ", 0) == 0) continue;  // the INFO table's rows
    EXPECT_NE(line.find(" [built-in simulator] "), std::string::npos) << line;
    ++said;
  }
  // Eight events go in and six marked lines must come out here; human.err is not read.
  EXPECT_EQ(said, 6u) << "every kind for standard output";
  std::fflush(script.out);
  std::fflush(script.err);
  // The JSON objects are spread over both streams, so the two texts are joined before counting one
  // object per event.
  std::istringstream objects(std::string(script.outText, script.outSize) +
                             std::string(script.errText, script.errSize));
  size_t parsed = 0;
  for (std::string line; std::getline(objects, line);) {
    if (line.rfind("{", 0) != 0) continue;  // an error's sentence
    const auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["port"], "./dev/ttyS0") << line;
    EXPECT_EQ(j["simulated"], true) << line;
    ++parsed;
  }
  EXPECT_EQ(parsed, events.size());
}

TEST(LibraryLines, EachKindOnceThenCountedOnceAMinute) {
  LibraryLines lines;
  const auto t0 = Clock::now();
  EXPECT_TRUE(lines.arrived("unknown reply \n", 1, t0));
  EXPECT_FALSE(lines.arrived("unknown reply \n", 1, t0 + seconds(1)));
  EXPECT_FALSE(lines.arrived("unknown reply #B22:0050\r", 3, t0 + seconds(2))) << "same kind";
  EXPECT_TRUE(lines.arrived("unknow Emerency code: EMSD9", 1, t0 + seconds(3)));
  EXPECT_TRUE(lines.due(t0 + seconds(59), false).empty()) << "not a minute yet";
  EXPECT_EQ(lines.nextDue(), t0 + seconds(60)) << "the time to wake for it";

  const auto counts = lines.due(t0 + seconds(60), false);
  ASSERT_EQ(counts.size(), 1u);
  EXPECT_EQ(counts[0].kind, "unknown reply");
  EXPECT_EQ(counts[0].more, 4);
  EXPECT_EQ(counts[0].seconds, 60);
  EXPECT_TRUE(lines.due(t0 + seconds(200), true).empty()) << "nothing more came";
  EXPECT_EQ(lines.nextDue(), Clock::time_point::max()) << "nothing to wake for";

  // Kinds are bounded: beyond them, lines count as one more kind.
  for (size_t i = 0; i < 2 * LibraryLines::kMaxKinds; ++i)
    (void)lines.arrived("line " + std::to_string(i), 1, t0 + seconds(300));
  EXPECT_LE(lines.due(t0 + seconds(400), true).size(), 1u);
}

}  // namespace
}  // namespace hbxtq_monitor
