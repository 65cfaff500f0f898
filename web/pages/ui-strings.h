// The English interface texts as constants, and their table in order.
#pragma once

#include <cstdint>

#include "stream-properties.h"

#define KEST_UI_STRING(NAME, TEXT) inline constexpr KestString_C NAME{TEXT};
#include "ui-string-list.h"
#undef KEST_UI_STRING

inline constexpr const KestString_C* kestUiStringTable[] = {
#define KEST_UI_STRING(NAME, TEXT) &NAME,
#include "ui-string-list.h"
#undef KEST_UI_STRING
};
inline constexpr uint32_t kKestUiStringCount = 149;
static_assert(sizeof kestUiStringTable / sizeof kestUiStringTable[0] == kKestUiStringCount, "one entry per text");
