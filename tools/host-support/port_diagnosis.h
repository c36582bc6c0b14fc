// Why a port the library could not open will not open, in the user's terms:
// missing, not a serial device (not a terminal), not permitted (with the
// device's owner, group and mode and what to do about it), in use by another
// process, or left in exclusive mode by one that is gone.
#ifndef HBXTQ_HOST_SUPPORT_PORT_DIAGNOSIS_H
#define HBXTQ_HOST_SUPPORT_PORT_DIAGNOSIS_H

#include <string>

#include "port_names.h"

namespace hbxtq_host {

// Who tried to open the port: the advice on a missing group differs.
enum class Opener { kLoggedInUser, kDriver };

// Called after the library failed to open `name` (a name it accepts).
std::string diagnoseOpenFailure(const std::string& name, Opener opener = Opener::kLoggedInUser);

// Why the port `choice` was made for does not open: its refusal, or, for a
// name the library accepts but could not open, what diagnoseOpenFailure
// finds (after "GIVEN is DEVICE; " when a link led there).
std::string whyNotOpened(const PortChoice& choice, Opener opener);

// "" when `name` exists, else "no such device: ...". A stable link of an
// unplugged adapter is gone with it: that, not its length, is what to say.
std::string missingDevice(const std::string& name);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_PORT_DIAGNOSIS_H
