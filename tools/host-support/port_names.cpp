#include "port_names.h"

#include <climits>
#include <cstdlib>

#include "HBXTQ/limits.h"
#include "port_diagnosis.h"

namespace hbxtq_host {

std::string prefixesText() {
  std::string list;
  const size_t count =
      sizeof DOdaCommon::kPortNamePrefixes / sizeof DOdaCommon::kPortNamePrefixes[0];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list += DOdaCommon::kPortNamePrefixes[i];
  }
  return list;
}

std::string nameRefusal(const std::string& name) {
  if (DOdaCommon::portNameTooLong(name)) {
    return "the library opens only names of at most " +
           std::to_string(DOdaCommon::kPortNameMaxLength) + " characters; \"" + name + "\" has " +
           std::to_string(name.size());
  }
  if (DOdaCommon::portNameHasPrefix(name)) return "";
  return "the library opens only names that contain " + prefixesText() + "; \"" + name +
         "\" contains none of them";
}

PortChoice choosePort(const std::string& given) {
  PortChoice choice{given, given, "", nameRefusal(given)};
  if (choice.refusal.empty()) return choice;
  // A long name that is not there was most likely a stable link, gone with
  // its adapter: that, not its length, is the news.
  if (DOdaCommon::portNameTooLong(given)) {
    const std::string gone = missingDevice(given);
    if (!gone.empty()) {
      choice.refusal = gone;
      choice.missing = true;
      return choice;
    }
  }
  char target[PATH_MAX];
  if (realpath(given.c_str(), target) == nullptr || given == target) return choice;
  choice.name = target;
  choice.resolved = target;
  const std::string targetRefusal = nameRefusal(target);
  if (targetRefusal.empty()) {
    choice.refusal = "";
  } else if (!DOdaCommon::portNameHasPrefix(given)) {
    // The name was only the way to the device: the device's name is the fault.
    choice.refusal = given + " is " + target + ", and " + targetRefusal;
  } else {
    // A name of the operator's own making, meant to be opened: its length is the fault.
    choice.refusal += " (it leads to " + std::string(target) + ")";
  }
  return choice;
}

}  // namespace hbxtq_host
