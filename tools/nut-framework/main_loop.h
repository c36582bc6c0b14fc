// The socket loop: the one thread that owns what the driver publishes. Each
// turn it answers the clients' requests, lets the driver take what its
// device said and its time run on (UpsDriver::update), and tells it which
// clients left. It never waits for the device, and sleeps until there is
// work: a client, the driver's news or due time, the log's held counts.
#ifndef HBXTQ_NUT_MAIN_LOOP_H
#define HBXTQ_NUT_MAIN_LOOP_H

#include <chrono>
#include <functional>
#include <string>

#include "publisher.h"
#include "socket_protocol.h"
#include "socket_server.h"
#include "ups_driver.h"

namespace hbxtq_nut {

class MainLoop {
 public:
  using Clock = std::chrono::steady_clock;

  // All three outlive the loop.
  MainLoop(UpsDriver* driver, Publisher* ups, SocketServer* server);

  // Serves until a byte arrives on `stopFd` (the signal pipe).
  void run(int stopFd);
  // Runs `hook` once, on the loop, when started() is called (the driver
  // has something to serve, or its device would not open) or `limit` after
  // run() began, with the driver's notReady() logged first.
  void whenStarted(std::function<void()> hook, std::chrono::seconds limit);
  void started();

 private:
  // ---- Requests, one handler per message of socket_protocol.h ----------
  void onLine(int client, const std::string& line);
  void onDumpAll(int client, const ServerMessage& message);
  void onPing(int client, const ServerMessage& message);
  void onSet(int client, const ServerMessage& message);
  void onInstCmd(int client, const ServerMessage& message);

  UpsDriver* const driver_;
  Publisher* const ups_;
  SocketServer* const server_;
  std::function<void()> startHook_;
  std::chrono::seconds startLimit_{0};
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_MAIN_LOOP_H
