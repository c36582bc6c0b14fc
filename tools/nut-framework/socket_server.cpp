/*
 * Serves a Unix stream socket to many clients from one poll loop. addPollFds() lists the
 * descriptors and notes their clients in polled_; handle() relies on that same order to read
 * input, pass whole lines to onLine and accept newcomers. Output gathers per client and goes out
 * as far as the socket takes it, the rest when poll reports room. Sending can drop a client, even
 * from inside onLine, so clients are known by number and looked up again afterwards. Dropped
 * numbers wait in departed_ until takeDeparted() collects them.
 */
#include "socket_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "log.h"

namespace hbxtq_nut {

namespace {

bool fillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The terminating NUL has to fit as well: with Linux's 108 bytes of sun_path, a path of 107
  // characters is the longest taken.
  if (path.size() >= sizeof address->sun_path) return false;
  std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

SocketServer::~SocketServer() { close(); }

bool SocketServer::listen(const std::string& path, std::string* error) {
  sockaddr_un address;
  if (!fillAddress(path, &address)) {
    *error = "socket path too long: " + path;
    return false;
  }
  // A socket file left by a dead driver refuses the connection and is removed below. If one
  // answers, removing its file would leave that driver running but out of reach.
  const int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe >= 0) {
    const bool answered =
        connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    (void)::close(probe);
    if (answered) {
      *error = "another driver already serves " + path;
      return false;
    }
  }
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    *error = "cannot remove the old socket " + path + ": " + std::strerror(errno);
    return false;
  }
  listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listenFd_ < 0) {
    *error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // No moment with the socket open to everyone: the mask holds from bind on.
  const mode_t old = umask(0117);
  // bind() creates the file with 0777 less the mask 0117, which is 0660. The mask belongs to the
  // whole process, so it is put back right after.
  const bool bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const int bindErrno = errno;
  (void)umask(old);
  if (!bound || ::listen(listenFd_, 16) != 0 || chmod(path.c_str(), 0660) != 0) {
    *error = "cannot listen at " + path + ": " + std::strerror(bound ? errno : bindErrno);
    (void)::close(listenFd_);
    // With -1 here, close() will not try to remove a path that this object never served.
    listenFd_ = -1;
    return false;
  }
  path_ = path;
  return true;
}

void SocketServer::close() {
  while (!clients_.empty()) drop(clients_.begin()->first);
  if (listenFd_ >= 0) {
    (void)::close(listenFd_);
    listenFd_ = -1;
    if (unlink(path_.c_str()) != 0) {
      logMessage(LOG_WARNING, "cannot remove %s: %s", path_.c_str(), std::strerror(errno));
    }
  }
}

void SocketServer::addPollFds(std::vector<pollfd>* fds) {
  // The listening socket comes first and the clients follow in the order of polled_. handle()
  // needs `first` to be the index of this entry.
  fds->push_back(pollfd{listenFd_, POLLIN, 0});
  polled_.clear();
  for (const auto& client : clients_) {
    // POLLOUT only while output waits: an idle socket is nearly always writable and would wake
    // poll at once, over and over.
    const short events = client.second.out.empty() ? POLLIN : (POLLIN | POLLOUT);
    fds->push_back(pollfd{client.second.fd, events, 0});
    polled_.push_back(client.first);
  }
}

void SocketServer::handle(const std::vector<pollfd>& fds, size_t first,
                          const std::function<void(int, const std::string&)>& onLine) {
  if (first >= fds.size()) return;
  for (size_t k = 0; k < polled_.size() && first + 1 + k < fds.size(); ++k) {
    const short revents = fds[first + 1 + k].revents;
    if (revents != 0) serve(polled_[k], revents, onLine);
  }
  // Newcomers come last, so that a client whose line was just read counts as heard when
  // acceptWaiting() looks for one to drop.
  if (fds[first].revents != 0) acceptWaiting();
}

void SocketServer::serve(int number, short revents,
                         const std::function<void(int, const std::string&)>& onLine) {
  // Gone since it was polled: its entry is stale.
  if (clients_.count(number) == 0) return;
  if ((revents & POLLOUT) && !flush(number)) return;
  if (!(revents & (POLLIN | POLLHUP | POLLERR))) return;
  char buffer[4096];
  // One read a round, so a busy client cannot hold up the others; poll reports again what is left
  // unread.
  const ssize_t got = read(clients_[number].fd, buffer, sizeof buffer);
  if (got <= 0) {
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return;
    logClientMessage(LOG_DEBUG, "client %d went away", number);
    drop(number);
    return;
  }
  clients_[number].in.append(buffer, static_cast<size_t>(got));
  size_t end;
  // The client is looked up anew each time, without a kept reference, because onLine may drop it.
  // After a drop, clients_[number] would create an empty entry, hence the count() check before the
  // next round.
  while ((end = clients_[number].in.find('\n')) != std::string::npos) {
    const std::string line = clients_[number].in.substr(0, end);
    clients_[number].in.erase(0, end + 1);
    clients_[number].heard = Clock::now();
    clients_[number].spoke = true;
    onLine(number, line);
    if (clients_.count(number) == 0) return;  // the answer dropped it
  }
  // What remains here has no LF yet. Without this bound, a client that never ends its line would
  // make the buffer grow for ever.
  if (clients_[number].in.size() > kMaxLine) {
    logClientMessage(LOG_WARNING, "client %d sent a line of more than %zu bytes: dropped", number,
                     kMaxLine);
    drop(number);
  }
}

void SocketServer::acceptWaiting() {
  // A round takes what waits, within a bound, so the loop goes on meanwhile.
  for (int round = 0; round < 64; ++round) {
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    const Clock::time_point now = Clock::now();
    if (clients_.size() >= kMaxClients) {
      const int idle = idlest(now);
      // idlest() returns 0 for nobody, so 0 must not be a client's number.
      if (idle == 0) {
        (void)::close(fd);
        // Only the first refusal is logged; the others are counted and told once a place is free.
        if (refused_++ == 0) {
          logClientMessage(LOG_WARNING, "%zu clients connected already: refusing new ones",
                           kMaxClients);
        }
        continue;
      }
      // The same line each time, which the log's bounds fold; which client, at debug level.
      logClientMessage(LOG_NOTICE,
                       "%zu clients connected already: the one silent longest makes room",
                       kMaxClients);
      logClientMessage(LOG_DEBUG, "client %d, silent for %lld s, dropped for a newcomer", idle,
                       static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                  now - clients_[idle].heard)
                                                  .count()));
      drop(idle);
    } else if (refused_ > 0) {
      logClientMessage(LOG_NOTICE, "taking clients again, %zu refused meanwhile", refused_);
      refused_ = 0;
    }
    const int number = nextNumber_++;
    clients_[number].fd = fd;
    // Set on connection too, so the silence of a client that never sends a line is measured from
    // here.
    clients_[number].heard = now;
    logClientMessage(LOG_DEBUG, "client %d connected", number);
  }
}

int SocketServer::idlest(Clock::time_point now) const {
  // One that never spoke, connected longest; a client that spoke (upsd, whose
  // DUMPALL comes as it connects, and which may say nothing more for as long
  // as the driver keeps talking) only when every client has, so that a crowd
  // that keeps grabbing slots and says nothing never pushes upsd out. upsd,
  // once it asked for the dump, never: a crowd that keeps talking leaves it
  // the one silent longest.
  const auto longest = [&](bool spoke) {
    int chosen = 0;
    for (const auto& [number, client] : clients_) {
      if (client.kept || client.spoke != spoke || now - client.heard < idleLimit_) continue;
      if (chosen == 0 || client.heard < clients_.at(chosen).heard) chosen = number;
    }
    return chosen;
  };
  const bool anySilent = std::any_of(clients_.begin(), clients_.end(),
                                     [](const auto& entry) { return !entry.second.spoke; });
  // While one client has yet to speak, those that spoke are not considered: if the silent ones are
  // all within idleLimit_, the result is 0 and the newcomer is refused.
  return anySilent ? longest(false) : longest(true);
}

void SocketServer::keepPlace(int client) {
  const auto found = clients_.find(client);
  if (found != clients_.end()) found->second.kept = true;
}

void SocketServer::send(int client, const std::vector<std::string>& lines) {
  const auto found = clients_.find(client);
  if (found == clients_.end() || lines.empty()) return;
  for (const std::string& line : lines) {
    found->second.out += line;
    found->second.out += '\n';
    // unsent_ is the sum of all `out` sizes: added to here, reduced in flush() by what was written
    // and in drop() by what is thrown away. The 1 is the LF.
    unsent_ += line.size() + 1;
  }
  // flush() has returned false if it dropped the client. keepWithinTotal() may drop others, or
  // this one.
  if (flush(client)) keepWithinTotal();
}

void SocketServer::broadcast(const std::vector<std::string>& lines) {
  // The numbers are copied first because send() may erase clients from the map; it ignores a
  // number that has gone meanwhile.
  std::vector<int> numbers;
  for (const auto& client : clients_) numbers.push_back(client.first);
  for (const int number : numbers) send(number, lines);
}

std::vector<int> SocketServer::takeDeparted() {
  std::vector<int> gone;
  gone.swap(departed_);
  return gone;
}

bool SocketServer::flush(int number) {
  Client& client = clients_[number];
  while (!client.out.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error; a SIGPIPE would by default end the
    // process. A partial write goes round again until the socket is full.
    const ssize_t put = ::send(client.fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      logClientMessage(LOG_DEBUG, "client %d went away", number);
      drop(number);
      return false;
    }
    client.out.erase(0, static_cast<size_t>(put));
    unsent_ -= static_cast<size_t>(put);
  }
  // Checked after writing, so only what the socket would not take counts. `client` dangles once
  // drop() has run, so return at once.
  if (client.out.size() > kMaxPending) {
    logClientMessage(LOG_WARNING, "client %d reads nothing: dropped", number);
    drop(number);
    return false;
  }
  return true;
}

void SocketServer::keepWithinTotal() {
  if (unsent_ <= kMaxPendingTotal) return;
  std::vector<int> newestFirst;
  // Numbers grow with each connection, so the reverse order of the map is newest first, and the
  // clients connected longest are the last to go.
  for (auto c = clients_.rbegin(); c != clients_.rend(); ++c) newestFirst.push_back(c->first);
  for (const int number : newestFirst) {
    if (unsent_ <= kMaxPendingTotal) return;
    // Dropping a client with no output waiting would free nothing.
    if (clients_[number].out.empty()) continue;
    logClientMessage(LOG_WARNING, "client %d: the clients' unread output passed %zu bytes: dropped",
                     number, kMaxPendingTotal);
    drop(number);
  }
}

void SocketServer::drop(int number) {
  const auto found = clients_.find(number);
  // A second drop of the same number does nothing, so a descriptor is not closed twice, which
  // could hit a newer one with the same value.
  if (found == clients_.end()) return;
  unsent_ -= found->second.out.size();
  (void)::close(found->second.fd);
  clients_.erase(found);
  departed_.push_back(number);
}

}  // namespace hbxtq_nut
