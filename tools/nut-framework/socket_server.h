// The driver socket: a Unix stream socket that upsd (and any other local
// client) connects to. Lines in, lines out; a client that stops reading is
// dropped rather than allowed to stall the loop.
//
// A client is named by a number of its own that is never given again: an
// answer that comes after its client left (a setting takes 400 ms or more)
// goes nowhere, not to a newcomer that got the same descriptor. A client is
// found by its number only, so once dropped it is never read, written or
// closed again, whatever descriptor the number had.
//
// Memory stays bounded whatever the clients do: beyond kMaxClients a
// newcomer is refused (closed at once), and the newest clients are dropped
// when their unsent output passes kMaxPending each or kMaxPendingTotal
// together (4,000 clients that never read once held 3.9 GB).
//
// And upsd always gets in: a process that kept grabbing every free slot
// and said nothing held all 16, and a restarted upsd waited until it
// ended. So when the slots are full a newcomer takes the place of a client
// that has said nothing for kIdleLimit and never sent a line (upsd sends
// DUMPALL as it connects), the one connected longest; a client that spoke
// only when every client has, the one silent longest. upsd says nothing more
// while the driver talks, so a crowd of silent ones must not push it out.
//
// Nor a chatty one: 15 clients that sent PING every 5 s left upsd the one
// silent longest, and a newcomer a second pushed it out again and again
// (upsc said "data not available" for 40 of 60 s). So a client that asked
// for the dump (upsd, told by keepPlace) is never the one replaced.
#ifndef HBXTQ_NUT_SOCKET_SERVER_H
#define HBXTQ_NUT_SOCKET_SERVER_H

#include <poll.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hbxtq_nut {

class SocketServer {
 public:
  // Clients at once (upsd needs one).
  static constexpr size_t kMaxClients = 16;
  // Output a client may leave unread before it is dropped...
  static constexpr size_t kMaxPending = 1 << 20;
  // ...and all clients together.
  static constexpr size_t kMaxPendingTotal = 4 << 20;
  // Longest line accepted from a client; NUT's own limit is far below it.
  static constexpr size_t kMaxLine = 64 * 1024;
  // How long a client may say nothing before a newcomer may take its place
  // when the slots are full.
  static constexpr std::chrono::seconds kIdleLimit{10};

  explicit SocketServer(std::chrono::milliseconds idleLimit = kIdleLimit) : idleLimit_(idleLimit) {}
  ~SocketServer();

  // Listens at `path`, mode 0660 (owner and group: this process's). A socket
  // left there by a driver that died is replaced; one that answers is not.
  bool listen(const std::string& path, std::string* error);
  // Closes every client and the listener, removes the socket file.
  void close();

  // Adds the listener and the clients to `fds` (the caller's own first).
  void addPollFds(std::vector<pollfd>* fds);
  // Handles what poll() found from `first` on, for the fds the last
  // addPollFds gave: reads (each whole line goes to onLine(client number,
  // line)), writes, drops, then accepts.
  void handle(const std::vector<pollfd>& fds, size_t first,
              const std::function<void(int, const std::string&)>& onLine);

  // `client` asked for the dump, as upsd does first on every connection: it
  // is never the one a newcomer replaces (it may still be dropped for what
  // it leaves unread). Peer credentials cannot tell upsd apart: the socket
  // lets in only the driver's user, its group and root, upsd's user and
  // the crowd's alike.
  void keepPlace(int client);

  void send(int client, const std::vector<std::string>& lines);
  void broadcast(const std::vector<std::string>& lines);
  size_t clients() const { return clients_.size(); }
  // The numbers of the clients that left or were dropped since the last call.
  std::vector<int> takeDeparted();

 private:
  using Clock = std::chrono::steady_clock;
  struct Client {
    int fd = -1;
    std::string in;
    std::string out;
    Clock::time_point heard;  // its last whole line, or when it came
    bool spoke = false;       // it has sent a whole line
    bool kept = false;        // upsd: never replaced
  };
  void serve(int number, short revents, const std::function<void(int, const std::string&)>& onLine);
  void acceptWaiting();
  // The client a newcomer may replace when the slots are full, 0 for none.
  int idlest(Clock::time_point now) const;
  // Sends what it can; false when the client was dropped.
  bool flush(int number);
  // Drops the newest clients with unsent output until all of it fits.
  void keepWithinTotal();
  void drop(int number);

  const std::chrono::milliseconds idleLimit_;
  std::string path_;
  int listenFd_ = -1;
  std::map<int, Client> clients_;  // by number, oldest first
  std::vector<int> polled_;        // client numbers, in the order addPollFds gave them
  std::vector<int> departed_;
  size_t unsent_ = 0;   // the clients' out, together
  size_t refused_ = 0;  // newcomers refused since the last one taken
  int nextNumber_ = 1;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SOCKET_SERVER_H
