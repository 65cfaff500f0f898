// Stand-ins for the enclosure manager: no enclosure exists.
#include "family_services.h"

namespace {
// Request not supported in this form.
constexpr uint32_t kNotSupported = 0x40017;
}  // namespace

void StartEnclosureManager() {}
void StopEnclosureManager() {}
uint32_t EncPassThroughRequest(uint8_t*) { return kNotSupported; }
