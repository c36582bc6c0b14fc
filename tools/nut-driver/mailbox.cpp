/*
 * Queues messages under a mutex and wakes the loop that polls.
 */
#include "mailbox.h"

namespace hbxtq_nut {

void Mailbox::post(Message message) {
  if (message.at == std::chrono::steady_clock::time_point{})
    message.at = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(message));
  }
  wake_.wake();
}

std::deque<Message> Mailbox::takeAll() {
  // Drained before the swap, so a message posted in between wakes the loop again instead of
  // waiting unseen.
  wake_.drain();
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<Message> taken;
  taken.swap(messages_);
  return taken;
}

}  // namespace hbxtq_nut
