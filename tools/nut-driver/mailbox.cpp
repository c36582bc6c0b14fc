#include "mailbox.h"

#include <fcntl.h>
#include <unistd.h>

namespace hbxtq_nut {

Mailbox::Mailbox() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
}

Mailbox::~Mailbox() {
  for (const int fd : pipe_) {
    if (fd >= 0) (void)close(fd);
  }
}

void Mailbox::post(Message message) {
  if (message.at == std::chrono::steady_clock::time_point{})
    message.at = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  // A full pipe already holds a wake-up: losing this byte loses nothing.
  const char byte = 1;
  (void)!write(pipe_[1], &byte, 1);
}

std::deque<Message> Mailbox::takeAll() {
  char drain[64];
  while (read(pipe_[0], drain, sizeof drain) > 0) {
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<Message> taken;
  taken.swap(messages_);
  return taken;
}

}  // namespace hbxtq_nut
