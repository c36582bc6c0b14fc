/*
 * Serves local clients from the caller's poll loop: addPollFds offers the listener and the
 * clients, and handle acts on what poll() reported. Input gathers per client until a newline
 * completes a line for onLine; output gathers until the socket takes it. Two maps, by descriptor
 * and by client number, gain an entry together on accept and lose it together in drop. A send can
 * drop a client, even from within onLine, so handle looks the client up again after each line.
 */
#include "socket_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "log.h"

namespace hbxtq_nut {

namespace {

// Longest line accepted from a client; NUT's own limit is far below it.
constexpr size_t kMaxLine = 64 * 1024;

bool fillAddress(const std::string& path, sockaddr_un* address) {
  std::memset(address, 0, sizeof *address);
  address->sun_family = AF_UNIX;
  // The terminator must fit too: with the 108 bytes Linux gives sun_path, a path of 107 characters
  // passes and one of 108 is refused.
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
  // The probe comes before the unlink, which would take the file away from a driver that still
  // answers.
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
  const bool bound = bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  const int bindErrno = errno;
  (void)umask(old);
  if (!bound || ::listen(listenFd_, 16) != 0 || chmod(path.c_str(), 0660) != 0) {
    *error = "cannot listen at " + path + ": " + std::strerror(bound ? errno : bindErrno);
    (void)::close(listenFd_);
    listenFd_ = -1;
    return false;
  }
  path_ = path;
  return true;
}

void SocketServer::close() {
  while (!clients_.empty()) drop(clients_.begin()->first);
  // listenFd_ stays set only after listen succeeded, so a server that was refused does not remove
  // another driver's socket file, and a second close does nothing.
  if (listenFd_ >= 0) {
    (void)::close(listenFd_);
    listenFd_ = -1;
    if (unlink(path_.c_str()) != 0) {
      logMessage(LOG_WARNING, "cannot remove %s: %s", path_.c_str(), std::strerror(errno));
    }
  }
}

void SocketServer::addPollFds(std::vector<pollfd>* fds) const {
  fds->push_back(pollfd{listenFd_, POLLIN, 0});
  for (const auto& client : clients_) {
    // A socket with room to write is ready at once, so asking for POLLOUT with nothing to send
    // would keep poll() from waiting.
    const short events = client.second.out.empty() ? POLLIN : (POLLIN | POLLOUT);
    fds->push_back(pollfd{client.first, events, 0});
  }
}

void SocketServer::handle(const std::vector<pollfd>& fds, size_t first,
                          const std::function<void(int, const std::string&)>& onLine) {
  for (size_t i = first; i < fds.size(); ++i) {
    const pollfd& p = fds[i];
    if (p.revents == 0) continue;
    if (p.fd == listenFd_) {
      const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        Client& client = clients_[fd];
        client.number = nextNumber_++;
        descriptors_[client.number] = fd;
        logMessage(LOG_DEBUG, "client %d connected", client.number);
      }
      continue;
    }
    if (clients_.count(p.fd) == 0) continue;
    if (p.revents & POLLOUT) flush(p.fd);
    if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    // One read a pass: what is left keeps the descriptor readable, so the next poll() reports it
    // again and the other clients get their turn.
    const ssize_t got = read(p.fd, buffer, sizeof buffer);
    if (got <= 0) {
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      logMessage(LOG_DEBUG, "client %d went away", clients_[p.fd].number);
      drop(p.fd);
      continue;
    }
    clients_[p.fd].in.append(buffer, static_cast<size_t>(got));
    size_t end;
    while (clients_.count(p.fd) != 0 && (end = clients_[p.fd].in.find('\n')) != std::string::npos) {
      const std::string line = clients_[p.fd].in.substr(0, end);
      // The line leaves the buffer before onLine runs, since a send from there may drop the client
      // and its buffer.
      clients_[p.fd].in.erase(0, end + 1);
      onLine(clients_[p.fd].number, line);
    }
    // What is left here has no newline yet: 65,536 bytes may stay, one more drops the client.
    if (clients_.count(p.fd) != 0 && clients_[p.fd].in.size() > kMaxLine) {
      logMessage(LOG_WARNING, "client %d sent a line of more than %zu bytes: dropped",
                 clients_[p.fd].number, kMaxLine);
      drop(p.fd);
    }
  }
}

void SocketServer::send(int client, const std::vector<std::string>& lines) {
  const auto found = descriptors_.find(client);
  if (found == descriptors_.end() || lines.empty()) return;
  const int fd = found->second;
  for (const std::string& line : lines) clients_[fd].out += line + "\n";
  flush(fd);
}

void SocketServer::broadcast(const std::vector<std::string>& lines) {
  // The numbers are copied first, because send may drop a client and erase from descriptors_
  // during the walk.
  std::vector<int> numbers;
  for (const auto& client : descriptors_) numbers.push_back(client.first);
  for (const int number : numbers) send(number, lines);
}

void SocketServer::flush(int fd) {
  Client& client = clients_[fd];
  while (!client.out.empty()) {
    const ssize_t put = ::send(fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
    if (put < 0) {
      if (errno == EAGAIN || errno == EINTR) break;
      // drop erases the entry that client refers to, so nothing here may use it afterwards.
      drop(fd);
      return;
    }
    client.out.erase(0, static_cast<size_t>(put));
  }
  if (client.out.size() > kMaxPending) {
    logMessage(LOG_WARNING, "client %d reads nothing: dropped", client.number);
    drop(fd);
  }
}

void SocketServer::drop(int fd) {
  const auto found = clients_.find(fd);
  if (found == clients_.end()) return;
  descriptors_.erase(found->second.number);
  clients_.erase(found);
  (void)::close(fd);
}

}  // namespace hbxtq_nut
