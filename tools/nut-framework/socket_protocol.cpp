/*
 * Turns a client's line into a ServerMessage and builds the lines that go back. parseServerLine()
 * splits the words, takes a TRACKING id off the end and checks what remains against kRequests. The
 * builders return lines without the LF, which SocketServer::send() appends.
 */
#include "socket_protocol.h"

#include <cctype>
#include <vector>

#include "words.h"

namespace hbxtq_nut {

namespace {

struct RequestRow {
  const char* word;
  Request kind;
  size_t minArgs;  // words after the first, TRACKING id not counted
  size_t maxArgs;
};

constexpr RequestRow kRequests[] = {
    {"DUMPALL", Request::kDumpAll, 0, 0},  // > [DUMPALL]
    {"PING", Request::kPing, 0, 0},        // > [PING]
    {"SET", Request::kSet, 2, 2},          // > [SET var "value" TRACKING id]
    {"INSTCMD", Request::kInstCmd, 1, 2},  // > [INSTCMD cmd [param] TRACKING id]
};

}  // namespace

ServerMessage parseServerLine(const std::string& line) {
  ServerMessage message;
  std::vector<std::string> words;
  if (!splitWords(line, &words, &message.error)) return message;
  if (words.empty()) {
    message.error = "empty line";
    return message;
  }
  message.word = words.front();
  // At least three words, so that one remains as the request. SET var "5" TRACKING 7 goes from
  // five words to three, which leaves two arguments.
  if (words.size() >= 3 && words[words.size() - 2] == "TRACKING") {
    message.tracking = words.back();
    words.resize(words.size() - 2);
  }
  const size_t args = words.size() - 1;
  for (const RequestRow& row : kRequests) {
    if (message.word != row.word) continue;
    if (args < row.minArgs || args > row.maxArgs) {
      // `kind` keeps its default kMalformed, and the tracking id is already set, so the caller can
      // still answer the request.
      message.error = message.word + ": wrong number of words";
      return message;
    }
    message.kind = row.kind;
    if (args >= 1) message.name = words[1];
    if (args >= 2) message.value = words[2];
    return message;
  }
  // No error text here: the line was well formed, only its first word is not in the table.
  message.kind = Request::kUnknown;
  return message;
}

std::string setInfoLine(const std::string& name, const std::string& value) {
  return "SETINFO " + name + " " + quoted(value);
}

std::string delInfoLine(const std::string& name) { return "DELINFO " + name; }

std::string setFlagsLine(const std::string& name, const std::string& flags) {
  return "SETFLAGS " + name + " " + flags;
}

std::string addRangeLine(const std::string& name, int min, int max) {
  return "ADDRANGE " + name + " " + std::to_string(min) + " " + std::to_string(max);
}

std::string trackingLine(const std::string& id, Outcome outcome) {
  // The id is the client's: echoed as one word whatever it holds.
  bool plain = !id.empty();
  // The cast matters: isalnum() is undefined for a negative char. An id like a1-b2 goes out bare,
  // one with a space goes through quoted().
  for (const char c : id)
    plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
  return "TRACKING " + (plain ? id : quoted(id)) + " " + std::to_string(static_cast<int>(outcome));
}

}  // namespace hbxtq_nut
