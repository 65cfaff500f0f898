// The paths the enclosure manager reaches enclosure processors through, one
// per controller family that has enclosures.
#pragma once

#include <cstdint>

#include "enclosure_manager.h"

// The built-in path of a family, or null when its enclosures cannot be
// reached.
const EnclosurePath* EncBuiltInPath(uint8_t familyId);
