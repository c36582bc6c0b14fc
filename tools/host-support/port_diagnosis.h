// Why a port the library could not open will not open, in the user's terms:
// missing, not permitted (with the device's owner, group and mode and what
// to do about it), in use by another process.
#ifndef HBXTQ_TOOLS_PORT_DIAGNOSIS_H
#define HBXTQ_TOOLS_PORT_DIAGNOSIS_H

#include <string>

namespace hbxtq_port {

// Who tried to open the port: the advice on a missing group differs.
enum class Opener { kLoggedInUser, kDriver };

// Called after the library failed to open `name` (a name it accepts).
std::string diagnoseOpenFailure(const std::string& name, Opener opener = Opener::kLoggedInUser);

// "" when `name` exists, else "no such device: ...". A stable link of an
// unplugged adapter is gone with it: that, not its length, is what to say.
std::string missingDevice(const std::string& name);

}  // namespace hbxtq_port

#endif  // HBXTQ_TOOLS_PORT_DIAGNOSIS_H
