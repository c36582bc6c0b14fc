// The driver's metrics file: what upsd is served, as node_exporter reads it.
// The module's values only while the data is fresh, every sample labelled
// with the section, emergencies counted by code.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "metrics_file.h"
#include "module_records.h"
#include "nut-framework/log.h"
#include "temp_dir.h"

namespace hbxtq_nut {
namespace {

// A full round on battery (DC input flag 0).
ModuleValues fullRound() { return hbxtq_test::answeredRecord("0"); }

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(NutMetrics, ServedValuesWhileFreshNoneWhileStale) {
  TempDir dir("hbxtq-nut-metrics");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/hbxtq-dcups.prom";
  MetricsFile metrics(path, "dcups");
  const MetricsFile::Clock::time_point t0 = MetricsFile::Clock::now();

  // Started, no full round yet: the file is there at once, and says so.
  metrics.tick(false, t0);
  std::string text = readFile(path);
  EXPECT_TRUE(has(text, "hbxtq_module_answering{ups=\"dcups\"} 0\n")) << text;
  EXPECT_FALSE(has(text, "hbxtq_capacity_ratio"));

  metrics.values(hbxtq_host::readingsOf(fullRound()), t0);
  metrics.event(t0, "DC-IN is Losted");
  metrics.event(t0, "no emergency of the module's");  // counted nowhere
  metrics.event(t0);                                  // a document
  metrics.tick(true, t0);
  text = metrics.render(1766523845.5);
  for (const char* line : {
           "hbxtq_module_answering{ups=\"dcups\"} 1\n",
           "hbxtq_dc_input_present{ups=\"dcups\"} 0\n",
           "hbxtq_capacity_ratio{ups=\"dcups\"} 0.8\n",
           "hbxtq_battery_voltage_volts{ups=\"dcups\"} 12.6\n",
           "hbxtq_battery_life_ratio{ups=\"dcups\"} 1\n",
           "hbxtq_input_lost_delay_seconds{ups=\"dcups\"} 120\n",
           "hbxtq_cutoff_delay_seconds{ups=\"dcups\"} 5\n",
           "hbxtq_temperature_celsius{ups=\"dcups\"} 25.05\n",
           "hbxtq_temperature_max_celsius{ups=\"dcups\"} 26.85\n",
           "hbxtq_emergencies_total{ups=\"dcups\",code=\"0\",text=\"DC-IN is Losted\"} 1\n",
           "hbxtq_emergencies_total{ups=\"dcups\",code=\"6\",text=\"Restores power to HBX-TQ "
           "DC-IN\"} 0\n",
           "hbxtq_metrics_written_timestamp_seconds{ups=\"dcups\"} 1766523845.5\n",
       })
    EXPECT_TRUE(has(text, line)) << line << "in\n" << text;
  EXPECT_TRUE(has(text, "hbxtq_last_event_timestamp_seconds{ups=\"dcups\"} "));

  // Stale: nothing of the module's is vouched for; the counts stay.
  metrics.tick(false, t0 + std::chrono::seconds(2));
  text = metrics.render(1);
  EXPECT_TRUE(has(text, "hbxtq_module_answering{ups=\"dcups\"} 0\n")) << text;
  for (const char* name : {"hbxtq_capacity_ratio", "hbxtq_dc_input_present", "hbxtq_module_ok",
                           "hbxtq_temperature_celsius"})
    EXPECT_FALSE(has(text, name)) << name;
  EXPECT_TRUE(has(text, "code=\"0\",text=\"DC-IN is Losted\"} 1\n"));
  metrics.flush();
  EXPECT_EQ(readFile(path).find("hbxtq_capacity_ratio"), std::string::npos)
      << "the last state is written at exit";
}

// What the module cannot mean is left out, not shown as a value.
TEST(NutMetrics, ValuesThatAreNoNumbersLeftOut) {
  TempDir dir("hbxtq-nut-metrics");
  ASSERT_TRUE(dir.made());
  MetricsFile metrics(dir.path() + "/hbxtq-dcups.prom", "dcups");
  ModuleValues v = fullRound();
  v.capacity = "101";
  v.temperature = "";
  v.batteryvoltage = "65535";  // a reading of -1
  v.dcin = "2";
  metrics.values(hbxtq_host::readingsOf(v), MetricsFile::Clock::now());
  metrics.tick(true, MetricsFile::Clock::now());
  const std::string text = metrics.render(1);
  for (const char* name : {"hbxtq_capacity_ratio", "hbxtq_temperature_celsius{",
                           "hbxtq_battery_voltage_volts", "hbxtq_dc_input_present"})
    EXPECT_FALSE(has(text, name)) << name << " in\n" << text;
  EXPECT_TRUE(has(text, "hbxtq_cutoff_delay_seconds{ups=\"dcups\"} 5\n")) << text;
}

// A folder the driver cannot write in: its log says so once, and the driver
// goes on.
TEST(NutMetrics, AFileThatCannotBeWrittenIsLoggedOnce) {
  TempDir dir("hbxtq-nut-metrics");
  ASSERT_TRUE(dir.made());
  const std::string path = dir.path() + "/missing/hbxtq-dcups.prom";
  logToStderr(true);
  testing::internal::CaptureStderr();
  {
    MetricsFile metrics(path, "dcups");
    const MetricsFile::Clock::time_point t0 = MetricsFile::Clock::now();
    for (int s = 0; s < 30; s += 2) metrics.tick(s % 4 == 0, t0 + std::chrono::seconds(s));
    metrics.flush();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  logToStderr(false);
  EXPECT_EQ(log, "cannot create a temporary file beside " + path + ": No such file or directory\n");
}

}  // namespace
}  // namespace hbxtq_nut
