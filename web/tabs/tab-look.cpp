// The two looks of the detail window: its images and tab buttons.
#include "tab-strip.h"

namespace {

constexpr const char kTabClick[] = "return this.mySet.eClick(this.myOwner, event)";

constexpr KestImage_C imgSelBorder1{"det-sel-border1.gif", 6, 6};
constexpr KestImage_C imgSelBorder2{"det-sel-border2.gif", 0, 6};
constexpr KestImage_C imgSelBorder3{"det-sel-border3.gif", 6, 6};
constexpr KestImage_C imgSelBorder4{"det-sel-border4.gif", 6, 0};
constexpr KestImage_C imgSelBorder5{"det-sel-border5.gif", 6, 6};
constexpr KestImage_C imgSelBorder6{"det-sel-border6.gif", 0, 6};
constexpr KestImage_C imgSelBorder7{"det-sel-border7.gif", 6, 6};
constexpr KestImage_C imgSelBorder8{"det-sel-border8.gif", 6, 0};
constexpr KestImage_C imgSelTabBottom{"det-sel-tab-bottom.gif", 0, 2};
constexpr KestImage_C imgStdBorder1{"det-std-border1.gif", 6, 6};
constexpr KestImage_C imgStdBorder2{"det-std-border2.gif", 0, 6};
constexpr KestImage_C imgStdBorder3{"det-std-border3.gif", 6, 6};
constexpr KestImage_C imgStdBorder4{"det-std-border4.gif", 6, 0};
constexpr KestImage_C imgStdBorder5{"det-std-border5.gif", 6, 6};
constexpr KestImage_C imgStdBorder6{"det-std-border6.gif", 0, 6};
constexpr KestImage_C imgStdBorder7{"det-std-border7.gif", 6, 6};
constexpr KestImage_C imgStdBorder8{"det-std-border8.gif", 6, 0};
constexpr KestImage_C imgStdTabBottom{"det-std-tab-bottom.gif", 0, 2};

const KestDetailLook_S kLooks[2] = {
    {{&imgStdBorder1, &imgStdBorder2, &imgStdBorder3, &imgStdBorder4, &imgStdBorder5, &imgStdBorder6, &imgStdBorder7,
      &imgStdBorder8},
     &imgStdTabBottom,
     &imgStdClose,
     &btnTabStd,
     "stdTabBkgdS"},
    {{&imgSelBorder1, &imgSelBorder2, &imgSelBorder3, &imgSelBorder4, &imgSelBorder5, &imgSelBorder6, &imgSelBorder7,
      &imgSelBorder8},
     &imgSelTabBottom,
     &imgSelClose,
     &btnTabSel,
     "selTabBkgdS"},
};

}  // namespace

const KestButton_C btnTabStd("tab-det-std", 6058953, "absS", 18, 7, 3, kTabClick, nullptr, nullptr);
const KestButton_C btnTabSel("tab-det-sel", 9335608, "absS", 18, 7, 3, kTabClick, nullptr, nullptr);

const KestImage_C* const kestDetailImages[kKestDetailImageCount] = {
    &imgSelBorder1, &imgSelBorder2, &imgSelBorder3, &imgSelBorder4,   &imgSelBorder5, &imgSelBorder6,
    &imgSelBorder7, &imgSelBorder8, &imgSelTabBottom, &imgStdBorder1, &imgStdBorder2, &imgStdBorder3,
    &imgStdBorder4, &imgStdBorder5, &imgStdBorder6,   &imgStdBorder7, &imgStdBorder8, &imgStdTabBottom,
};

const KestDetailLook_S& KestDetailLook(KEST_DETAIL_WINDOW_T kind) { return kLooks[kind == KEST_WINDOW_SEL ? 1 : 0]; }

