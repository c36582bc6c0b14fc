// The driver socket: a Unix stream socket that upsd (and any other local
// client) connects to. Lines in, lines out; a client that stops reading is
// dropped rather than allowed to stall the loop.
//
// A client is named by a number of its own that is never given again: an
// answer that comes after its client left (a setting takes 400 ms or more)
// goes nowhere, not to a newcomer that got the same descriptor.
#ifndef HBXTQ_NUT_SOCKET_SERVER_H
#define HBXTQ_NUT_SOCKET_SERVER_H

#include <poll.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hbxtq_nut {

class SocketServer {
 public:
  // Output a client may leave unread before it is dropped.
  static constexpr size_t kMaxPending = 1 << 20;

  ~SocketServer();

  // Listens at `path`, mode 0660 (owner and group: this process's). A socket
  // left there by a driver that died is replaced; one that answers is not.
  bool listen(const std::string& path, std::string* error);
  // Closes every client and the listener, removes the socket file.
  void close();

  // Adds the listener and the clients to `fds` (the caller's own first).
  void addPollFds(std::vector<pollfd>* fds) const;
  // Handles what poll() found from `first` on: accepts, reads (each whole
  // line goes to onLine(client number, line)), writes, drops.
  void handle(const std::vector<pollfd>& fds, size_t first,
              const std::function<void(int, const std::string&)>& onLine);

  void send(int client, const std::vector<std::string>& lines);
  void broadcast(const std::vector<std::string>& lines);
  size_t clients() const { return clients_.size(); }

 private:
  struct Client {
    int number = 0;
    std::string in;
    std::string out;
  };
  void flush(int fd);
  void drop(int fd);

  std::string path_;
  int listenFd_ = -1;
  std::map<int, Client> clients_;   // by descriptor
  std::map<int, int> descriptors_;  // by client number
  int nextNumber_ = 1;
};

}  // namespace hbxtq_nut

#endif  // HBXTQ_NUT_SOCKET_SERVER_H
