#include "port_name.h"

#include <climits>
#include <cstdlib>

namespace hbxtq_port {

std::string nameRefusal(const std::string& name) {
  if (name.size() > kMaxPortName) {
    return "the library opens only names of at most 12 characters; \"" + name + "\" has " +
           std::to_string(name.size());
  }
  for (const char* prefix : kPortPrefixes)
    if (name.find(prefix) != std::string::npos) return "";
  return "the library opens only names that contain /dev/ttyS, /dev/ttyUSB, /dev/ttyXR, "
         "/dev/ttyMSM or /dev/ttyAP; \"" +
         name + "\" contains none of them";
}

PortChoice choosePort(const std::string& given) {
  PortChoice choice{given, "", nameRefusal(given)};
  if (choice.refusal.empty()) return choice;
  char target[PATH_MAX];
  if (realpath(given.c_str(), target) == nullptr || given == target) return choice;
  choice.name = target;
  choice.resolved = target;
  choice.refusal = nameRefusal(target);
  if (!choice.refusal.empty()) choice.refusal = given + " is " + target + ", and " + choice.refusal;
  return choice;
}

}  // namespace hbxtq_port
