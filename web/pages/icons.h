// Object icons whose file follows the page's icon size, the three-part
// background behind a selected or highlighted icon, and the tooltip bubble.
// All read the page properties through the stream they are written to.
#pragma once

#include <cstdint>

#include "resource_db.h"

class VStream_C;

class KestIcon_C {
 public:
  constexpr explicit KestIcon_C(const char* name) : name_(name) {}
  constexpr const char* Name_P() const { return name_; }
  // The icon image: "icon-" + name, or "icon2-" + name above the default
  // icon height, at the page's icon size.
  void ToStream(VStream_C& s) const;

 private:
  const char* name_;  // base name of the icon files
};

inline constexpr KestIcon_C iconISelBkgd{"isel-bkgd"};
inline constexpr KestIcon_C iconSpareSelBkgd{"sparesel-bkgd"};
inline constexpr KestIcon_C iconSelBkgd{"sel-bkgd"};
inline constexpr KestIcon_C iconHiBkgd{"hi-bkgd"};
inline constexpr KestIcon_C iconDrive{"drive"};
inline constexpr const KestIcon_C* kestIconTable[] = {&iconISelBkgd, &iconSpareSelBkgd, &iconSelBkgd, &iconHiBkgd,
                                                      &iconDrive};

// A hidden background of the icon's left, middle and right images, as tall
// as the page's icons and width pixels wide.
class KestIconBkgd_MC {
 public:
  constexpr KestIconBkgd_MC(const KestIcon_C* icon, uint32_t width) : icon_(icon), width_(width) {}
  void ToStream(VStream_C& s) const;

 private:
  const KestIcon_C* icon_;
  uint32_t width_;  // pixels
};

// The tooltip bubble: a resource text and a text (either may be absent) at
// a left offset; gray with a warning image while the page's tooltip style
// asks for it.
class KestToolTip_C {
 public:
  // What the text is: plain text, escaped as element text where the bubble
  // writes it, or markup a page writer made (its outside texts already
  // escaped), written as it is.
  enum Form : uint32_t { kText = 0, kMarkup = 1 };

  constexpr KestToolTip_C(const char* text, long left, Form form = kText)
      : text_(text), left_(int32_t(left)), form_(form) {}
  // The resource's text comes before the text; resource 0 writes none.
  void ToStream(VStream_C& s, ResourceID_C resource) const;

 private:
  const char* text_;  // not owned; null: none
  int32_t left_;      // pixels
  Form form_;
};

VStream_C& operator<<(VStream_C& s, const KestIcon_C& icon);
VStream_C& operator<<(VStream_C& s, const KestIconBkgd_MC& background);
VStream_C& operator<<(VStream_C& s, const KestToolTip_C& tip);
