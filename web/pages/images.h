// The images the pages draw from the web root's "images/" folder: the image
// descriptor with the element it writes, the table of named images every page
// writer uses, and the class attributes the pages put on their elements.
#pragma once

#include <cstdint>

#include "markup.h"

// Describes images and class attributes as compile-time constants that page writers stream into
// their markup. A KestImage_C holds only a file name and a size, and its output operator turns
// these into an img element, taking the page name from the stream's properties at the moment of
// writing. The constants therefore carry no state of a request and can be shared by all pages.
// Tables of pointers list the named images, the tooltip images and the class attributes, so that
// code can walk them; static_asserts tie the first and last of these to fixed counts.
class VStream_C;

// A small value type without ownership or a destructor, which lets the named images be inline
// constexpr: each is one object for the whole program, with the same address in every source file
// that includes it.
class KestImage_C {
 public:
  // Leaves the name null and both sizes 0, so writing such an image gives just <img
  // border='0px'/>.
  constexpr KestImage_C() = default;
  // The sizes are cut to 32 bits. Where unsigned long has 64 bits, 4294967296 becomes 0 and the
  // attribute is then left out. The 32-byte text buffer in putSize relies on this width.
  constexpr KestImage_C(const char* fileName, unsigned long width, unsigned long height)
      : fileName_(fileName), width_(uint32_t(width)), height_(uint32_t(height)) {}

  // With the page name "app", "tooltip1.gif" is written as src='app/images/tooltip1.gif'; with an
  // empty page name or no page properties it is src='images/tooltip1.gif'.
  constexpr const char* FileName_P() const { return fileName_; }  // inside "images/"; null: no source
  // A width of 11 is written as width='11px'. Zero means "not stated" here, so an image cannot ask
  // for a width of 0 pixels.
  constexpr uint32_t Width() const { return width_; }             // pixels; 0: not written
  constexpr uint32_t Height() const { return height_; }           // pixels; 0: not written

 private:
  // Only the pointer is kept, so the text must outlive the image; the string literals used below
  // last as long as the program.
  const char* fileName_ = nullptr;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// One "img" element with border 0, the size when set and the source below the
// page name; the element stays open to attributes written after it.
VStream_C& operator<<(VStream_C& s, const KestImage_C& image);

// The named images.
#define KEST_IMAGE(NAME, FILE, WIDTH, HEIGHT) inline constexpr KestImage_C NAME{FILE, WIDTH, HEIGHT};
#include "image-list.h"
#undef KEST_IMAGE

// Every named image once, in table order.
inline constexpr const KestImage_C* kestImageTable[] = {
#define KEST_IMAGE(NAME, FILE, WIDTH, HEIGHT) &NAME,
#include "image-list.h"
#undef KEST_IMAGE
};
// Must be changed together with image-list.h. That list is included twice, once to define the
// images and once to take their addresses, so it must not carry an include guard: the second pass
// would find nothing.
inline constexpr uint32_t kKestImageCount = 194;
// Dividing the table's bytes by those of one pointer gives its entries. One more row in the list
// makes that 195, and the build stops until the constant follows.
static_assert(sizeof kestImageTable / sizeof kestImageTable[0] == kKestImageCount, "one entry per named image");

// The frame and bubble images of the tooltips.
inline constexpr KestImage_C imgToolTip1{"tooltip1.gif", 11, 8};
// Width 0 leaves that side open: only height='8px' is written, and the width comes from an
// attribute added by the page writer or from the browser.
inline constexpr KestImage_C imgToolTip2{"tooltip2.gif", 0, 8};
inline constexpr KestImage_C imgToolTip3{"tooltip3.gif", 8, 8};
// Here the height is the open side; only width='8px' is written.
inline constexpr KestImage_C imgToolTip4{"tooltip4.gif", 8, 0};
inline constexpr KestImage_C imgToolTip5{"tooltip5.gif", 8, 8};
inline constexpr KestImage_C imgToolTip6{"tooltip6.gif", 0, 8};
inline constexpr KestImage_C imgToolTip7{"tooltip7.gif", 11, 8};
inline constexpr KestImage_C imgToolTip8{"tooltip8.gif", 11, 0};
inline constexpr KestImage_C imgToolTip9{"tooltip9.gif", 0, 5};
// KestToolTip_C ends its bubble with this image unless the page's tooltip style is gray, when it
// takes imgToolTipBubbleGray.
inline constexpr KestImage_C imgToolTipBubbleStd{"tooltip-bubble.gif", 11, 10};
inline constexpr KestImage_C imgToolTipBubble2{"tooltip-bubble2.gif", 11, 10};
inline constexpr KestImage_C imgToolTipBubbleGray{"tooltip-bubble-gray.gif", 11, 10};
// These images are defined outside image-list.h and are not part of kKestImageCount, so a new one
// has to be entered here by hand.
inline constexpr const KestImage_C* kestToolTipImages[] = {
    &imgToolTip1, &imgToolTip2, &imgToolTip3, &imgToolTip4, &imgToolTip5, &imgToolTip6,
    &imgToolTip7, &imgToolTip8, &imgToolTip9, &imgToolTipBubbleStd, &imgToolTipBubble2, &imgToolTipBubbleGray,
};

// Class attributes: each writes class="name" into the element before it.
inline constexpr MarkupStringAttribute_MC absClass{"class", "absS"};            // shown, absolutely placed
// KestIconBkgd_MC::ToStream spells this class name out in its own markup; a rename has to reach
// both places.
inline constexpr MarkupStringAttribute_MC absOffClass{"class", "absOffS"};      // hidden block
inline constexpr MarkupStringAttribute_MC absClickClass{"class", "absClickS"};  // clickable block
inline constexpr MarkupStringAttribute_MC absClickOffClass{"class", "absClickOffS"};
inline constexpr MarkupStringAttribute_MC absOffTextClass{"class", "absOffTextS"};

namespace KestClass_NS {
// Short names such as data, icon and rel stay behind the namespace, so writers that open
// HtmlMarkup_NS reach them qualified, as RtnInfoBox does through its alias C.
inline constexpr MarkupStringAttribute_MC abs1{"class", "abs1S"};
inline constexpr MarkupStringAttribute_MC stdBtn{"class", "stdBtnS"};
inline constexpr MarkupStringAttribute_MC stdBtnText{"class", "stdBtnTextS"};
// KestToolTip_C does not use this attribute or tipText; it writes tipS or tipGrayS directly.
inline constexpr MarkupStringAttribute_MC toolTip{"class", "toolTipS"};
inline constexpr MarkupStringAttribute_MC tipText{"class", "tipTextS"};
inline constexpr MarkupStringAttribute_MC data{"class", "dataS"};
inline constexpr MarkupStringAttribute_MC icon{"class", "iconS"};
inline constexpr MarkupStringAttribute_MC iconMain{"class", "iconMainS"};
inline constexpr MarkupStringAttribute_MC iconAccent{"class", "iconAccentS"};
inline constexpr MarkupStringAttribute_MC iconAccentOff{"class", "iconAccentOffS"};
inline constexpr MarkupStringAttribute_MC iconExpand{"class", "iconExpandS"};
inline constexpr MarkupStringAttribute_MC iconRSel{"class", "iconRSelS"};
inline constexpr MarkupStringAttribute_MC iconStatus{"class", "iconStatusS"};
inline constexpr MarkupStringAttribute_MC emptyTop{"class", "emptyTopS"};
inline constexpr MarkupStringAttribute_MC topSeg{"class", "topSegS"};
inline constexpr MarkupStringAttribute_MC wizSection{"class", "wizSectionS"};
inline constexpr MarkupStringAttribute_MC wizFinish{"class", "wizFinishS"};
inline constexpr MarkupStringAttribute_MC wizItem{"class", "wizItemS"};
inline constexpr MarkupStringAttribute_MC wizFinishTitle{"class", "wizFinishTitleS"};
inline constexpr MarkupStringAttribute_MC wizErrorTitle{"class", "wizErrorTitleS"};
inline constexpr MarkupStringAttribute_MC wizClickFieldTitle{"class", "wizClickFieldTitleS"};
inline constexpr MarkupStringAttribute_MC wizStdText{"class", "wizStdTextS"};
inline constexpr MarkupStringAttribute_MC wizRadioText{"class", "wizRadioTextS"};
inline constexpr MarkupStringAttribute_MC wizTitleText{"class", "wizTitleTextS"};
inline constexpr MarkupStringAttribute_MC wizBasicDiv{"class", "wizBasicDivS"};
inline constexpr MarkupStringAttribute_MC wizAdvDiv{"class", "wizAdvDivS"};
inline constexpr MarkupStringAttribute_MC wizStepText{"class", "wizStepTextS"};
inline constexpr MarkupStringAttribute_MC wizFieldTitle{"class", "wizFieldTitleS"};
inline constexpr MarkupStringAttribute_MC rel{"class", "relS"};
inline constexpr MarkupStringAttribute_MC btnOn{"class", "btnOnS"};
inline constexpr MarkupStringAttribute_MC btnTop{"class", "btnTopS"};
inline constexpr MarkupStringAttribute_MC btnRndText{"class", "btnRndTextS"};
// RtnInfoBox gives this to message blocks 3 to 5, which it writes empty and hidden.
inline constexpr MarkupStringAttribute_MC infoRed{"class", "infoRedS"};
inline constexpr MarkupStringAttribute_MC infoBlue{"class", "infoBlueS"};
inline constexpr MarkupStringAttribute_MC infoGreen{"class", "infoGreenS"};
inline constexpr MarkupStringAttribute_MC infoStd{"class", "infoStdS"};
inline constexpr MarkupStringAttribute_MC stdText{"class", "stdTextS"};
inline constexpr MarkupStringAttribute_MC largeText{"class", "largeTextS"};
inline constexpr MarkupStringAttribute_MC smallText{"class", "smallTextS"};
}  // namespace KestClass_NS

// Every class attribute once: the five global ones, then the page
// generator's own.
inline constexpr const MarkupStringAttribute_MC* kestClassTable[] = {
    &absClass, &absOffClass, &absClickClass, &absClickOffClass, &absOffTextClass,
    &KestClass_NS::abs1, &KestClass_NS::stdBtn, &KestClass_NS::stdBtnText, &KestClass_NS::toolTip,
    &KestClass_NS::tipText, &KestClass_NS::data, &KestClass_NS::icon, &KestClass_NS::iconMain,
    &KestClass_NS::iconAccent, &KestClass_NS::iconAccentOff, &KestClass_NS::iconExpand, &KestClass_NS::iconRSel,
    &KestClass_NS::iconStatus, &KestClass_NS::emptyTop, &KestClass_NS::topSeg, &KestClass_NS::wizSection,
    &KestClass_NS::wizFinish, &KestClass_NS::wizItem, &KestClass_NS::wizFinishTitle, &KestClass_NS::wizErrorTitle,
    &KestClass_NS::wizClickFieldTitle, &KestClass_NS::wizStdText, &KestClass_NS::wizRadioText,
    &KestClass_NS::wizTitleText, &KestClass_NS::wizBasicDiv, &KestClass_NS::wizAdvDiv, &KestClass_NS::wizStepText,
    &KestClass_NS::wizFieldTitle, &KestClass_NS::rel, &KestClass_NS::btnOn, &KestClass_NS::btnTop,
    &KestClass_NS::btnRndText, &KestClass_NS::infoRed, &KestClass_NS::infoBlue, &KestClass_NS::infoGreen,
    &KestClass_NS::infoStd, &KestClass_NS::stdText, &KestClass_NS::largeText, &KestClass_NS::smallText,
};
// Only the number of entries is checked. A new attribute needs its own entry above and a count of
// 45; if it is declared but not listed, the count stays 44 and the build still passes.
static_assert(sizeof kestClassTable / sizeof kestClassTable[0] == 44, "five global and 39 page classes");
