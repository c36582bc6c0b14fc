#include "open_failure.h"

#include "port-diagnosis/port_diagnosis.h"
#include "port-diagnosis/port_name.h"
#include "port_name.h"

namespace hbxtq_nut {

std::string whyNotOpened(const std::string& configured) {
  std::string name, error;
  if (!resolvePortName(configured, &name, &error)) {
    const std::string missing = hbxtq_port::missingDevice(configured);
    return missing.empty() ? error : missing;
  }
  const std::string seen = name == configured ? "" : configured + " is " + name;
  const std::string refusal = hbxtq_port::nameRefusal(name);
  if (!refusal.empty()) {
    // A long name that is not there was most likely a stable link, gone with
    // its adapter: that, not its length, is the news.
    if (configured.size() > hbxtq_port::kMaxPortName) {
      const std::string missing = hbxtq_port::missingDevice(configured);
      if (!missing.empty()) return missing;
    }
    return seen.empty() ? refusal : seen + ", and " + refusal;
  }
  return (seen.empty() ? "" : seen + "; ") +
         hbxtq_port::diagnoseOpenFailure(name, hbxtq_port::Opener::kDriver);
}

}  // namespace hbxtq_nut
