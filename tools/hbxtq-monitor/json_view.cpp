#include "json_view.h"

namespace hbxtq_monitor {

namespace {

// Module texts may hold bytes that are not UTF-8; JSON text must be. The
// writer escapes C0 controls; DEL it would write as it is.
std::string jsonSafe(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out += c < 0x7F ? std::string(1, static_cast<char>(c)) : "?";
  return out;
}

// Seconds, or null while the delays are not known.
nlohmann::json seconds(const Runtime& r) {
  return r.seconds >= 0 ? nlohmann::json(r.seconds) : nlohmann::json(nullptr);
}

}  // namespace

nlohmann::json toJson(const Status& s) {
  nlohmann::json values = nlohmann::json::object();
  for (const hbxtq_host::ValueRow& row : hbxtq_host::kValues) {
    const hbxtq_host::Reading& r = s[row.id];
    nlohmann::json& value = values[row.key];
    if (!r.good()) continue;  // null
    switch (row.kind) {
      case hbxtq_host::Kind::kText:
        value = jsonSafe(r.text);
        break;
      case hbxtq_host::Kind::kFlag:
        value = r.isSet();
        break;
      case hbxtq_host::Kind::kWhole:
        value = static_cast<long>(r.number);
        break;
      case hbxtq_host::Kind::kDecimal:
        value = r.number;
        break;
    }
  }
  return values;
}

nlohmann::json toJson(const Event& e) {
  nlohmann::json j = {
      {"time", rfc3339(e.time)},
      {"kind", kindName(e.kind)},
      {"port", e.port.empty() ? nlohmann::json(nullptr) : nlohmann::json(jsonSafe(e.port))},
      {"simulated", e.simulated}};
  switch (e.kind) {
    case Kind::kEmergency:
      j["code"] = e.code;
      j["text"] = jsonSafe(e.text);
      if (e.runtime.onBattery) j["runtime"] = seconds(e.runtime);
      break;
    case Kind::kStatus:
      j["values"] = toJson(e.status);
      j["changed"] = e.changed;
      if (e.runtime.onBattery) j["runtime"] = seconds(e.runtime);
      break;
    case Kind::kConnection:
      j["state"] = e.state;
      j["text"] = jsonSafe(e.text);
      break;
    case Kind::kSetting:
      j["name"] = e.name;
      j["value"] = e.value;
      j["result"] = e.text;
      break;
    case Kind::kVersion:
      j["version"] = jsonSafe(e.text);
      j["reply"] = jsonSafe(e.reply);
      break;
    case Kind::kInfo:
      j["library"] = jsonSafe(e.text);
      j["values"] = toJson(e.status);
      j["runtime"] = seconds(e.runtime);
      j["on_battery"] = e.runtime.onBattery;
      j["stale"] = e.stale;
      if (e.stale && e.heard != std::chrono::system_clock::time_point{})
        j["heard"] = rfc3339(e.heard);
      break;
    case Kind::kError:
      j["text"] = jsonSafe(e.text);
      j["exit"] = e.code;
      break;
    case Kind::kLog:
      j["text"] = jsonSafe(e.text);
      if (e.repeats > 0) {
        j["repeats"] = e.repeats;
        j["seconds"] = e.value;
      }
      break;
  }
  return j;
}

void JsonView::emit(const Event& e) {
  if (e.kind == Kind::kError) {
    std::fprintf(err_, "hbxtq-monitor: %s\n", printable(e.text).c_str());
    std::fflush(err_);
  }
  // The library's own lines stay off the stream a script reads.
  FILE* to = e.kind == Kind::kLog ? err_ : out_;
  std::fprintf(to, "%s\n", toJson(e).dump().c_str());
  std::fflush(to);
}

}  // namespace hbxtq_monitor
