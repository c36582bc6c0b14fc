#include "library_events.h"

#include <utility>

namespace hbxtq_monitor {

LibraryEvents::LibraryEvents() { DOdaUPSSetPrintHandler(&LibraryEvents::printed, this); }

LibraryEvents::~LibraryEvents() { DOdaUPSSetPrintHandler(nullptr, nullptr); }

void LibraryEvents::printed(void* context, const char* text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  static_cast<LibraryEvents*>(context)->push(LibraryEvent::kPrinted, std::move(line));
}

void LibraryEvents::onEvent(int type, std::string text) {
  push(type == DOdaCommon::CB_EMERGENCY ? LibraryEvent::kEmergency : LibraryEvent::kInformation,
       std::move(text));
}

void LibraryEvents::push(LibraryEvent::Type type, std::string text) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back({type, std::move(text), std::chrono::system_clock::now()});
  }
  arrived_.notify_one();
}

std::optional<LibraryEvent> LibraryEvents::next(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!arrived_.wait_for(lock, wait, [this] { return !queue_.empty(); })) return std::nullopt;
  LibraryEvent e = std::move(queue_.front());
  queue_.pop_front();
  return e;
}

}  // namespace hbxtq_monitor
