// The values the display options tab offers for each option. The tab
// writes them as its choices and the detail manager takes a posted value
// only when it is one of them (an interval of 0 would poll without pause).
#pragma once

#include <cstddef>
#include <cstdint>

struct KestOptionChoice_S {
  uint32_t value;
  unsigned text;  // resource number of the choice's text
};

inline constexpr KestOptionChoice_S KestSecLevelOptions[] = {{0, 218}, {1, 219}};
inline constexpr KestOptionChoice_S KestBkgdFreqOptions[] = {{15000, 221}, {30000, 222}, {60000, 223}, {300000, 224}};
inline constexpr KestOptionChoice_S KestHiMouseOptions[] = {{0, 226}, {1, 227}};
// The first choice is offered only to browsers of version 5.0 or later.
inline constexpr KestOptionChoice_S KestTipDelayOptions[] = {{2, 231}, {1, 232}, {0, 229}};

// Sets option to posted when posted is one of the choices.
template <size_t N>
void KestTakeOfferedOption(const KestOptionChoice_S (&choices)[N], unsigned long posted, uint32_t& option) {
  for (const KestOptionChoice_S& c : choices) {
    if (c.value == posted) {
      option = c.value;
      return;
    }
  }
}
