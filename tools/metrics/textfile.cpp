#include "textfile.h"

#include <utility>

#include "text/regular_file.h"

namespace hbxtq_metrics {

bool replaceable(const std::string& path, std::string* error) {
  return hbxtq_text::replaceable(path, error);
}

bool writeAtomically(const std::string& path, const std::string& text, std::string* error) {
  // Readable by the collector, which runs as a user of its own.
  return hbxtq_text::writeWholeFile(path, text, 0644, true, error);
}

Textfile::Textfile(std::string path, std::function<std::string(double)> render,
                   std::function<void(const std::string&)> report)
    : path_(std::move(path)), render_(std::move(render)), report_(std::move(report)) {}

bool Textfile::write(std::string* error) { return writeAt(Clock::now(), error); }

bool Textfile::writeAt(Clock::time_point now, std::string* error) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Set before the write is tried, so a failed write counts too: the next try waits for a new
  // change or for kRefresh.
  lastWrite_ = now;
  everWritten_ = true;
  pending_ = false;
  // Milliseconds are enough for a time stamp, and read better.
  return writeAtomically(path_, render_(static_cast<double>(ms.count()) / 1000), error);
}

void Textfile::writeReporting(Clock::time_point now) {
  std::string error;
  if (writeAt(now, &error)) {
    failure_.clear();
  } else if (error != failure_) {
    // A failure is told once, and again when its cause changes: the first
    // cause may be mended and another one stand in the way.
    failure_ = error;
    report_(error);
  }
}

void Textfile::changed(Clock::time_point now) {
  pending_ = true;
  poll(now);
}

void Textfile::poll(Clock::time_point now) {
  const auto since = now - lastWrite_;
  if (!everWritten_ || (pending_ && since >= kMinInterval) || since >= kRefresh) {
    writeReporting(now);
  }
}

Textfile::Clock::time_point Textfile::due() const {
  if (!everWritten_) return Clock::time_point::min();
  return lastWrite_ + (pending_ ? std::chrono::duration_cast<Clock::duration>(kMinInterval)
                                : std::chrono::duration_cast<Clock::duration>(kRefresh));
}

void Textfile::flush() {
  if (pending_) writeReporting(Clock::now());
}

}  // namespace hbxtq_metrics
