// The module's serial port for --tap, opened as a host of the library opens
// it: the library's own Tserial (115200 bit/s, 8N1, raw, non-blocking, held
// for this opener alone), the names the library takes (a stable link is
// followed to its device), and when it does not open, why, in the words the
// monitor uses ("cannot open port ./dev/ttyS0: no such device: ...").
#ifndef HBXTQ_SIM_TOOL_SERIAL_PORT_H
#define HBXTQ_SIM_TOOL_SERIAL_PORT_H

#include <string>

#include "HBXTQ.h"
#include "tap.h"

namespace hbxtq_sim_tool {

class SerialPort : public hbxtq_sim::ModulePort {
 public:
  explicit SerialPort(std::string given) : given_(std::move(given)) {}
  const std::string& name() const override { return given_; }
  int open(std::string* error) override;
  void close() override { serial_.disconnect(); }

 private:
  std::string given_;
  DOdaCommon::Tserial serial_;
};

}  // namespace hbxtq_sim_tool

#endif  // HBXTQ_SIM_TOOL_SERIAL_PORT_H
