// The Prometheus text file for node_exporter's textfile collector, written
// anew at every event: to a temporary file in the same folder, then renamed
// over FILE, so the collector never reads half a file.
#ifndef HBXTQ_MONITOR_PROM_FILE_H
#define HBXTQ_MONITOR_PROM_FILE_H

#include <array>
#include <string>

#include "host-support/emergencies.h"
#include "sink.h"

namespace hbxtq_monitor {

class PromFile : public Sink {
 public:
  explicit PromFile(std::string path) : path_(std::move(path)) {}
  void emit(const Event& event) override;
  // Writes the file now; false (and *error) when it cannot.
  bool write(std::string* error);
  // The file's text for the current state.
  std::string render() const;

 private:
  std::string path_;
  Status status_;
  bool answering_ = false;
  double lastEvent_ = 0;
  std::array<unsigned long, hbxtq_host::kEmergencyCount> emergencies_{};
  bool failed_ = false;  // say so once, not at every event
};

}  // namespace hbxtq_monitor

#endif  // HBXTQ_MONITOR_PROM_FILE_H
