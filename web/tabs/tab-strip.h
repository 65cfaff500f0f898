// The look of the detail window in its two kinds: the frame images, the
// bottom of the tab strip, the close image and the tab button. The image
// drawing tool draws every file named here.
#pragma once

#include <cstdint>

#include "buttons.h"
#include "images.h"
#include "tabs.h"

struct KestDetailLook_S {
  const KestImage_C* frame[8];  // clockwise from the top left corner
  const KestImage_C* stripBottom;
  const KestImage_C* close;
  const KestButton_C* tabButton;
  const char* stripClass;  // the strip's background
};

extern const KestButton_C btnTabStd;
extern const KestButton_C btnTabSel;

// By window kind.
const KestDetailLook_S& KestDetailLook(KEST_DETAIL_WINDOW_T kind);

// Every image the two kinds name, for the image drawing tool.
inline constexpr uint32_t kKestDetailImageCount = 18;
extern const KestImage_C* const kestDetailImages[kKestDetailImageCount];
