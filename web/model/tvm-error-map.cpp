#include "tvm-error-map.h"

#include <cstdio>

#include "debug-stream.h"
#include "kest-debug.h"
#include "language.h"
#include "language_db.h"
#include "stream-properties.h"
#include "vstream.h"

namespace {

// Groups of statuses with one base: the status's low 16 bits (N) listed
// give the text base + N.
struct StatusGroup {
  uint32_t high;      // the status without its low 16 bits
  unsigned int base;  // resource of N = 0
  uint8_t numbers[60];
  uint8_t count;
};

const StatusGroup kGroups[] = {
    {0x40000, 1000, {1, 2, 3, 4, 6, 7, 8, 9, 11, 12, 13, 14, 16, 18, 20, 21, 22, 23, 25, 26}, 20},
    {0xa0000, 1026, {1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14, 15, 16}, 13},
    {0xc0000, 1042, {1,  2,  3,  4,  5,  7,  8,  9,  10, 12, 13, 14, 15, 17, 19, 21, 22, 23, 24,
                     26, 27, 28, 29, 31, 32, 33, 34, 36, 37, 38, 39, 41, 42, 43, 44, 46, 47, 48,
                     49, 51, 52, 53, 54, 56, 58, 60, 61, 62, 63, 65, 66, 67, 68, 70, 71, 72},
     56},
    {0x80000, 1114, {1, 3, 4, 5, 6}, 5},
    {0x90000, 1120, {1, 2, 4, 6, 7, 8}, 6},
};

// The statuses of their own.
struct StatusText {
  uint32_t status;
  unsigned int resource;
};

const StatusText kSingles[] = {
    {0x70001, 1129},     {0xe0001, 1130}, {0xe0003, 1132}, {0xff001, 1133}, {0xff004, 1134},
    {0xff005, 1135},     {0xff007, 1137}, {0xff00a, 1138}, {0xff00b, 1139}, {0xff00c, 1140},
    {0xff040, 1141},     {0xff00e, 1143}, {0xff00f, 1144}, {0xff010, 1145}, {0xff011, 1146},
    {0xff013, 1148},     {0x1, 1149},     {0x10001003, 1150}, {0x20001, 1151}, {0x20006, 1152},
    {0x20008, 1153},     {0x3000c, 1154},
};

}  // namespace

unsigned int KestTVMErrorMap_C::ResourceOf(uint32_t status) {
  for (const StatusGroup& g : kGroups) {
    if ((status & 0xffff0000u) != g.high) continue;
    const uint32_t n = status & 0xffffu;
    for (uint8_t i = 0; i < g.count; ++i) {
      if (g.numbers[i] == n) return g.base + n;
    }
  }
  for (const StatusText& s : kSingles) {
    if (s.status == status) return s.resource;
  }
  return kGeneralText;
}

ResourceID_C KestTVMErrorMap_C::Lookup() const {
  char line[64];
  std::snprintf(line, sizeof line, ", errorCode %x", status_);
  odebug << "KestTVMErrorMap_C::lookup(errorCode)" << line << std::endl;
  return ResourceID_C(ResourceOf(status_));
}

KestTVMErrorMap_C& KestTVMErrorMap_C::operator=(unsigned long status) {
  status_ = static_cast<uint32_t>(status);
  if (status_ != 0) {
    char number[16];
    std::snprintf(number, sizeof number, "%08x", status_);
    const char* text = "";
    try {
      text = LanguageDB_C::GetGlobalResource(Language_C("en", "us"), ResourceID_C(ResourceOf(status_))).c_str();
    } catch (const ResourceError&) {
      // No text database loaded: the number alone is still worth the line.
    }
    odebug << "Received Torvane Error Code = 0x" << number << " (" << text << ")" << std::endl;
  }
  return *this;
}

VStream_C& operator<<(VStream_C& s, const KestTVMErrorMap_C& map) {
  const uint32_t status = static_cast<uint32_t>(static_cast<unsigned long>(map));
  if (status == 0) return s;
  const ResourceID_C id = map.Lookup();
  s << id;
  if (static_cast<unsigned int>(id) == KestTVMErrorMap_C::kGeneralText) {
    char number[16];
    std::snprintf(number, sizeof number, "%08x", status);
    s << " (0x" << number << ")" << VStream_NS::base10 << VStream_NS::numprecision(0);
  }
  return s;
}
