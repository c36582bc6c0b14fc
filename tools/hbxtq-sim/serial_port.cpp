#include "serial_port.h"

#include "HBXTQ/kit/port_diagnosis.h"
#include "HBXTQ/kit/port_names.h"

namespace hbxtq_sim_tool {

int SerialPort::open(std::string* error) {
  // Each try resolves the name again: a stable link may lead to another
  // device once the adapter is back.
  const DOdaCommon::kit::PortChoice choice = DOdaCommon::kit::choosePort(given_);
  if (!choice.refusal.empty()) {
    *error = (choice.missing ? "cannot open port " : "cannot use port ") + given_ + ": " +
             choice.refusal;
    return -1;
  }
  if (serial_.connect(choice.name.c_str(), DOdaCommon::kLineRate, DOdaCommon::parity_none) != 0) {
    *error = "cannot open port " + given_ + ": " +
             DOdaCommon::kit::whyNotOpened(choice, DOdaCommon::kit::Opener::kLoggedInUser);
    return -1;
  }
  return serial_.portFd;
}

}  // namespace hbxtq_sim_tool
