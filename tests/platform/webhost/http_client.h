// Test helpers that talk HTTP to a host on 127.0.0.1 over raw sockets, start
// the host program, and run outside tools (curl) with their output captured.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace webtest {

struct Response {
  int status = 0;            // 0: no answer could be read
  std::string head;          // status line and fields, up to the blank line
  std::string body;
  bool hasLength = false;

  // First field of that name (any letter case), "" when absent.
  std::string field(const std::string& name) const;
  // Every value of the fields of that name.
  std::vector<std::string> fields(const std::string& name) const;
};

int connectTo(unsigned short port);
bool sendAll(int fd, const std::string& bytes);
// Reads one answer: the head, then Content-Length bytes, or up to the end of
// the stream when there is no length; nothing after the head of an interim
// (1xx) answer or when noBody (the answer to HEAD). Waits at most timeoutMs
// in all. Bytes after the answer stay unread.
Response readResponse(int fd, int timeoutMs = 5000, bool noBody = false);
// True when the peer closes the connection within timeoutMs (bytes that
// still arrive are dropped).
bool closedByPeer(int fd, int timeoutMs = 5000);
// Connect, send, read one answer, close.
Response exchange(unsigned short port, const std::string& request, int timeoutMs = 5000);
// Bytes sent on a loopback TCP connection that its peer process has not
// read yet (the receive queue of the peer's socket, from /proc/net/tcp);
// -1 when the peer's end is not found.
long unreadByPeer(int fd);

// A started program with its stdout and stderr captured to files.
struct Process {
  pid_t pid = -1;
  unsigned short port = 0;  // from its "listening on 127.0.0.1:PORT" line
  std::string stderrPath;
};
// Starts the host program with the arguments and waits for its listening
// line; pid -1 when it did not start within a few seconds.
Process startHost(const std::vector<std::string>& argv, const std::string& stderrPath);
// SIGTERM, then the exit status (or -1 when it had to be killed).
int stopProcess(Process& p, int timeoutMs = 10000);
// Resident memory of a process in KiB (from /proc).
long residentKiB(pid_t pid);

// Runs a program to its end; its standard output, and its exit status in
// *status.
std::string runCommand(const std::vector<std::string>& argv, int* status = nullptr);

}  // namespace webtest
