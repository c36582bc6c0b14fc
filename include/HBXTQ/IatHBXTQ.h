// The host-facing interfaces: the host's event sink, the device interface
// and the status record handed to the host.
#ifndef HBXTQ_IATHBXTQ_H
#define HBXTQ_IATHBXTQ_H

#include <string>

#include "HBXTQ/string_abi.h"

namespace DOdaCommon {

// Event types passed to IatCallBack::onEvent.
enum {
  CB_EMERGENCY = 0,    // text: a fixed emergency message sent by the module
  CB_INFORMATION = 1,  // text: the one-line JSON information document
};

// Neither interface has a virtual destructor, and neither may get one: a
// destructor's slots would come before or between the others and move them,
// and every host built against the fixed slot order would call the wrong
// function. The library never destroys a host's callback, and only
// DOdaUPSDelDevice destroys the device object, as its own type. So
// -Wnon-virtual-dtor, which warns of deleting through a base pointer, is
// silenced here for these two classes. (A host's own callback class, which
// it destroys as its own type, is warned of in the host's code.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Implemented by the host. The library calls onEvent on its receive thread,
// never with a lock held. The text comes by value: it is the handler's own,
// to keep or to move away (std::move). Until onEvent returns the library
// reads and polls nothing, so a slow handler delays every later event, the
// emergencies too: hand slow work to a thread of the host's own. The library
// never copies, owns or destroys the object.
class IatCallBack {
 public:
  virtual void onEvent(int type, std::string text) = 0;
};

#pragma GCC diagnostic pop

// The module's state as eleven texts, filled by IatHBXTQ::getHBXTQInfo.
// Owned by the host; every member is replaced on each fill.
struct hbxtqInfo {
  std::string fwversion;       // firmware version, verbatim
  std::string hbx;             // "1" module on, else "0"
  std::string dcin;            // "1" DC input present, else "0"
  std::string battery;         // "1" battery flag set, else "0"
  std::string inputlostdelay;  // DC-in lost delay, decimal
  std::string cutoffdelay;     // DC-out cut-off delay, decimal
  std::string batterylife;     // decimal
  std::string batteryvoltage;  // decimal
  std::string maxtemperature;  // highest temperature seen, "%.2f" degrees Celsius
  std::string temperature;     // latest temperature, "%.2f" degrees Celsius
  std::string capacity;        // decimal
};

// The device interface, in fixed slot order. There is no virtual destructor:
// the device object is destroyed only by DOdaUPSDelDevice.
class IatHBXTQ {
 public:
  virtual std::string getVersion() = 0;
  virtual std::string getDevVersion() = 0;
  virtual void getHBXTQInfo(hbxtqInfo* info) = 0;
  virtual bool getSerialStatus() = 0;
  virtual void setCallBack(IatCallBack* callback) = 0;
  virtual std::string setDCinLostDelayTime(int value) = 0;
  virtual std::string setDCoutCutOffDelayTime(int value) = 0;

 protected:
  ~IatHBXTQ() = default;
};

}  // namespace DOdaCommon

#endif  // HBXTQ_IATHBXTQ_H
