#include "library_events.h"

#include <poll.h>

#include <algorithm>
#include <utility>

#include "wait/poll_timeout.h"

namespace hbxtq_monitor {

LibraryEvents::LibraryEvents() { DOdaUPSSetPrintHandler(&LibraryEvents::printed, this); }

// The handler was given this object as its context, so it must not stay set once the object is
// gone.
LibraryEvents::~LibraryEvents() { DOdaUPSSetPrintHandler(nullptr, nullptr); }

void LibraryEvents::printed(void* context, const char* text) {
  std::string line = text;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  // The library hands over one call per line: a module's own LF printed
  // inside "unknown reply %s\n" leaves an empty one after it.
  if (line.empty()) return;
  static_cast<LibraryEvents*>(context)->push(LibraryEvent::kPrinted, std::move(line));
}

void LibraryEvents::onEvent(int type, std::string text) {
  push(type == DOdaCommon::CB_EMERGENCY ? LibraryEvent::kEmergency : LibraryEvent::kInformation,
       std::move(text));
}

void LibraryEvents::push(LibraryEvent::Type type, std::string text) {
  const auto now = std::chrono::system_clock::now();
  std::lock_guard<std::mutex> lock(mutex_);
  if (!queue_.empty() && queue_.back().type == type) {
    LibraryEvent& last = queue_.back();
    if (type == LibraryEvent::kInformation) {
      last.text = std::move(text);
      last.time = now;
      return;  // the main thread is behind: it has been woken already
    }
    if (type == LibraryEvent::kPrinted && last.text == text) {
      ++last.repeats;
      return;
    }
  }
  if (queue_.size() >= kMaxQueued) {
    auto victim = std::find_if(queue_.begin(), queue_.end(), [](const LibraryEvent& e) {
      return e.type != LibraryEvent::kEmergency;
    });
    queue_.erase(victim == queue_.end() ? queue_.begin() : victim);
    ++dropped_;
  }
  // Only the first event wakes the main thread: it takes all there are.
  // Written under the lock, so the byte and the queue never disagree.
  if (queue_.empty()) wake_.wake();
  queue_.push_back({type, std::move(text), now});
}

std::optional<LibraryEvent> LibraryEvents::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (queue_.empty()) return std::nullopt;
  LibraryEvent e = std::move(queue_.front());
  queue_.pop_front();
  if (queue_.empty()) wake_.drain();
  return e;
}

std::optional<LibraryEvent> LibraryEvents::next(std::chrono::milliseconds wait) {
  const auto end = std::chrono::steady_clock::now() + wait;
  for (;;) {
    if (auto e = take()) return e;
    const int timeout = hbxtq_wait::pollTimeout(end, std::chrono::steady_clock::now());
    if (timeout == 0) return std::nullopt;
    // Without the pipe this sleeps the whole wait: the old pace.
    pollfd p{wake_.fd(), POLLIN, 0};
    (void)poll(&p, 1, timeout);
  }
}

size_t LibraryEvents::dropped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return dropped_;
}

}  // namespace hbxtq_monitor
