// The one rule for the name a host hands the library for the port an
// operator gave, and the library's name rules said plainly.
//
// A name the library accepts is used as given: "./dev/ttyS0" (the
// simulator's link) and "/dev/ttyS_hb -> /dev/ttyACM0" (an operator's own
// link) are opened as such. Any other name that is a link is replaced by the
// device it leads to: /dev/serial/by-id/usb-... -> /dev/ttyUSB0, which the
// library's 12 characters would refuse. Resolve again at each try of a
// connection: a stable link may lead to another device after the adapter
// was plugged back.
//
// Part of the host kit (HBXTQ/kit.h): inline functions only.
#ifndef HBXTQ_KIT_PORT_NAMES_H
#define HBXTQ_KIT_PORT_NAMES_H

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <string>

#include "HBXTQ/limits.h"

namespace DOdaCommon {
namespace kit {

// "" when `name` exists, else "no such device: ...". A stable link of an
// unplugged adapter is gone with it: that, not its length, is what to say.
inline std::string missingDevice(const std::string& name) {
  struct stat st;
  if (stat(name.c_str(), &st) == 0 || errno != ENOENT) return "";
  if (lstat(name.c_str(), &st) == 0)
    return "no such device: " + name + " is a link to a device that does not exist";
  return "no such device: " + name + " does not exist (is the adapter plugged in?)";
}

// The prefixes as a phrase for help texts: "/dev/ttyS, ... or /dev/ttyAP".
inline std::string prefixesText() {
  std::string list;
  const std::size_t count = std::size(kPortNamePrefixes);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? " or " : ", ";
    list += kPortNamePrefixes[i];
  }
  return list;
}

// "" when the library accepts `name`, else why not, in plain words. Length
// goes first: a name too long is refused for its length whatever it contains.
inline std::string nameRefusal(const std::string& name) {
  if (portNameTooLong(name)) {
    return "the library opens only names of at most " + std::to_string(kPortNameMaxLength) +
           " characters; \"" + name + "\" has " + std::to_string(name.size());
  }
  if (portNameHasPrefix(name)) return "";
  return "the library opens only names that contain " + prefixesText() + "; \"" + name +
         "\" contains none of them";
}

struct PortChoice {
  std::string given;     // the name as the operator gave it
  std::string name;      // what to hand to the library
  std::string resolved;  // the device a link led to, "" when `name` is as given
  std::string refusal;   // "" when the library will accept `name`, else why not
  bool missing = false;  // the refusal is that the port is not there at all

  // "GIVEN is RESOLVED" when a link was resolved, else "".
  std::string via() const { return resolved.empty() ? "" : given + " is " + resolved; }
};

inline PortChoice choosePort(const std::string& given) {
  PortChoice choice{given, given, "", nameRefusal(given)};
  if (choice.refusal.empty()) return choice;
  // A long name that is not there was most likely a stable link, gone with
  // its adapter: that, not its length, is the news.
  if (portNameTooLong(given)) {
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
  } else if (!portNameHasPrefix(given)) {
    // The name was only the way to the device: the device's name is the fault.
    choice.refusal = given + " is " + target + ", and " + targetRefusal;
  } else {
    // A name of the operator's own making, meant to be opened: its length is the fault.
    choice.refusal += " (it leads to " + std::string(target) + ")";
  }
  return choice;
}

}  // namespace kit
}  // namespace DOdaCommon

#endif  // HBXTQ_KIT_PORT_NAMES_H
