// The module's emergencies by code. The module sends "EMSD0\r" to "EMSD6\r"
// unasked; the library hands a host only the text (CB_EMERGENCY), and an
// operator, a script or a NUT client wants to know which one it was.
#ifndef HBXTQ_HOST_SUPPORT_EMERGENCIES_H
#define HBXTQ_HOST_SUPPORT_EMERGENCIES_H

#include <string>

namespace hbxtq_host {

inline constexpr int kEmergencyCount = 7;

// The text of EMSD`code`, as the library passes it to onEvent; null for a
// code that is none of them.
const char* emergencyText(int code);

// 0 to 6 for the text of EMSD0 to EMSD6, -1 for any other text.
int emergencyCode(const std::string& text);

}  // namespace hbxtq_host

#endif  // HBXTQ_HOST_SUPPORT_EMERGENCIES_H
