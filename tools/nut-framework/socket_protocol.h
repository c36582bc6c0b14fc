// The driver socket's messages, one per line ended by LF. upsd (and any
// other client) sends requests; the driver answers and pushes changes.
//
//   > [DUMPALL]                               < [SETINFO ups.status "OL"] ... [DATAOK] [DUMPDONE]
//   > [PING]                                  < [PONG]
//   > [SET ups.delay.shutdown "5" TRACKING 7] < [SETINFO ups.delay.shutdown "5"] [TRACKING 7 0]
//   > [INSTCMD load.off TRACKING 8]           < [TRACKING 8 1]
#ifndef HBXTQ_NUT_SOCKET_PROTOCOL_H
#define HBXTQ_NUT_SOCKET_PROTOCOL_H

#include <string>

namespace hbxtq_nut {

enum class Request { kDumpAll, kPing, kSet, kInstCmd, kUnknown, kMalformed };

struct ServerMessage {
  Request kind = Request::kMalformed;
  std::string word;      // the first word as received
  std::string name;      // SET: variable, INSTCMD: command
  std::string value;     // SET: value, INSTCMD: parameter ("" if none)
  std::string tracking;  // the id after TRACKING, "" without one
  std::string error;     // malformed: why
};

// Decodes one line (without its LF) from a client.
ServerMessage parseServerLine(const std::string& line);

// Longest TRACKING id taken (upsd's are 36 characters); a request with a
// longer one is refused, answered 2 (invalid argument).
constexpr size_t kMaxTrackingId = 64;

// Result codes of TRACKING answers.
enum class Outcome { kSuccess = 0, kUnknown = 1, kInvalid = 2, kFailed = 3 };

// ---- Driver to client ----------------------------------------------------
// < [SETINFO name "value"]
std::string setInfoLine(const std::string& name, const std::string& value);
// < [DELINFO name]
std::string delInfoLine(const std::string& name);
// < [SETFLAGS name RW NUMBER]
std::string setFlagsLine(const std::string& name, const std::string& flags);
// < [ADDRANGE name min max]
std::string addRangeLine(const std::string& name, int min, int max);
// < [TRACKING id rc]
std::string trackingLine(const std::string& id, Outcome outcome);
inline constexpr char kDataOk[] = "DATAOK";
inline constexpr char kDataStale[] = "DATASTALE";
inline constexpr char kDumpDone[] = "DUMPDONE";
inline constexpr char kPong[] = "PONG";

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SOCKET_PROTOCOL_H
