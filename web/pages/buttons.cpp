// Writing image buttons.
#include "buttons.h"

#include <cstdio>

#include "html-markup.h"
#include "icons.h"
#include "kest-stream-properties.h"
#include "stream-properties.h"
#include "vstream.h"

namespace {

using HtmlMarkup_NS::aclass;
using HtmlMarkup_NS::astyle;
using HtmlMarkup_NS::nobr;
using HtmlMarkup_NS::tdiv;

constexpr uint32_t kNoPropertiesFontHeight = 14;  // pixels, the button font's third measure without page properties
constexpr uint32_t kStringBytes = 256;            // the style's block of image names
constexpr size_t kStyleTextBytes = 128;           // one free-form style attribute

constexpr const char* kPartSuffix[KestButton_C::kParts] = {
    "-off-left.gif", "-off-mid.gif", "-off-right.gif", "-on-left.gif", "-on-mid.gif", "-on-right.gif",
};

// The parts of a button that both writers share.
struct Layout_S {
  uint32_t height;      // H: extra height + the button font's third measure
  uint32_t captionTop;  // T: half the extra height
};

Layout_S layoutOf(const VStream_C& s, const KestButton_C& button) {
  const KestStreamProperties_C* properties = KestStreamProperties_C::Of(s);
  const uint32_t font = properties != nullptr ? properties->ButtonFont().values[2] : kNoPropertiesFontHeight;
  return Layout_S{button.ExtraHeight() + font, button.ExtraHeight() / 2};
}

void writeLayer(VStream_C& s, const KestButton_C& button, KestButton_C::Part first, uint32_t height) {
  s << nobr;
  for (uint32_t k = first; k < uint32_t(first) + 3; ++k) {
    s << button.Image(KestButton_C::Part(k)) << HtmlMarkup_NS::height(int(height), "px");
  }
  s << -nobr << -tdiv;
}

void writeLayers(VStream_C& s, const KestButton_C& button, uint32_t height, bool pressed) {
  s << tdiv;
  writeLayer(s, button, KestButton_C::kOffLeft, height);
  s << tdiv << KestClass_NS::btnOn << astyle(pressed ? "visibility: inherit;" : "visibility: hidden;");
  writeLayer(s, button, KestButton_C::kOnLeft, height);
}

void writeNoIcon(VStream_C& s) { s << imgEmpty1 << absClass << astyle("width: 0px"); }

void writeIcon(VStream_C& s, const KestImage_C& icon, long left, long top) {
  char style[kStyleTextBytes];
  std::snprintf(style, sizeof style, " style='position: absolute; left: %ldpx; top: %ldpx;'", left, top);
  s << icon << Markup_NS::attr(style);
}

// The caption division; the text is a resource (ours) or a text given by
// the page writer, which is written as element text.
void writeCaption(VStream_C& s, const KestButton_C& button, long left, uint32_t top, ResourceID_C caption,
                  const char* text) {
  char style[kStyleTextBytes];
  std::snprintf(style, sizeof style, " style='left: %ldpx; top: %upx; color: #%06lx;'", left, unsigned(top),
                (unsigned long)button.TextColour());
  s << tdiv << aclass("btnTextS") << Markup_NS::attr(style) << nobr;
  if (unsigned(caption) != 0) {
    s << caption;
  } else if (text != nullptr) {
    s << VStream_NS::htmltext(text);
  }
  s << -nobr << -tdiv;
}

const char* either(const char* own, const char* fallback) { return own != nullptr ? own : fallback; }

void writeTopLayer(VStream_C& s, uint32_t height, const char* onClick, const char* onMouseOver,
                   const char* onMouseOut) {
  s << imgEmpty1 << KestClass_NS::btnTop << HtmlMarkup_NS::width(1, "px") << HtmlMarkup_NS::height(int(height), "px");
  if (onClick != nullptr) s << HtmlMarkup_NS::onclick(onClick);
  if (onMouseOver != nullptr) s << HtmlMarkup_NS::onmouseover(onMouseOver);
  if (onMouseOut != nullptr) s << HtmlMarkup_NS::onmouseout(onMouseOut);
}

}  // namespace

void KestButtonParams_C::Reset(ResourceID_C captionId, const char* toolTipTextValue) {
  caption = captionId;
  captionText = nullptr;
  id = nullptr;
  cls = nullptr;
  icon = nullptr;
  iconAtEdge = 0;
  toolTip = ResourceID_C(0);
  toolTipText = toolTipTextValue;
  toolTipStyle = 0;
  pressed = 0;
  onClick = nullptr;
  onMouseOver = nullptr;
  onMouseOut = nullptr;
}

void KestButtonParams_C::Reset(ResourceID_C captionId, ResourceID_C toolTipId) {
  Reset(captionId, static_cast<const char*>(nullptr));
  toolTip = toolTipId;
}

KestButton_C::KestButton_C(const char* name, unsigned long textColourValue, const char* clsValue,
                           unsigned long leftWidth, unsigned long rightWidth, unsigned long extraHeightValue,
                           const char* onClickValue, const char* onMouseOverValue, const char* onMouseOutValue)
    : IndexedStringArray_C(kStringBytes, 1, 1),
      textColour(uint32_t(textColourValue)),
      cls(clsValue),
      extraHeight(uint32_t(extraHeightValue)),
      onClick(onClickValue),
      onMouseOver(onMouseOverValue),
      onMouseOut(onMouseOutValue) {
  // Every name is stored before any image points at one, so no growth of
  // the block moves a name an image already holds.
  char file[kStringBytes];
  for (const char* suffix : kPartSuffix) {
    std::snprintf(file, sizeof file, "%s%s", name, suffix);
    InsertBack(file);
  }
  const unsigned long widths[kParts] = {leftWidth, 0, rightWidth, leftWidth, 0, rightWidth};
  for (uint32_t k = 0; k < kParts; ++k) images[k] = KestImage_C(Obj_P(long(k)), widths[k], 0);
}

KestButton_C::~KestButton_C() = default;

void KestButton_MC::ToStream(VStream_C& s) const {
  const KestButtonParams_C& p = *params_;
  const KestButton_C& b = button_;
  s << tdiv;
  if (p.id != nullptr) s << HtmlMarkup_NS::id(p.id);
  const char* cls = either(p.cls, b.Class_P());
  if (cls != nullptr) s << aclass(cls);
  const Layout_S layout = layoutOf(s, b);
  writeLayers(s, b, layout.height, p.pressed != 0);
  long shift = 0;
  if (p.icon != nullptr) {
    const long left = p.iconAtEdge != 0 ? 0 : long(b.LeftWidth());
    shift = p.iconAtEdge != 0 ? 0 : long(p.icon->Width());
    writeIcon(s, *p.icon, left, (long(layout.height) - long(p.icon->Height())) / 2);
  } else {
    writeNoIcon(s);
  }
  if (unsigned(p.caption) != 0 || p.captionText != nullptr) {
    writeCaption(s, b, shift + long(b.LeftWidth()), layout.captionTop, p.caption, p.captionText);
  } else {
    s << tdiv << absClass << nobr << -nobr << -tdiv;
  }
  writeTopLayer(s, layout.height, either(p.onClick, b.OnClick_P()), either(p.onMouseOver, b.OnMouseOver_P()),
                either(p.onMouseOut, b.OnMouseOut_P()));
  if (unsigned(p.toolTip) != 0 || p.toolTipText != nullptr) {
    KestToolTipStyleScope_C style(KestStreamProperties_C::Of(s), p.toolTipStyle);
    if (unsigned(p.toolTip) != 0) {
      KestToolTip_C(nullptr, 0).ToStream(s, p.toolTip);
    } else {
      KestToolTip_C(p.toolTipText, 0).ToStream(s, ResourceID_C(0));
    }
  }
  s << -tdiv;
}

void KestButton_MC2::ToStream(VStream_C& s) const {
  const KestButton_C& b = button_;
  s << tdiv;
  if (b.Class_P() != nullptr) s << aclass(b.Class_P());
  const Layout_S layout = layoutOf(s, b);
  writeLayers(s, b, layout.height, false);
  writeNoIcon(s);
  writeCaption(s, b, long(b.LeftWidth()), layout.captionTop, caption_, nullptr);
  writeTopLayer(s, layout.height, b.OnClick_P(), b.OnMouseOver_P(), b.OnMouseOut_P());
  s << -tdiv;
}

VStream_C& operator<<(VStream_C& s, const KestButton_MC& button) {
  button.ToStream(s);
  return s;
}

VStream_C& operator<<(VStream_C& s, const KestButton_MC2& button) {
  button.ToStream(s);
  return s;
}

namespace {

constexpr const char kOwnerClick[] = "return this.myOwner.eClick(event)";
constexpr const char kOwnerOver[] = "return this.myOwner.eMouseOver();";
constexpr const char kOwnerOut[] = "return this.myOwner.eMouseOut();";
constexpr const char kHeaderClick[] = "return HdrBtnClick(this.myOwner, event)";

}  // namespace

const KestButton_C btnStdRound("btn-std-round", 0x44548a, "absS", 9, 9, 3, kOwnerClick, kOwnerOver, kOwnerOut);
const KestButton_C btnStdSquare("btn-square", 0x44548a, "absS", 6, 6, 3, kOwnerClick, kOwnerOver, kOwnerOut);
const KestButton_C btnStdHeader("btn-hdr-std", 0xffffff, "absS", 9, 9, 4, kHeaderClick, nullptr, nullptr);
const KestButton_C btnSelHeader("btn-hdr-sel", 0x8e7338, "absS", 9, 9, 4, kHeaderClick, nullptr, nullptr);
const KestButton_C btnInfo("btn-info", 0x8b5f01, "absOffS", 9, 9, 3, kOwnerClick, kOwnerOver, kOwnerOut);
const KestButton_C* const kestButtonTable[5] = {&btnStdRound, &btnStdSquare, &btnStdHeader, &btnSelHeader, &btnInfo};

KestImageButton_C::KestImageButton_C(const char* name, const char* onClick, const char* onMouseOver,
                                     const char* onMouseOut, ResourceID_C caption)
    : name_(name), onClick_(onClick), onMouseOver_(onMouseOver), onMouseOut_(onMouseOut), caption_(caption) {}

void KestImageButton_C::ToStream(VStream_C& s, const char* toolTipText) const {
  const KestStreamProperties_C* properties = KestStreamProperties_C::Of(s);
  const char* pageName = properties != nullptr ? properties->PageName_P() : "";
  const char* language = properties != nullptr ? properties->Language_P() : "en";
  const char* country = properties != nullptr ? properties->Country_P() : "US";
  s << tdiv << absClickClass;
  if (onClick_ != nullptr) s << HtmlMarkup_NS::onclick(onClick_);
  if (onMouseOver_ != nullptr) s << HtmlMarkup_NS::onmouseover(onMouseOver_);
  if (onMouseOut_ != nullptr) s << HtmlMarkup_NS::onmouseout(onMouseOut_);
  const char* const lead[3] = {"<img src='", "<img class='absOffS' src='", "<img class='absS' src='"};
  const char* const suffix[3] = {"-off.gif'/>", "-on.gif'/>", "-top.gif'/>"};
  for (int k = 0; k < 3; ++k) {
    s << lead[k] << pageName << "/images/" << language << '-' << country << '/' << name_ << suffix[k];
  }
  if (toolTipText != nullptr) {
    KestToolTip_C(toolTipText, 0).ToStream(s, ResourceID_C(0));
  } else if (unsigned(caption_) != 0) {
    KestToolTip_C(nullptr, 0).ToStream(s, caption_);
  }
  s << -tdiv;
}

const KestImageButton_C btnWizAdvanced("btn-advanced", "return this.myObj.eAdvBtnClick(event);",
                                       "return this.myOwner.eMouseOver(event);",
                                       "return this.myOwner.eMouseOut(event);", ResourceID_C(160));
