// Pages from an enclosure processor: the decoders take a configuration page
// and two status pages as they come, and the library identifies and polls a
// processor that answers every command with the next bytes of the input.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "safte_library.h"
#include "safte_pages.h"

namespace {

struct Feed {
  const uint8_t* data;
  size_t size;
  size_t at;
  bool processor;  // INQUIRY answers a SAF-TE processor, so the pages come from the input
};
Feed gFeed;

void processorInquiry(uint8_t* out, uint32_t length) {
  uint8_t q[54] = {3, 0, 2, 2};
  std::memcpy(q + 44, "SAF-TE1.00", 10);
  std::memset(out, 0, length);
  std::memcpy(out, q, length < sizeof q ? length : sizeof q);
}

void ignore(const SafteChange&, void*) {}

// Each command is answered with as many input bytes as it asks for; once
// the input runs out the processor stops answering.
uint32_t answerFromInput(EnclosureDevice*, SafteScsiRequest* r) {
  if (gFeed.processor && r->cdb[0] == 0x12 && r->data != nullptr) {
    processorInquiry(r->data, r->dataLength);
    return 0;
  }
  if (gFeed.at >= gFeed.size) return 1;
  const size_t n = r->dataLength < gFeed.size - gFeed.at ? r->dataLength : gFeed.size - gFeed.at;
  if (r->direction == kSafteRead && r->data != nullptr) {
    std::memset(r->data, 0, r->dataLength);
    std::memcpy(r->data, gFeed.data + gFeed.at, n);
  }
  gFeed.at += n != 0 ? n : 1;
  return 0;
}

void decoders(const uint8_t* data, size_t size) {
  const uint32_t configLength = data[0];
  if (size < 1 + static_cast<size_t>(configLength)) return;
  SafteLayout l;
  if (SafteDecodeConfiguration(data + 1, configLength, &l) != 0) return;
  const uint8_t* pages = data + 1 + configLength;
  const size_t left = size - 1 - configLength;
  if (left < 2 * static_cast<size_t>(l.pageBytes)) return;
  const uint8_t* before = pages;
  const uint8_t* after = pages + l.pageBytes;
  if (SafteCheckStatusPage(l, before, l.pageBytes) != 0 || SafteCheckStatusPage(l, after, l.pageBytes) != 0) return;
  SafteCompareStatus(l, before, after, ignore, nullptr);
  SafteElementFault(l, after);
  SafteSlotOfId(l, after, data[0]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  decoders(data, size);
  gFeed = Feed{data, size, 1, (data[0] & 1) != 0};
  EnclosureDevice device;
  device.send = answerFromInput;
  SafteCall identify;
  identify.device = &device;
  if (SafteExecuteLibraryCommand(&identify, 18) == 0) {
    SafteCall poll;
    poll.device = &device;
    SafteExecuteLibraryCommand(&poll, 13);
    SafteExecuteLibraryCommand(&poll, 13);
  }
  SafteExecuteLibraryCommand(&identify, 21);
  return 0;
}
