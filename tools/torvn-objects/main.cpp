// torvn-objects: lists what a running torvn publishes, through its local
// IPC: every physical and logical object with its type, handle and the
// fields that name it, then the relations. For the demo and for looking at
// a service by hand; it changes nothing.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "ipc_client.h"
#include "ipc_operations.h"

namespace {

constexpr uint32_t kLevel = 2;  // enough for every query, not for changes
constexpr uint32_t kAnyStamp = 0xffffffff;

const char* typeName(uint16_t type) {
  static const char* const kNames[] = {"",       "system", "adapter", "channel", "device", "logical device", "array",
                                       "member", "spare pool", "array group", "spare", "enclosure", "partitioned array"};
  return type < sizeof kNames / sizeof kNames[0] ? kNames[type] : "?";
}

std::string textAt(const uint8_t* r, size_t at, size_t size) {
  std::string t(reinterpret_cast<const char*>(r + at), strnlen(reinterpret_cast<const char*>(r + at), size));
  while (!t.empty() && t.back() == ' ') t.pop_back();
  return t;
}

// What names an object of each type in its record.
std::string describe(const uint8_t* r) {
  const uint16_t type = bytes::getU16(r, 0);
  char line[160] = "";
  switch (type) {
    case 1: std::snprintf(line, sizeof line, "host %s", textAt(r, 10, 65).c_str()); break;
    case 2: std::snprintf(line, sizeof line, "%s %s, %u channels", textAt(r, 17, 16).c_str(), textAt(r, 132, 20).c_str(), r[106]); break;
    case 3: std::snprintf(line, sizeof line, "channel %u", r[44]); break;
    case 4:
      std::snprintf(line, sizeof line, "channel %u target %u LUN %u, %u MB, %s %s", r[48], bytes::getU16(r, 23),
                    bytes::getU16(r, 25), bytes::getU32(r, 30), textAt(r, 49, 8).c_str(), textAt(r, 58, 16).c_str());
      break;
    case 6:
      std::snprintf(line, sizeof line, "\"%s\" number %u, RAID code %u, %u members, %u MB", textAt(r, 10, 32).c_str(),
                    bytes::getU32(r, 98), bytes::getU32(r, 55), bytes::getU32(r, 47), bytes::getU32(r, 78));
      break;
    case 7: case 10: case 5: std::snprintf(line, sizeof line, "on device %u", bytes::getU32(r, 10)); break;
    case 8: case 9: std::snprintf(line, sizeof line, "%s", textAt(r, 10, 32).c_str()); break;
    case 12: std::snprintf(line, sizeof line, "\"%s\", %u partitions", textAt(r, 10, 32).c_str(), bytes::getU32(r, 47)); break;
    case 11:
      std::snprintf(line, sizeof line, "channel %u target %u, %s %s: %u fans, %u supplies, %u slots, %u sensors, state %u",
                    bytes::getU32(r, 30), r[34], textAt(r, 49, 8).c_str(), textAt(r, 58, 16).c_str(), r[165], r[166],
                    r[167], r[169], bytes::getU32(r, 14));
      break;
    default: break;
  }
  return line;
}

void objects(const char* side, uint32_t (*next)(uint32_t, uint32_t*, uint8_t*)) {
  std::printf("%s objects:\n", side);
  uint32_t cursor = 0;
  for (;;) {
    uint8_t r[kComponentRecordSize] = {};
    bytes::putU32(r, 6, kAnyStamp);
    if (next(kLevel, &cursor, r) != 0) break;
    std::printf("  %5u %-17s %s\n", cursor, typeName(bytes::getU16(r, 0)), describe(r).c_str());
  }
}

void relations(const char* side, uint32_t (*next)(uint32_t, uint32_t*, IpcRelationReply*)) {
  std::printf("%s relations:", side);
  uint32_t cursor = 0;
  IpcRelationReply reply{kAnyStamp, 0, 0};
  while (next(kLevel, &cursor, &reply) == 0) {
    std::printf(" %u>%u", reply.from, reply.to);
    reply.stamp = kAnyStamp;
  }
  std::printf("\n");
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::printf("usage: torvn-objects\n  lists the objects and relations a running torvn publishes\n");
    return 2;
  }
  if (IpcClientConnect(nullptr, nullptr) != 0) {
    std::fprintf(stderr, "torvn-objects: no service answers\n");
    return 1;
  }
  objects("physical", IpcGetNextPhysicalComponent);
  objects("logical", IpcGetNextLogicalComponent);
  relations("physical", IpcGetNextPhysicalConnection);
  relations("logical", IpcGetNextLogicalConnection);
  relations("physical-logical", IpcGetNextPhysLogConnection);
  IpcClientDisconnect();
  return 0;
}
