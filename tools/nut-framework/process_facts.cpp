#include "process_facts.h"

#include <dirent.h>
#include <pwd.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "text/visible_bytes.h"

namespace hbxtq_nut {

namespace {

// The first line of a file under /proc, "" when it cannot be read.
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The stat line's fields after the name, which may hold blanks and ')'
// itself: the state is the first, the start time the twentieth.
std::vector<std::string> statFields(const std::string& stat) {
  std::vector<std::string> fields;
  const size_t end = stat.rfind(')');
  if (end == std::string::npos) return fields;
  std::istringstream in(stat.substr(end + 1));
  for (std::string field; in >> field;) fields.push_back(field);
  return fields;
}

}  // namespace

bool readProcess(const std::string& pid, ProcessFacts* facts) {
  const std::string dir = "/proc/" + pid;
  const std::vector<std::string> stat = statFields(firstLine(dir + "/stat"));
  if (stat.size() < 20 || stat[0] == "Z" || stat[0] == "X") return false;
  *facts = ProcessFacts();
  facts->startTicks = std::strtoull(stat[19].c_str(), nullptr, 10);
  facts->name = firstLine(dir + "/comm");
  std::ifstream status(dir + "/status");
  for (std::string line; std::getline(status, line);) {
    // Uid: real, effective, saved, file system.
    if (line.compare(0, 4, "Uid:") == 0) {
      std::istringstream uids(line.substr(4));
      unsigned long real = 0, effective = 0;
      if (uids >> real >> effective) facts->user = static_cast<uid_t>(effective);
    }
  }
  std::ifstream cmdline(dir + "/cmdline");
  for (std::string arg; std::getline(cmdline, arg, '\0');) facts->argv.push_back(arg);
  return true;
}

std::string describe(const ProcessFacts& facts) {
  std::string line;
  for (const std::string& arg : facts.argv) line += (line.empty() ? "" : " ") + arg;
  if (line.empty()) line = facts.name;
  if (line.size() > 100) line = line.substr(0, 100) + "...";
  const passwd* pw = getpwuid(facts.user);
  return hbxtq_text::printable(line) + ", user " +
         (pw != nullptr ? std::string(pw->pw_name) : std::to_string(facts.user));
}

bool gone(pid_t pid) {
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return false;
  bool allDead = true;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const std::vector<std::string> stat =
        statFields(firstLine(tasks + "/" + entry->d_name + "/stat"));
    // A task gone between the listing and the read is dead too.
    if (!stat.empty() && stat[0] != "Z" && stat[0] != "X") allDead = false;
  }
  (void)closedir(dir);
  return allDead;
}

}  // namespace hbxtq_nut
