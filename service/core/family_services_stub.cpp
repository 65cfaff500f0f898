// Stand-ins for the family back-ends and the enclosure manager: no family
// is busy, no enclosure exists.
#include "family_services.h"

namespace {
// Request not supported in this form.
constexpr uint32_t kNotSupported = 0x40017;
}  // namespace

uint8_t CountBusyFamilies() { return 0; }
void ReleaseEnginePendingBuffer() {}
void StartEnclosureManager() {}
void StopEnclosureManager() {}
uint32_t EncPassThroughRequest(uint8_t*) { return kNotSupported; }
