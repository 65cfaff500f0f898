/*
 * Turns three kinds of controller reply into plain records: the configuration page, a channel's
 * unit list and an array's detail. The two list decoders first settle how many whole entries the
 * reply holds, then decode and range-check them one by one; the array detail needs its full fixed
 * length. Output is cleared first, and one bad entry rejects the whole page instead of being
 * skipped.
 */
#include "eng_pages.h"

#include <cstring>

#include "byte_fields.h"

namespace {

using bytes::getU16;
using bytes::getU32;

// A relative identity names at most 48 path bytes.
constexpr uint16_t kMaxRelativePath = kRelativeIdentityBytes - 2;

// The entries to read: the count at the page's start, or as many as the
// reply holds when the count names more (kPageCut: the rest lie past the
// host's read and are lost, as event records past a reply are). Damaged
// when not even the count is there.
int entriesHeld(const uint8_t* page, size_t length, size_t entriesAt, size_t entryBytes, size_t* count) {
  if (page == nullptr || length < entriesAt) return kPageDamaged;
  // Only whole entries count: a 2,048-byte configuration reply gives (2048 - 4) / 108 = 18, so a
  // page that claims 25 is cut to 18.
  const size_t held = (length - entriesAt) / entryBytes;
  *count = getU16(page, 0);
  if (*count <= held) return kPageOk;
  *count = held;
  return kPageCut;
}

bool decodeConfigEntry(const uint8_t* e, ConfigEntry& c) {
  std::memset(&c, 0, sizeof c);
  c.kind = getU16(e, 0);
  // The copy below takes 50 bytes whatever the length says; a length over 48 would name path bytes
  // outside the copy.
  if (getU16(e, 4) > kMaxRelativePath) return false;
  std::memcpy(c.identity, e + 4, sizeof c.identity);
  c.arrayKey = getU32(e, 56);
  c.unitType = e[60] & 0x7f;
  c.adapterWords[0] = getU16(e, 62);
  c.adapterWords[1] = getU16(e, 64);
  c.defaults[0] = e[71];
  c.defaults[1] = e[67];
  c.tag = e[68];
  c.channelMark = getU16(e, 70);
  c.channelWords[0] = getU16(e, 72);
  c.channelWords[1] = getU16(e, 74);
  std::memcpy(c.versionBytes, e + 76, sizeof c.versionBytes);
  c.channelByte81 = e[81];
  c.word88 = getU16(e, 88);
  c.channel = getU16(e, 90);
  // Bytes 94 and 95 are both the upper half of this word and the LUN read next, which is why the
  // target check below masks with 0xffff.
  c.word92 = getU32(e, 92);
  c.lun = getU16(e, 94);
  c.header96 = e[96];
  c.header106 = getU16(e, 106);
  // A unit names a place among 16 channels, targets and LUNs.
  if (c.kind == kEntryUnit &&
      (c.channel >= kMaxPageChannels || (c.word92 & 0xffff) >= kMaxPageTargets || c.lun >= kMaxPageLuns))
    return false;
  return true;
}

}  // namespace

int DecodeConfigurationPage(const uint8_t* page, size_t length, std::vector<ConfigEntry>& out) {
  out.clear();
  size_t count = 0;
  const int held = entriesHeld(page, length, kConfigEntriesAt, kConfigEntryBytes, &count);
  if (held == kPageDamaged) return held;
  out.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (!decodeConfigEntry(page + kConfigEntriesAt + i * kConfigEntryBytes, out[i])) {
      out.clear();
      return kPageDamaged;
    }
  }
  return held;
}

int DecodeUnitList(const uint8_t* page, size_t length, std::vector<UnitEntry>& out) {
  out.clear();
  size_t count = 0;
  const int held = entriesHeld(page, length, kUnitEntriesAt, kUnitEntryBytes, &count);
  if (held == kPageDamaged) return held;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = page + kUnitEntriesAt + i * kUnitEntryBytes;
    UnitEntry u{e[0], e[2], getU32(e, 4), getU16(e, 8), e[10], e[11], getU16(e, 12), e[20], e[21]};
    if (u.target >= kMaxPageTargets || u.lun >= kMaxPageLuns) {
      out.clear();
      return kPageDamaged;
    }
    out.push_back(u);
  }
  return held;
}

int DecodeArrayDetail(const uint8_t* page, size_t length, ArrayDetail& out) {
  out = ArrayDetail{};
  if (page == nullptr || length < kArrayDetailBytes) return kPageDamaged;
  // The field counts in twos: 8 means 4 members. The limit is (228 - 76) / 8 = 19, which keeps the
  // member loop inside the 228 bytes checked above.
  const size_t members = getU16(page, 62) / 2;
  if (members > kMaxArrayDetailMembers) return kPageDamaged;
  std::memcpy(out.name, page + 20, 32);
  out.name[32] = '\0';
  out.state = page[52];
  out.raidKind = page[53];
  out.subKind = page[54];
  out.utility = page[55];
  out.capacityMb = getU32(page, 56);
  out.stripeKb = getU16(page, 60);
  out.key = getU32(page, 64);
  out.number = page[72];
  out.percent = page[73];
  out.unit = page[74];
  for (size_t i = 0; i < members; ++i) {
    const uint8_t* m = page + kArrayMembersAt + i * kArrayMemberBytes;
    // A place out of range empties the member list only; the name, state and sizes already read
    // stay in out, so callers must go by the return value.
    if (m[0] >= kMaxPageChannels || m[1] >= kMaxPageTargets || m[2] >= kMaxPageLuns) {
      out.members.clear();
      return kPageDamaged;
    }
    out.members.push_back({m[0], m[1], m[2], m[3], m[4], m[5]});
  }
  return kPageOk;
}
