// Push buttons drawn from images: a left end, a middle stretched under the
// caption and a right end, each in an "off" and an "on" (pressed) variant,
// with the caption in a text layer and a transparent top layer that takes
// the clicks. KestButton_C is one style of button; KestButtonParams_C the
// settings of one use; KestImageButton_C a button of whole images per
// language.
#pragma once

#include <cstdint>

#include "images.h"
#include "resource_db.h"
#include "string-array.h"

class VStream_C;
class KestButton_C;

class KestButtonParams_C {
 public:
  KestButtonParams_C() { Reset(ResourceID_C(0), static_cast<const char*>(nullptr)); }

  // Each clears every field, then sets the caption and the tooltip.
  void Reset(ResourceID_C captionId, const char* toolTipText);
  void Reset(ResourceID_C captionId, ResourceID_C toolTipId);

  ResourceID_C caption;                // 0: none
  const char* captionText = nullptr;   // used when caption is 0; written as element text
  const char* id = nullptr;            // of the outer division; null: none
  const char* cls = nullptr;           // of the outer division; null: the style's class
  const KestImage_C* icon = nullptr;   // written before the caption; null: none
  uint32_t iconAtEdge = 0;             // non-zero: the icon at the left edge, the caption where it would be
  ResourceID_C toolTip;                // 0: none
  const char* toolTipText = nullptr;   // used when toolTip is 0; written as element text
  uint32_t toolTipStyle = 0;           // the page's tooltip style while the tooltip is written
  uint8_t pressed = 0;                 // set: the "on" layer shows
  const char* onClick = nullptr;       // scripts of the top layer; null: the style's own
  const char* onMouseOver = nullptr;
  const char* onMouseOut = nullptr;
};

// A button written with a parameter block.
class KestButton_MC {
 public:
  KestButton_MC(const KestButton_C& button, const KestButtonParams_C* params) : button_(button), params_(params) {}
  void ToStream(VStream_C& s) const;

 private:
  const KestButton_C& button_;
  const KestButtonParams_C* params_;
};

// A button written with a caption resource alone.
class KestButton_MC2 {
 public:
  KestButton_MC2(const KestButton_C& button, ResourceID_C caption) : button_(button), caption_(caption) {}
  void ToStream(VStream_C& s) const;

 private:
  const KestButton_C& button_;
  ResourceID_C caption_;
};

// One button style. The six image file names live in the string array
// (name + "-off-left.gif", "-off-mid.gif", "-off-right.gif", "-on-left.gif",
// "-on-mid.gif", "-on-right.gif"); the images point at them.
class KestButton_C : public IndexedStringArray_C {
 public:
  enum Part : uint32_t { kOffLeft = 0, kOffMid, kOffRight, kOnLeft, kOnMid, kOnRight, kParts };

  KestButton_C(const char* name, unsigned long textColour, const char* cls, unsigned long leftWidth,
               unsigned long rightWidth, unsigned long extraHeight, const char* onClick, const char* onMouseOver,
               const char* onMouseOut);
  ~KestButton_C();
  KestButton_C(const KestButton_C&) = delete;
  KestButton_C& operator=(const KestButton_C&) = delete;

  KestButton_MC operator()(const KestButtonParams_C* params) const { return KestButton_MC(*this, params); }
  KestButton_MC2 operator()(ResourceID_C caption) const { return KestButton_MC2(*this, caption); }

  uint32_t TextColour() const { return textColour; }
  const char* Class_P() const { return cls; }
  const KestImage_C& Image(Part part) const { return images[part]; }
  uint32_t LeftWidth() const { return images[kOffLeft].Width(); }
  uint32_t ExtraHeight() const { return extraHeight; }
  const char* OnClick_P() const { return onClick; }
  const char* OnMouseOver_P() const { return onMouseOver; }
  const char* OnMouseOut_P() const { return onMouseOut; }

 private:
  uint32_t textColour;  // 0xRRGGBB
  const char* cls;
  KestImage_C images[kParts];
  uint32_t extraHeight;  // pixels added to the button font's third measure
  const char* onClick;
  const char* onMouseOver;
  const char* onMouseOut;
};

VStream_C& operator<<(VStream_C& s, const KestButton_MC& button);
VStream_C& operator<<(VStream_C& s, const KestButton_MC2& button);

extern const KestButton_C btnStdRound;
extern const KestButton_C btnStdSquare;
extern const KestButton_C btnStdHeader;
extern const KestButton_C btnSelHeader;
extern const KestButton_C btnInfo;
extern const KestButton_C* const kestButtonTable[5];

// A button of three whole images looked up per language and country:
// images/<ll>-<CC>/<name>-off.gif, -on.gif and -top.gif below the page name.
class KestImageButton_C {
 public:
  KestImageButton_C(const char* name, const char* onClick, const char* onMouseOver, const char* onMouseOut,
                    ResourceID_C caption);
  // The tooltip is toolTipText when it is not null (written as element
  // text), else the caption resource when it is not 0.
  void ToStream(VStream_C& s, const char* toolTipText) const;
  const char* Name_P() const { return name_; }

 private:
  const char* name_;
  const char* onClick_;
  const char* onMouseOver_;
  const char* onMouseOut_;
  ResourceID_C caption_;
};

extern const KestImageButton_C btnWizAdvanced;
