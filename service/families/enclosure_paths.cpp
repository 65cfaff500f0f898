#include "enclosure_paths.h"

const EnclosurePath* EncBuiltInPath(uint8_t) { return nullptr; }
