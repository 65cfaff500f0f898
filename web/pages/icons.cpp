// Writing icons, icon backgrounds and tooltips.
#include "icons.h"

#include <cstdio>

#include "images.h"
#include "kest-stream-properties.h"
#include "stream-properties.h"
#include "vstream.h"

namespace {

constexpr uint32_t kBkgdEndWidth = 2;  // pixels of the left and right background images
constexpr size_t kNumberBytes = 16;    // a 32-bit number in decimal and its zero

struct IconLook_S {
  const char* pageName;
  const char* prefix;
  uint32_t width;
  uint32_t height;
};

// The page name and icon size of the stream's page, or the defaults.
IconLook_S iconLook(const VStream_C& s) {
  const KestStreamProperties_C* properties = KestStreamProperties_C::Of(s);
  IconLook_S look{"", "icon-", KestStreamProperties_C::kDefaultIconWidth,
                  KestStreamProperties_C::kDefaultIconHeight};
  if (properties != nullptr) {
    look.pageName = properties->PageName_P();
    look.width = properties->IconWidth();
    look.height = properties->IconHeight();
  }
  if (look.height > KestStreamProperties_C::kDefaultIconHeight) look.prefix = "icon2-";
  return look;
}

// Numbers go out in plain decimal whatever the stream's numeric mode.
void putNumber(VStream_C& s, long value) {
  char text[kNumberBytes];
  std::snprintf(text, sizeof text, "%ld", value);
  s << text;
}

void putIconSource(VStream_C& s, const IconLook_S& look, const char* name, const char* suffix) {
  s << "<img border='0px' src='" << look.pageName << "/images/" << look.prefix << name << suffix << "' width='";
}

}  // namespace

void KestIcon_C::ToStream(VStream_C& s) const {
  const IconLook_S look = iconLook(s);
  putIconSource(s, look, name_, ".gif");
  putNumber(s, look.width);
  s << "px' height='";
  putNumber(s, look.height);
  s << "px'/>";
}

void KestIconBkgd_MC::ToStream(VStream_C& s) const {
  const IconLook_S look = iconLook(s);
  // A background narrower than its two ends has no middle.
  const uint32_t middle = width_ > 2 * kBkgdEndWidth ? width_ - 2 * kBkgdEndWidth : 0;
  s << "<div class='absOffS' style='height: ";
  putNumber(s, look.height);
  s << "px; width: ";
  putNumber(s, width_);
  s << "px'><nobr>";
  const struct {
    const char* suffix;
    uint32_t width;
  } parts[] = {{"-left.gif", kBkgdEndWidth}, {"-mid.gif", middle}, {"-right.gif", kBkgdEndWidth}};
  for (const auto& part : parts) {
    putIconSource(s, look, icon_->Name_P(), part.suffix);
    putNumber(s, part.width);
    s << "px' height='";
    putNumber(s, look.height);
    s << "px'/>";
  }
  s << "</nobr></div>";
}

void KestToolTip_C::ToStream(VStream_C& s, ResourceID_C resource) const {
  const KestStreamProperties_C* properties = KestStreamProperties_C::Of(s);
  const bool gray = properties != nullptr && properties->ToolTipStyle() == KestStreamProperties_C::kGrayToolTip;
  s << (gray ? "<div class='tipGrayS' style='left: " : "<div class='tipS' style='left: ");
  putNumber(s, left_);
  s << "px;'><nobr>";
  if (gray) s << "<span style='padding-left: 4px;'>" << imgSmallWarning << "</span>";
  if (resource != ResourceID_C(0)) s << resource;
  // A plain text comes from the page writers' data: element text. Markup
  // was escaped where its outside texts went in, and is not escaped twice.
  if (text_ != nullptr && form_ == kMarkup) s << text_;
  if (text_ != nullptr && form_ == kText) s << VStream_NS::htmltext(text_);
  s << "</nobr>" << (gray ? imgToolTipBubbleGray : imgToolTipBubbleStd) << Markup_NS::attr(" class='tipBubbleS'")
    << "</div>";
}

VStream_C& operator<<(VStream_C& s, const KestIcon_C& icon) {
  icon.ToStream(s);
  return s;
}

VStream_C& operator<<(VStream_C& s, const KestIconBkgd_MC& background) {
  background.ToStream(s);
  return s;
}

VStream_C& operator<<(VStream_C& s, const KestToolTip_C& tip) {
  tip.ToStream(s, ResourceID_C(0));
  return s;
}
