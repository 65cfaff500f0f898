// zelp-login: logs in to a running zelpd and prints the access it granted.
//   zelp-login [-p PORT] USER      (the password is the first line of
//                                   standard input)
// Port 0 or none is the port the local daemon published. Exit status 0 when
// the log-in was accepted, 1 when it was refused, 2 when the daemon cannot
// be reached. For the demo's check and for trying a user by hand.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "zelp_socket.h"

int main(int argc, char** argv) {
  uint16_t port = 0;
  int at = 1;
  if (argc > 2 && std::strcmp(argv[1], "-p") == 0) {
    port = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 10));
    at = 3;
  }
  if (argc != at + 1) {
    std::fprintf(stderr, "usage: zelp-login [-p PORT] USER   (password on standard input)\n");
    return 2;
  }
  std::string password;
  std::getline(std::cin, password);
  std::unique_ptr<ZELPTcpSocket_C> socket(ZELPTcpSocket_C::Alloc());
  try {
    if (!socket->Connect(nullptr, port, argv[at], password.c_str(), nullptr, "zelp-login")) {
      std::printf("refused\n");
      return 1;
    }
    std::printf("%s\n", socket->IsFull() ? "full access" : socket->IsGuest() ? "guest access" : "no access");
    socket->Close();
  } catch (const SocketException_C& e) {
    std::fprintf(stderr, "zelp-login: %s\n", e.Reason_P());
    return 2;
  }
  return 0;
}
