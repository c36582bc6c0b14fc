// atHBXTQ: the device object. One per process (gatHBXTQ), made and destroyed
// by the entry points in HBXTQ.h.
//
// Threads: the host calls operations from any thread; one receive thread per
// connected object reads and decodes the module's lines, polls the module and
// raises the host's events. No lock covers the status record: every numeric,
// flag and pointer field is one atomic value; the texts are written and
// copied whole under textMtx.
#ifndef HBXTQ_ATHBXTQ_H
#define HBXTQ_ATHBXTQ_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "HBXTQ/IatHBXTQ.h"
#include "HBXTQ/Tserial.h"
#include "HBXTQ/export.h"

namespace DOdaCommon {

// No virtual destructor (HBXTQ/IatHBXTQ.h says why): only DOdaUPSDelDevice
// destroys the object, as an atHBXTQ.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class HBXTQ_API atHBXTQ : private IatHBXTQ {
 public:
  // Host hook called by getVersion with the firmware version text.
  using ResponseFunction = void (*)(std::string);

  // ---- Status record, in the module's terms -------------------------------
  char recvBuf[32] = {};                    // line last read by comRecv; last byte always NUL
  char replyBuf[32] = {};                   // reply of the last waiting exchange
  std::unique_ptr<std::thread> recvThread;  // the receive thread, or empty
  std::atomic<ResponseFunction> response{nullptr};
  std::atomic<bool> serialStatus{false};        // connected; the receive thread runs while set
  std::atomic<bool> waitReply{false};           // a waiting exchange owns the port
  std::unique_ptr<Tserial> serial;              // the port, made closed by the constructor
  std::atomic<IatCallBack*> callBack{nullptr};  // where events go; not owned
  std::atomic<uint32_t> pollCount{0};           // polling steps, see checkStatus
  char serialNumber[24] = {};                   // ATSN reply
  char fwVersion[12] = {};                      // ATF0 reply, "" until the module answered
  std::atomic<uint16_t> regB00{0};
  std::atomic<int16_t> regB01{0};
  std::atomic<uint16_t> regB02{0};
  char tempText[16] = {};                   // tempValue as "%.2f"
  std::atomic<float> tempValue{0.0f};       // degrees Celsius (B03)
  char maxTempText[16] = {};                // text of maxTempValue
  std::atomic<float> maxTempValue{0.0f};    // highest tempValue since construction
  std::atomic<uint16_t> batteryVoltage{0};  // B04
  std::atomic<uint16_t> regB08{0};
  std::atomic<uint16_t> regB09{0};
  std::atomic<int16_t> regB10{0};
  std::atomic<uint16_t> batteryLife{0};  // B11
  std::atomic<uint16_t> regB12{0};
  std::atomic<uint16_t> regB21{0};
  std::atomic<uint16_t> capacity{0};  // B22
  std::atomic<uint16_t> regB23{0};
  std::atomic<uint16_t> regB24{0};
  std::atomic<uint16_t> regB25{0};
  char b26DateText[12] = {};  // B26 as "%04d/%02d/%02d"
  char b27Text[12] = {};      // B27 text
  std::atomic<uint16_t> regB28[5] = {};
  std::atomic<uint16_t> regB29{0};
  std::atomic<uint16_t> regB30{0};
  std::atomic<uint16_t> regB31{0};
  std::atomic<uint16_t> regB40{0};
  std::atomic<bool> ustgFlags[3] = {};  // USTG: [0] module ("hbx"), [1] DC input, [2] battery
  std::atomic<bool> upmgFlag{false};
  std::atomic<uint16_t> uvigValue{0};
  std::atomic<uint16_t> inputLostDelay{0};  // UVLG reply, or the value last set
  std::atomic<uint16_t> cutOffDelay{0};     // UCFG reply, or the value last set
  std::atomic<bool> uesgFlag{false};
  std::atomic<uint32_t> urtgValue{0};

  // ---- Implementation state ---------------------------------------------
  // Short lock for the text fields above: writers store and readers copy a
  // whole text under it. Never held across a wait or a call to the host.
  mutable std::mutex textMtx;
  // Bytes a waiting exchange took off the port that are not its reply: what
  // was waiting before the command went out, and emergencies the module sent
  // unasked meanwhile. The receive thread decodes them before it reads the
  // port again, in order, so an exchange loses nothing the module sent.
  std::mutex handOverMtx;
  std::string handedOver;
  // The receive thread ended because the port hung up; it closed the port
  // and then cleared serialStatus. The next connect joins that thread.
  std::atomic<bool> endedOnHangUp{false};

  // ---- The process-wide object (see HBXTQ.h) ------------------------------
  // getatHBXTQ, delatHBXTQ and DeviceVersion, like the C entry points, may be
  // called from any number of host threads at once; they take turns.
  static std::atomic<atHBXTQ*> gatHBXTQ;
  // Returns the device object, making it from the arguments if none exists;
  // an existing object is returned unchanged. Never null.
  static atHBXTQ* getatHBXTQ(std::string port, IatCallBack* callback);
  // Stops the receive thread, waits for a running exchange, destroys the
  // object. Does nothing without an object. On the receive thread (inside
  // onEvent) it prints a line and does nothing: that thread cannot wait for
  // itself, and the device goes on working.
  static void delatHBXTQ();
  // getDevVersion of the process-wide object (made unconnected if none exists).
  static std::string DeviceVersion();
  // Body of the receive thread.
  static void recvSerialData();

  // Decimal text, "%u" and "%d".
  static std::string toString(unsigned short value);
  static std::string toString(short value);

  // An unconnected object; `port` is not used, `callback` may be null.
  atHBXTQ(std::string port, IatCallBack* callback);
  // Disconnects and releases the thread and port objects.
  ~atHBXTQ();
  atHBXTQ(const atHBXTQ&) = delete;
  atHBXTQ& operator=(const atHBXTQ&) = delete;

  // Releases a receive thread object that has ended, then connect(port);
  // prints "COM connect err=%d \n" on failure. Returns connect's code.
  int connectHBXTQ(std::string port);
  // 0 connected (or already connected); -1 no port object; -2 name without
  // a known serial-device prefix; -3 name longer than 12 characters; -4 the
  // port could not be opened; -5 opened, but a thread object is present (a
  // thread that ended on a hang-up is joined and released first).
  int connect(std::string port);
  // Stops the receive thread (waits for it, unless called on it) and closes the port.
  void disconnect();

  // Sends `command` (ends with its own CR) under the port lock. With `wait`:
  // keeps the receive thread off the port, hands what is waiting on the port
  // over to the receive thread, sends, and returns replyBuf holding the line
  // read 200 ms later ("" if none; an emergency or the bare LF of a CR LF
  // line read first is handed over too, and the next line taken as the
  // reply); takes at least 400 ms. Without: returns null right after the write.
  char* comSend(char* command, bool wait);
  char* comSend(const char* command, bool wait);  // the same, for constant texts
  // Reads one line (at most 31 bytes) into recvBuf and returns it; null
  // while a waiting exchange owns the port and `force` is false.
  char* comRecv(bool force);
  // Installs (or with null removes) the getVersion hook.
  void setResponse(ResponseFunction function);

  // Decodes one received line into the record; raises the host's events.
  // Receive thread only.
  void paserData(char* line);
  void paserData(const char* line);  // the same, for constant texts
  // One step of the polling schedule. Receive thread only.
  void checkStatus();
  // The JSON information document of the current record.
  std::string getInformation();

  // ---- IatHBXTQ -----------------------------------------------------------
  // Stored firmware version ("" until known); calls the response hook first.
  std::string getVersion() override;
  // Asks the module (ATF0) and returns its reply line unchanged, "" if none.
  std::string getDevVersion() override;
  // Fills `info` (null: does nothing). May wait 200 ms for the module flag.
  void getHBXTQInfo(hbxtqInfo* info) override;
  // True from a successful connect until disconnect, the teardown, or a
  // hang-up of the port (the adapter pulled out), which the receive thread
  // notices within a pass and reports with the printed line
  // "serial device PATH hung up: disconnected".
  bool getSerialStatus() override;
  // Replaces the event sink; null stops all events. Returns once no onEvent
  // of a replaced sink runs, so the host may free it then; called inside
  // onEvent (on the receive thread) it waits for nothing.
  void setCallBack(IatCallBack* callback) override;
  // 3 to 360: "OK", "VALUE OUT OF RANGE" or "DEVICE NO RESPONSE".
  std::string setDCinLostDelayTime(int value) override;
  // 1 to 10: "OK", "VALUE OUT OF RANGE" or "DEVICE NO RESPONSE".
  std::string setDCoutCutOffDelayTime(int value) override;
};
#pragma GCC diagnostic pop

}  // namespace DOdaCommon

#endif  // HBXTQ_ATHBXTQ_H
