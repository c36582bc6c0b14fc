// The driver's configuration: the framework's keys and the driver's own
// (lowbatt, runtimelow, promfile), from the section and the command line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "hbxtq_driver.h"
#include "nut-framework/options.h"
#include "nut-framework/ups_conf.h"

namespace hbxtq_nut {
namespace {

// Builds the argc and argv that main would get, with the program name first. The name goes in
// before the pointers are taken, because inserting moves the strings; they live in args until the
// parse is over. The check is an EXPECT because an ASSERT cannot be used in a function that
// returns a value.
CommandLine parsed(std::vector<std::string> args) {
  std::vector<char*> argv;
  args.insert(args.begin(), "hbxtq");
  for (std::string& arg : args) argv.push_back(&arg[0]);
  CommandLine line;
  std::string why;
  EXPECT_TRUE(parseCommandLine(static_cast<int>(argv.size()), argv.data(), &line, &why)) << why;
  return line;
}

// Fills in this driver's own description, so that a test gives just the line, the globals and the
// section. A null section stands for a run with -s, which has no section in ups.conf.
bool buildConfig(const CommandLine& line, const std::vector<ConfEntry>& globals,
                 const std::vector<ConfEntry>* section, DriverConfig* config, std::string* error) {
  return hbxtq_nut::buildConfig(line, globals, section, hbxtqDriver(), config, error);
}

TEST(NutDriverConfig, SectionThenCommandLine) {
  UpsConf conf;
  std::string error;
  ASSERT_TRUE(
      parseUpsConf("user = globaluser\n[dcups]\n driver = hbxtq\n port = /dev/ttyS1\n"
                   " desc = \"x\"\n lowbatt = 25\n",
                   &conf, &error));
  // Both keys are in the section as well, with 25 and /dev/ttyS1, so the values expected below can
  // come from the command line only. The user is set in the globals alone and must come through
  // from there.
  CommandLine line = parsed({"-a", "dcups", "-x", "lowbatt=30", "-x", "port=/dev/ttyS2"});
  DriverConfig config;
  ASSERT_TRUE(buildConfig(line, conf.globals, &conf.sections["dcups"], &config, &error)) << error;
  EXPECT_EQ(config.port, "/dev/ttyS2");
  EXPECT_EQ(ownKeys(config).lowBatt, 30);
  EXPECT_EQ(config.user, "globaluser");
  // The comparison covers the order too: each key once, with the value in force, in the order of
  // the settings that won, then the default nobody gave. The section has port before lowbatt, the
  // command line the reverse, and the latter order is expected.
  const std::vector<std::pair<std::string, std::string>> parameters = {
      {"lowbatt", "30"}, {"port", "/dev/ttyS2"}, {"runtimelow", "90"}};
  EXPECT_EQ(config.parameters, parameters);

  line = parsed({"-s", "solo", "-x", "port=/dev/ttyS3", "-u", "cli"});
  // config still holds the first build's values, so this also checks that buildConfig starts
  // afresh: lowbatt must be 20 again, not 30.
  ASSERT_TRUE(buildConfig(line, {}, nullptr, &config, &error)) << error;
  EXPECT_EQ(config.user, "cli");
  EXPECT_EQ(ownKeys(config).lowBatt, 20);
  EXPECT_EQ(ownKeys(config).runtimeLow, 90);
  const std::vector<std::pair<std::string, std::string>> levels = {
      {"port", "/dev/ttyS3"}, {"lowbatt", "20"}, {"runtimelow", "90"}};
  EXPECT_EQ(config.parameters, levels);
}

// The section shipped in hbxtq-tools' docs is one the driver runs, also with
// its commented promfile line switched on.
TEST(NutDriverConfig, TheShippedExampleSectionRuns) {
  std::ifstream in(HBXTQ_EXAMPLE_UPS_CONF);
  ASSERT_TRUE(in) << HBXTQ_EXAMPLE_UPS_CONF;
  const std::string shipped((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string promfileOn = shipped;
  const size_t at = promfileOn.find("# promfile = ");
  ASSERT_NE(at, std::string::npos);
  // Takes away the "# " and leaves the key. The check above matters, as erase throws when the
  // position is npos.
  promfileOn.erase(at, 2);
  for (const std::string& text : {shipped, promfileOn}) {
    UpsConf conf;
    std::string error;
    ASSERT_TRUE(parseUpsConf(text, &conf, &error)) << error;
    DriverConfig config;
    // If the file had no [dcups], the lookup would create an empty section, and the build would
    // fail for want of a port.
    ASSERT_TRUE(buildConfig(parsed({"-a", "dcups"}), conf.globals, &conf.sections["dcups"], &config,
                            &error))
        << error;
    EXPECT_EQ(config.port, "/dev/ttyS0");
  }
}

// Each text must parse: the refusal has to come from buildConfig, which knows the keys and their
// ranges.
TEST(NutDriverConfig, RefusesBadSections) {
  const std::pair<const char*, const char*> cases[] = {
      {"driver = hbxtq\n", "no port for [s]"},
      {"port = /dev/ttyS0\nspeed = 9600\n", "ups.conf line 2: unknown key 'speed'"},
      {"port = /dev/ttyS0\nlowbatt = 101\n", "ups.conf line 2: lowbatt takes a whole percentage"},
      {"port = /dev/ttyS0\nlowbatt = 2x\n", "ups.conf line 2: lowbatt takes a whole percentage"},
      {"port = /dev/ttyS0\nruntimelow = 3601\n",
       "ups.conf line 2: runtimelow takes whole seconds 0 to 3600, not '3601'"},
      {"port = /dev/ttyS0\nruntimelow = -5\n", "ups.conf line 2: runtimelow takes whole seconds"},
      {"port\n", "ups.conf line 1: 'port' needs a value"},
      {"port = /dev/ttyS0\nnolock = yes\n", "ups.conf line 2: 'nolock' takes no value"},
  };
  for (const auto& c : cases) {
    UpsConf conf;
    std::string error;
    ASSERT_TRUE(parseUpsConf(std::string("[s]\n") + c.first, &conf, &error)) << error;
    for (ConfEntry& entry : conf.sections["s"]) --entry.line;  // count from the key lines
    DriverConfig config;
    EXPECT_FALSE(buildConfig(parsed({"-a", "s"}), {}, &conf.sections["s"], &config, &error));
    // rfind from position 0 finds the text only at the very start, so a case may give just the
    // beginning of the message.
    EXPECT_EQ(error.rfind(c.second, 0), 0u) << error;
  }
}

// The metrics file: an absolute path, shown as a parameter like the others.
// The driver works in the state path, where a relative file would land.
TEST(NutDriverConfig, PromfileTakesAnAbsolutePath) {
  DriverConfig config;
  std::string error;
  const std::string path = "/var/lib/prometheus/node-exporter/hbxtq-dcups.prom";
  ASSERT_TRUE(buildConfig(parsed({"-s", "s", "-x", "port=/dev/ttyS0", "-x", "promfile=" + path}),
                          {}, nullptr, &config, &error))
      << error;
  EXPECT_EQ(ownKeys(config).promFile, path);
  // Index 1 because the port comes first on the command line and parameters keep that order.
  EXPECT_EQ(config.parameters[1], std::make_pair(std::string("promfile"), path));
  // The first two are relative; the third is absolute but ends in a slash, so it names no file.
  for (const char* bad : {"hbxtq.prom", "./hbxtq.prom", "/var/lib/prometheus/"}) {
    EXPECT_FALSE(buildConfig(
        parsed({"-s", "s", "-x", "port=/dev/ttyS0", "-x", std::string("promfile=") + bad}), {},
        nullptr, &config, &error));
    EXPECT_EQ(error,
              std::string("-x: promfile takes the absolute path of a file, not '") + bad + "'");
  }
}

// NUT's generic variable keys, from the section and from -x alike: the
// charge level is the driver's own (lowbatt), the others wait for the
// driver to publish them.
TEST(NutDriverConfig, OverridesDefaultsAndIgnoreLb) {
  UpsConf conf;
  std::string error;
  ASSERT_TRUE(
      parseUpsConf("[s]\n port = /dev/ttyS0\n lowbatt = 25\n"
                   " override.battery.charge.low = 30\n default.battery.runtime = 600\n"
                   " override.ups.delay.shutdown = 4\n ignorelb\n",
                   &conf, &error));
  // The default for battery.runtime is in the section as 600 and here as 900; the command line is
  // read later, so 900 is expected below.
  CommandLine line =
      parsed({"-a", "s", "-x", "default.battery.runtime=900", "-x", "override.device.mfr=Rack 2"});
  DriverConfig config;
  ASSERT_TRUE(buildConfig(line, {}, &conf.sections["s"], &config, &error)) << error;
  EXPECT_EQ(ownKeys(config).lowBatt, 30);
  // battery.charge.low is missing here on purpose: its override became lowBatt, 30 in place of the
  // 25 given before it.
  const std::map<std::string, std::string> overrides = {{"device.mfr", "Rack 2"},
                                                        {"ups.delay.shutdown", "4"}};
  EXPECT_EQ(config.variables.overrides, overrides);
  EXPECT_EQ(config.variables.defaults,
            (std::map<std::string, std::string>{{"battery.runtime", "900"}}));
  EXPECT_TRUE(config.variables.ignoreLowBattery);
  // A flag such as ignorelb is listed with an empty value. The overrides and defaults of other
  // variables are not listed, and lowbatt shows the level its override set.
  const std::vector<std::pair<std::string, std::string>> parameters = {
      {"port", "/dev/ttyS0"}, {"lowbatt", "30"}, {"ignorelb", ""}, {"runtimelow", "90"}};
  EXPECT_EQ(config.parameters, parameters);

  // The later of lowbatt and override.battery.charge.low counts.
  line = parsed({"-s", "solo", "-x", "port=/dev/ttyS0", "-x", "override.battery.charge.low=35",
                 "-x", "lowbatt=15"});
  ASSERT_TRUE(buildConfig(line, {}, nullptr, &config, &error)) << error;
  EXPECT_EQ(ownKeys(config).lowBatt, 15);
  // The build before set this in the same config, so it must have been reset.
  EXPECT_FALSE(config.variables.ignoreLowBattery);
  // And of runtimelow and override.battery.runtime.low.
  line = parsed({"-s", "solo", "-x", "port=/dev/ttyS0", "-x", "runtimelow=120", "-x",
                 "override.battery.runtime.low=60"});
  ASSERT_TRUE(buildConfig(line, {}, nullptr, &config, &error)) << error;
  EXPECT_EQ(ownKeys(config).runtimeLow, 60);
  // Here runtimelow was given and lowbatt was not, so the default 20 comes last; in the list
  // before it was the other way round.
  const std::vector<std::pair<std::string, std::string>> inForce = {
      {"port", "/dev/ttyS0"}, {"runtimelow", "60"}, {"lowbatt", "20"}};
  EXPECT_EQ(config.parameters, inForce);
  EXPECT_TRUE(config.variables.overrides.empty());

  // A prefix needs a variable name after it and a value: "default.ups.id=" is refused just like
  // the key without the equals sign.
  const std::pair<const char*, const char*> bad[] = {
      {"override.battery.charge.low=101", "-x: override.battery.charge.low takes a whole"},
      {"override.battery.runtime.low=1m", "-x: override.battery.runtime.low takes whole seconds"},
      {"override.=5", "-x: unknown key 'override.'"},
      {"default.ups.id", "-x: 'default.ups.id' needs a value"},
      {"default.ups.id=", "-x: 'default.ups.id' needs a value"},
      {"ignorelb=1", "-x: 'ignorelb' takes no value"},
  };
  for (const auto& c : bad) {
    // The port is given each time, so that the bad key is the only reason left to refuse.
    line = parsed({"-s", "solo", "-x", "port=/dev/ttyS0", "-x", c.first});
    EXPECT_FALSE(buildConfig(line, {}, nullptr, &config, &error)) << c.first;
    EXPECT_EQ(error.rfind(c.second, 0), 0u) << error;
  }
}

}  // namespace
}  // namespace hbxtq_nut
