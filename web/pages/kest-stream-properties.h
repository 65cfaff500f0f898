// The page properties of one request: the language and country of its texts,
// the name under which the browser addressed the application (the prefix of
// every image, script and style-sheet address the pages write), the font
// sizes measured for the user's browser and the size of the small object
// icons. The page object fills them at the start of every request and hangs
// them on its streams, so the widgets find them through the stream they are
// written to.
#pragma once

#include <cstdint>

#include "stream-properties.h"

class BrowserRequest_C;
class VStream_C;

// What a session chose for its pages: the font sizes its browser reported
// and the language and country picked in it (empty: the browser's). The
// application's session class derives from this, so the page properties
// read a session without depending on the rest of it.
class KestSessionLook_C {
 public:
  KestSessionLook_C() = default;
  virtual ~KestSessionLook_C() = default;

  KestFontSize_S buttonFont;
  KestFontSize_S standardFont;
  KestFontSize_S smallFont;
  KestFontSize_S largeFont;
  char language[4] = {0, 0, 0, 0};
  char country[4] = {0, 0, 0, 0};
};

class KestStreamProperties_C : public BasicStreamProperties_C {
 public:
  static constexpr uint32_t kPageNameSize = 64;     // bytes, the terminating zero included
  static constexpr uint32_t kDefaultIconWidth = 28;   // pixels
  static constexpr uint32_t kDefaultIconHeight = 20;  // pixels; above it the larger icon files are used
  static constexpr uint32_t kGrayToolTip = 1;         // tooltip style of the gray tooltip

  KestStreamProperties_C() = default;

  // Refills every field from the request and, when session is not null,
  // from the session's choices. Takes no lock and allocates nothing.
  void Init(BrowserRequest_C* request, const KestSessionLook_C* session);

  // The page properties a stream carries, or null when it carries none (or
  // only the framework's language properties).
  static const KestStreamProperties_C* Of(const VStream_C& s);

  const char* PageName_P() const { return pageName; }
  const KestFontSize_S& ButtonFont() const { return buttonFont; }
  const KestFontSize_S& StandardFont() const { return standardFont; }
  const KestFontSize_S& SmallFont() const { return smallFont; }
  const KestFontSize_S& LargeFont() const { return largeFont; }
  uint32_t IconWidth() const { return iconWidth; }
  uint32_t IconHeight() const { return iconHeight; }
  void SetIconSize(uint32_t width, uint32_t height) {
    iconWidth = width;
    iconHeight = height;
  }
  // A button writer changes the style only while it writes its own tooltip,
  // through the stream's read-only view of the properties.
  uint32_t ToolTipStyle() const { return toolTipStyle; }
  void SetToolTipStyle(uint32_t style) const { toolTipStyle = style; }
  BrowserRequest_C* Request_P() const { return request_P; }

 private:
  void takePageName(const char* scriptName);
  void takeLanguage(const char* acceptLanguage);
  void takeFonts(const KestSessionLook_C* session);
  void normaliseCodes();

  char pageName[kPageNameSize] = {};
  KestFontSize_S buttonFont;
  KestFontSize_S standardFont;
  KestFontSize_S smallFont;
  KestFontSize_S largeFont;
  uint32_t iconWidth = kDefaultIconWidth;
  uint32_t iconHeight = kDefaultIconHeight;
  mutable uint32_t toolTipStyle = 0;
  BrowserRequest_C* request_P = nullptr;
};

// Sets the stream properties' tooltip style for its lifetime and puts the
// previous style back on every way out, an exception included.
class KestToolTipStyleScope_C {
 public:
  KestToolTipStyleScope_C(const KestStreamProperties_C* properties, uint32_t style);
  ~KestToolTipStyleScope_C();
  KestToolTipStyleScope_C(const KestToolTipStyleScope_C&) = delete;
  KestToolTipStyleScope_C& operator=(const KestToolTipStyleScope_C&) = delete;

 private:
  const KestStreamProperties_C* properties_;
  uint32_t previous_ = 0;
};
