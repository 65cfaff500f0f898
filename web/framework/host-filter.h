// Matching host names and dotted addresses against filter patterns, with a
// capture of the part the pattern marks, and dotted IPv4 texts.
//
// Patterns (letters compared without regard to case):
//   addr&mask    an address and a mask, e.g. 10.1.0.0&255.255.0.0: the text
//                matches when its numbers masked equal the address's
//   \( and \)    start and complete the capture
//   [a|b|c]      alternatives, each tried with the rest of the pattern
//   *            any run of characters, shortest first
//   any other    itself
// An empty or null pattern, or "*", matches anything.
#pragma once

#include <string>

class SocketAddress_C;

class HostFilter_C {
 public:
  HostFilter_C() = default;
  ~HostFilter_C() { CleanupBuffers(); }
  HostFilter_C(const HostFilter_C&) = delete;
  HostFilter_C& operator=(const HostFilter_C&) = delete;

  // True when the whole text matches the pattern; the capture is then
  // ready for PopBuffer.
  bool Match(const char* text, const char* pattern);
  // The last completed capture, handed over (delete[] it); null when none.
  char* PopBuffer();
  void CleanupBuffers();

  // The address in dotted form into buffer (16 bytes at least); returns it.
  static char* GetHostIP(char* buffer, const SocketAddress_C& address);
  static char* GetHostIPFromAddr(char* buffer, unsigned long hostOrderAddress);

 private:
  bool Regex(const char* text, const char* pattern);
  bool star(const char* text, const char* rest, bool completesCapture);
  bool alternatives(const char* text, const char* list);
  static bool addressMatch(const char* text, const std::string& address, const std::string& mask);
  void accept(char c);
  void complete();

  char* building_ = nullptr;   // the capture being built
  char* completed_ = nullptr;  // the last completed capture
};

class HttpFilter_C : public HostFilter_C {};
class ZelpFilter_C : public HostFilter_C {};
