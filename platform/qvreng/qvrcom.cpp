// qvrcom: sends one command to the running engine and prints the engine's
// status and the reply's data bytes in hex. It never starts an engine.
//   qvrcom COMMAND [TAG [HEX-REQUEST]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "qvr_connection.h"
#include "qvr_engine_io.h"

namespace {

// Two digits make one byte, so an odd length fails before anything is stored. strtoul has to
// consume the whole pair, which rejects "0g" because it stops at the g. Bytes stored before a bad
// pair stay in the buffer.
bool parseHex(const std::string& text, QvrTransferBuffer& out) {
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    char* end = nullptr;
    std::string pair = text.substr(i, 2);
    unsigned long byte = std::strtoul(pair.c_str(), &end, 16);
    if (end == nullptr || *end != '\0' || !out.Put(static_cast<uint8_t>(byte))) return false;
  }
  return true;
}

}  // namespace

// Exits with 2 for a bad command line or request, 1 when no engine answers or the status is not
// zero, and 0 otherwise.
int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: qvrcom COMMAND [TAG [HEX-REQUEST]]\n");
    return 2;
  }
  // Base 0 accepts decimal, 0x hex and octal with a leading zero: 0x10 is 16 and 010 is 8.
  uint32_t command = static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 0));
  uint32_t tag = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 0)) : 0;
  uint32_t connected = QvrEngineConnectRunning();
  if (connected != 0) {
    std::fprintf(stderr, "qvrcom: no engine answers (0x%08x)\n", connected);
    return 1;
  }
  QVR_EngineIO_C& engine = QvrEngine();
  QvrTransferBuffer& request = engine.request();
  if (argc > 3 && !parseHex(argv[3], request)) {
    std::fprintf(stderr, "qvrcom: the request is pairs of hex digits that fit %u bytes\n", request.allocated());
    return 2;
  }
  uint32_t status = engine.Send(command, tag);
  std::printf("status 0x%08x\n", status);
  const QvrTransferBuffer& reply = engine.reply();
  for (uint32_t i = 0; i < reply.writeIndex(); ++i) {
    // A line ends after sixteen bytes or at the last one, so 18 bytes print as 16 and 2.
    std::printf("%02x%s", reply.data()[i], (i % 16 == 15 || i + 1 == reply.writeIndex()) ? "\n" : " ");
  }
  QvrEngineDisconnect();
  return status == 0 ? 0 : 1;
}
