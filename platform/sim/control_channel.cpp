#include "control_channel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "machine.h"
#include "system_paths.h"

namespace sim {
ControlChannel::ControlChannel(Machine& machine)
    : systemPath_(kControlPath),
      handler_([&machine](const std::string& line, std::string& reply) { return machine.command(line, reply); }) {}

ControlChannel::~ControlChannel() {
  stopThread();
  if (listener_ >= 0) {
    ::close(listener_);
    ::unlink(path_.c_str());
  }
  for (int fd : stopPipe_) {
    if (fd >= 0) ::close(fd);
  }
}

bool ControlChannel::start(std::string& error) {
  path_ = syspath::resolve(systemPath_);
  sockaddr_un address;
  if (!socketAddress(path_, address)) {
    error = "control channel path too long: " + path_;
    return false;
  }
  // Only a stale socket is replaced; anything else at the path stays.
  struct stat st {};
  if (::lstat(path_.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "something other than a socket is at " + path_;
      return false;
    }
    ::unlink(path_.c_str());
  }
  if (::pipe2(stopPipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path_.c_str(), 0600) != 0 || ::listen(listener_, 4) != 0) {
    error = "control channel " + path_ + ": " + std::strerror(errno);
    return false;
  }
  startThread();
  return true;
}

void ControlChannel::pause() {
  stopThread();
  // The stop byte is read back, so that a thread started later serves.
  char stop;
  while (::read(stopPipe_[0], &stop, 1) == 1) {
  }
}

void ControlChannel::resume() {
  if (listener_ >= 0 && !thread_) startThread();
}

void ControlChannel::startThread() {
  startedBy_ = ::getpid();
  thread_ = std::make_unique<std::thread>([this] { serve(); });
}

void ControlChannel::stopThread() {
  if (!thread_) return;
  if (startedBy_ == ::getpid()) {
    char stop = 'q';
    (void)!::write(stopPipe_[1], &stop, 1);
    thread_->join();
    thread_.reset();
  } else {
    (void)thread_.release();  // another process's thread: nothing here to end
  }
}

void ControlChannel::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    serveClient(client);
    ::close(client);
  }
}

void ControlChannel::serveClient(int client) {
  std::string pending;
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    char buffer[512];
    ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    pending.append(buffer, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      std::string reply;
      bool ok = handler_(line, reply);
      if (!reply.empty() && reply.back() != '\n' && ok) reply += "\n";
      reply = ok ? reply + "ok\n" : "error: " + reply + "\n";
      if (!writeAll(client, reply)) return;
    }
    if (pending.size() > kMaxCommandBytes) {
      writeAll(client, "error: command longer than " + std::to_string(kMaxCommandBytes) + " bytes\n");
      return;
    }
  }
}

}  // namespace sim
