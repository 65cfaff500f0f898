// The images the web root is drawn with: every push button's caption stays
// readable on both faces of its style, and the pieces of a disk's bar are
// told apart.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "buttons.h"
#include "images.h"
#include "tab-strip.h"
#include "image_looks.h"
#include "image_names.h"

namespace {

// The contrast ratio of two colours (0xRRGGBB), from their relative
// luminances in the sRGB space: 1 (none) to 21 (black on white).
double luminance(uint32_t rgb) {
  auto channel = [](uint32_t c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel((rgb >> 16) & 0xff) + 0.7152 * channel((rgb >> 8) & 0xff) + 0.0722 * channel(rgb & 0xff);
}
double contrast(uint32_t a, uint32_t b) {
  const double la = luminance(a) + 0.05, lb = luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

TEST(KestImages, EveryButtonCaptionIsReadableOnBothFacesOfItsStyle) {
  EXPECT_NEAR(contrast(0x000000, 0xffffff), 21.0, 1e-9);
  const std::vector<kestimages::ImageFile> files = kestimages::AllImageFiles({});
  // The buttons of the pages and the tabs of both detail windows.
  std::vector<const KestButton_C*> buttons(std::begin(kestButtonTable), std::end(kestButtonTable));
  buttons.push_back(&btnTabStd);
  buttons.push_back(&btnTabSel);
  for (const KestButton_C* button : buttons) {
    for (uint32_t k = 0; k < KestButton_C::kParts; ++k) {
      const std::string name = button->Image(KestButton_C::Part(k)).FileName_P();
      SCOPED_TRACE(name);
      const kestimages::ImageFile* file = nullptr;
      for (const kestimages::ImageFile& f : files) file = f.path == name ? &f : file;
      ASSERT_NE(file, nullptr) << "not drawn";
      const kestimages::Look look = kestimages::LookOf(*file);
      EXPECT_FALSE(look.transparent);
      EXPECT_EQ(look.alpha, 255);
      EXPECT_GE(contrast(look.colour, button->TextColour()), 4.5);
      // The middle lies under the caption: edged only above and below,
      // where the caption never reaches.
      if (name.find("-mid") != std::string::npos) {
        EXPECT_EQ(look.edges & (kestimages::kEdgeLeft | kestimages::kEdgeRight), 0);
      }
      EXPECT_GE(button->ExtraHeight() / 2, 1u) << "the caption clears the top edge";
    }
  }
}

// The selected tab of a detail window is told from the others, though
// both faces are alike (only one face colour carries the caption): the
// selected face has a band across its top, the resting one none, and the
// band keeps to the rows the tab adds above its text row.
TEST(KestImages, TheSelectedTabIsToldByABandAboveItsCaption) {
  const std::vector<kestimages::ImageFile> files = kestimages::AllImageFiles({});
  for (const KestButton_C* tab : {&btnTabStd, &btnTabSel}) {
    for (uint32_t k = 0; k < KestButton_C::kParts; ++k) {
      const std::string name = tab->Image(KestButton_C::Part(k)).FileName_P();
      SCOPED_TRACE(name);
      for (const kestimages::ImageFile& f : files) {
        if (f.path != name) continue;
        const kestimages::Look look = kestimages::LookOf(f);
        if (k < KestButton_C::kOnLeft) {
          EXPECT_EQ(look.bandRows, 0);
        } else {
          EXPECT_GT(look.bandRows, 0);
          EXPECT_LE(look.bandRows, tab->ExtraHeight());
          EXPECT_GE(contrast(look.band, look.colour), 3.0) << "the band stands out from the face";
        }
      }
    }
  }
}

// The look of the file an image of the pages names.
kestimages::Look lookOfImage(const std::vector<kestimages::ImageFile>& files, const KestImage_C& image) {
  for (const kestimages::ImageFile& f : files) {
    if (f.path == image.FileName_P()) return kestimages::LookOf(f);
  }
  ADD_FAILURE() << image.FileName_P() << " not drawn";
  return kestimages::Look{};
}

// Free space, array members, reserved areas, pieces a failure touches and
// deleted pieces each have a colour of their own in a disk's bar, each
// standing out from the others at 3:1 at least where a free piece meets a
// used one, and none of them clear.
TEST(KestImages, ThePiecesOfADisksBarAreToldApart) {
  const std::vector<kestimages::ImageFile> files = kestimages::AllImageFiles({});
  const KestImage_C* lefts[] = {&imgCylAvailableLeft, &imgCylNotAvailableLeft, &imgCylReservedLeft,
                                &imgCylImpactedLeft, &imgCylDeletedLeft};
  for (size_t a = 0; a < std::size(lefts); ++a) {
    SCOPED_TRACE(lefts[a]->FileName_P());
    const kestimages::Look look = lookOfImage(files, *lefts[a]);
    EXPECT_FALSE(look.transparent);
    for (size_t b = 0; b < a; ++b) EXPECT_NE(look.colour, lookOfImage(files, *lefts[b]).colour) << lefts[b]->FileName_P();
  }
  const uint32_t free = lookOfImage(files, imgCylAvailableLeft).colour;
  for (const KestImage_C* used : {&imgCylNotAvailableLeft, &imgCylImpactedLeft, &imgCylDeletedLeft}) {
    EXPECT_GE(contrast(free, lookOfImage(files, *used).colour), 3.0) << used->FileName_P();
  }
  // Each piece's right cap is its left part's colour.
  EXPECT_EQ(lookOfImage(files, imgCylAvailableRight).colour, free);
  EXPECT_EQ(lookOfImage(files, imgCylNotAvailableRight).colour, lookOfImage(files, imgCylNotAvailableLeft).colour);
}

// The tooltip's point, drawn at every size an image row may give it, stays
// inside its picture (the sanitizer runs watch the writes).
TEST(KestImages, APointerOfAnySizeIsDrawnInsideItsPicture) {
  for (uint32_t width = 1; width <= 12; ++width) {
    for (uint32_t height = 1; height <= 12; ++height) {
      kestimages::Look look;
      look.width = width;
      look.height = height;
      look.pointer = true;
      EXPECT_FALSE(kestimages::EncodeGif(look).empty()) << width << " x " << height;
    }
  }
}

}  // namespace
