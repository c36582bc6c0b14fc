// Why the configured port does not open, in the operator's terms: the
// library's name rules, a missing device, the device's owner, group and mode
// against the user the driver runs as, another process holding it.
#ifndef HBXTQ_NUT_OPEN_FAILURE_H
#define HBXTQ_NUT_OPEN_FAILURE_H

#include <string>

namespace hbxtq_nut {

// Called after the library failed to open the port configured as
// `configured` (resolved again as port_name.h says).
std::string whyNotOpened(const std::string& configured);

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_OPEN_FAILURE_H
