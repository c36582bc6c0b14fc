/*
 * Turns each return of poll() into work for the server, the driver and the publisher. A client's
 * line goes through onLine(), which parses it and hands it to the handler for its kind, while
 * driver time and departures are dealt with in the same turn. The start hook is stored by
 * whenStarted() and used up by started(), which run() calls itself once the limit has passed.
 * whenStarted() has to come before run(), since run() works out the hook's deadline once, on
 * entry.
 */
#include "main_loop.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "log.h"
#include "wait/poll_timeout.h"

namespace hbxtq_nut {

MainLoop::MainLoop(UpsDriver* driver, Publisher* ups, SocketServer* server)
    : driver_(driver), ups_(ups), server_(server) {}

void MainLoop::whenStarted(std::function<void()> hook, std::chrono::seconds limit) {
  startHook_ = std::move(hook);
  startLimit_ = limit;
}

void MainLoop::started() {
  if (!startHook_) return;
  // The member is emptied before the call, so the hook runs once even if it leads back into
  // started().
  const std::function<void()> hook = std::move(startHook_);
  startHook_ = nullptr;
  hook();
}

void MainLoop::run(int stopFd) {
  const Clock::time_point hookBy = Clock::now() + startLimit_;
  while (true) {
    std::vector<pollfd> fds = {{stopFd, POLLIN, 0}, {driver_->wakeFd(), POLLIN, 0}};
    server_->addPollFds(&fds);
    Clock::time_point wakeAt = std::min(driver_->due(), heldLinesDue());
    // A pending hook shortens the sleep; otherwise its limit could pass unnoticed while nothing
    // else is due.
    if (startHook_) wakeAt = std::min(wakeAt, hookBy);
    const int ready = poll(fds.data(), fds.size(), hbxtq_wait::pollTimeout(wakeAt, Clock::now()));
    // Read again after the sleep, so that the driver and the hook's limit are judged by the time
    // poll() returned.
    const Clock::time_point now = Clock::now();
    if (ready < 0 && errno != EINTR) {
      logMessage(LOG_ERR, "poll: %s", std::strerror(errno));
      return;
    }
    if (ready > 0 && (fds[0].revents & POLLIN)) return;
    // After EINTR `ready` is -1 and no revents may be acted on, but the rest of the turn still
    // runs.
    if (ready > 0) {
      // Entries 0 and 1 are the stop and wake descriptors, so the clients' begin at 2.
      server_->handle(fds, 2,
                      [this](int client, const std::string& line) { onLine(client, line); });
    }
    driver_->update(now);
    if (startHook_ && now >= hookBy) {
      const std::string why = driver_->notReady();
      if (!why.empty()) {
        logMessage(LOG_WARNING, "%s; going to the background after %lld s", why.c_str(),
                   static_cast<long long>(startLimit_.count()));
      }
      started();
    }
    logHeldLines();
    for (const int client : server_->takeDeparted()) driver_->clientLeft(client);
  }
}

void MainLoop::onLine(int client, const std::string& line) {
  logClientMessage(LOG_DEBUG, "> %s", line.c_str());
  const ServerMessage message = parseServerLine(line);
  // Checked before the dispatch, so no handler is given an id above the limit.
  if (message.tracking.size() > kMaxTrackingId) {
    logClientMessage(LOG_WARNING,
                     "client %d: %s with a TRACKING id of %zu characters (at most %zu): refused",
                     client, message.word.c_str(), message.tracking.size(), kMaxTrackingId);
    return ups_->answer(client, message.tracking, Outcome::kInvalid);
  }
  using Handler = void (MainLoop::*)(int, const ServerMessage&);
  static const std::pair<Request, Handler> kHandlers[] = {
      {Request::kDumpAll, &MainLoop::onDumpAll},
      {Request::kPing, &MainLoop::onPing},
      {Request::kSet, &MainLoop::onSet},
      {Request::kInstCmd, &MainLoop::onInstCmd},
  };
  for (const auto& handler : kHandlers) {
    if (handler.first == message.kind) return (this->*handler.second)(client, message);
  }
  if (message.kind == Request::kMalformed) {
    logClientMessage(LOG_WARNING, "client %d: %s", client, message.error.c_str());
  } else {
    logClientMessage(LOG_DEBUG, "client %d: %s is not a request of this driver", client,
                     message.word.c_str());
  }
}

// > [DUMPALL]   < every variable, its flags and range, [DATAOK]/[DATASTALE], [DUMPDONE]
// (upsd's first request: its place is kept from then on)
void MainLoop::onDumpAll(int client, const ServerMessage&) {
  server_->keepPlace(client);
  server_->send(client, ups_->dstate().dumpLines());
}

// > [PING]   < [PONG]
void MainLoop::onPing(int client, const ServerMessage&) { server_->send(client, {kPong}); }

// > [SET var "value" TRACKING id]: the driver's.
void MainLoop::onSet(int client, const ServerMessage& message) { driver_->set(client, message); }

// > [INSTCMD name [param] TRACKING id]: the driver's.
void MainLoop::onInstCmd(int client, const ServerMessage& message) {
  driver_->instantCommand(client, message);
}

}  // namespace hbxtq_nut
