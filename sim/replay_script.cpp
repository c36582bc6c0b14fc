#include "replay_script.h"

#include <algorithm>
#include <cctype>

#include "host_commands.h"
#include "module_sim.h"

namespace hbxtq_sim {

namespace {

bool endsLine(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// "B03:0BB8", "USTG:111": a tag of letters and digits, then ':'.
bool tagged(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 5) return false;
  return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

bool plugNote(const std::string& note, bool* plugged) {
  // "   5.000 unplugged: the master is closed" (the simulator, with its
  // clock), "unplugged: module port ./dev/ttyS0 hung up" (the tap).
  size_t at = note.find_first_not_of(' ');
  if (at == std::string::npos) return false;
  if (std::isdigit(static_cast<unsigned char>(note[at]))) {
    at = note.find_first_not_of("0123456789.", at);
    if (at == std::string::npos || note[at] != ' ') return false;
    at = note.find_first_not_of(' ', at);
    if (at == std::string::npos) return false;
  }
  if (note.compare(at, 9, "unplugged") == 0) {
    *plugged = false;
    return true;
  }
  if (note.compare(at, 12, "plugged back") == 0) {
    *plugged = true;
    return true;
  }
  return false;
}

ReplayScript::ReplayScript(const std::vector<TraceLine>& lines) {
  HostCommands commands;  // the host's bytes, as the module takes them
  std::vector<std::pair<std::string, size_t>> waiting;  // askings not answered, oldest first
  Target previous;
  bool havePrevious = false;
  bool previousOpen = false;  // the previous module line had no line end
  bool previousCr = false;    // it ended with CR, so a lone LF belongs to it
  for (const TraceLine& line : lines) {
    end_ = std::max(end_, line.at);
    if (line.direction == '>') {
      commands.take(line.bytes, [&](const std::string& command) {
        if (askings_.empty()) start_ = line.at;
        std::vector<Asking>& askings = askings_[command];
        askings.push_back(Asking{line.at, {}});
        waiting.emplace_back(command, askings.size() - 1);
      });
    } else if (line.direction == '<') {
      const bool continues =
          havePrevious && (previousOpen || (previousCr && line.bytes.front() == '\n'));
      const Target target = continues ? previous : targetOf(line.bytes, line.at, &waiting);
      if (target.command.empty()) {
        unasked_.push_back(Piece{line.at, line.bytes});
      } else {
        Asking& asking = askings_[target.command][target.asking];
        asking.reply.push_back(Piece{std::max(0.0, line.at - asking.at), line.bytes});
        answeredAtAll_[target.command] = true;
      }
      previous = target;
      havePrevious = true;
      previousOpen = line.goesOn || !endsLine(line.bytes.back());
      previousCr = line.bytes.back() == '\r';
    } else {
      bool plugged = false;
      if (plugNote(line.bytes, &plugged)) plugs_.push_back(Plug{line.at, plugged});
    }
  }
}

ReplayScript::Target ReplayScript::targetOf(
    const std::string& line, double at,
    std::vector<std::pair<std::string, size_t>>* waiting) const {
  if (line.rfind("EMSD", 0) == 0) return Target();
  waiting->erase(std::remove_if(waiting->begin(), waiting->end(),
                                [&](const std::pair<std::string, size_t>& w) {
                                  return askings_.at(w.first)[w.second].at < at - kReplyWindow;
                                }),
                 waiting->end());
  auto take = [&](auto matches) {
    for (auto w = waiting->rbegin(); w != waiting->rend(); ++w) {
      if (!matches(w->first)) continue;
      const Target target{w->first, w->second};
      waiting->erase(std::next(w).base());
      return target;
    }
    return Target();
  };
  if (tagged(line)) {
    return take([&](const std::string& command) { return line.rfind(command + ":", 0) == 0; });
  }
  // "OK", "ERR": the answer to a setting, else to whatever waits.
  const Target setting =
      take([](const std::string& command) { return ModuleSim::isSetting(command); });
  if (!setting.command.empty()) return setting;
  return take([](const std::string&) { return true; });
}

const std::vector<ReplayScript::Piece>* ReplayScript::answer(const std::string& command,
                                                             double at) const {
  if (answeredAtAll_.count(command) == 0) return nullptr;
  const std::vector<Asking>& askings = askings_.at(command);
  const auto later = std::upper_bound(askings.begin(), askings.end(), at + kLead,
                                      [](double t, const Asking& asking) { return t < asking.at; });
  const size_t index =
      later == askings.begin() ? 0 : static_cast<size_t>(later - askings.begin()) - 1;
  return &askings[index].reply;
}

}  // namespace hbxtq_sim
