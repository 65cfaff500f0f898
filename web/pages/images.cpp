// The image element.
#include "images.h"

#include <cstdio>

#include "kest-stream-properties.h"
#include "vstream.h"

namespace {

constexpr size_t kSizeTextBytes = 32;  // " width='4294967295px'" and its zero

// A size written in decimal whatever numeric mode the stream is in.
void putSize(VStream_C& s, const char* name, uint32_t pixels) {
  if (pixels == 0) return;
  char text[kSizeTextBytes];
  std::snprintf(text, sizeof text, " %s='%upx'", name, unsigned(pixels));
  s << text;
}

}  // namespace

VStream_C& operator<<(VStream_C& s, const KestImage_C& image) {
  s << "<img border='0px'";
  putSize(s, "width", image.Width());
  putSize(s, "height", image.Height());
  if (image.FileName_P() != nullptr) {
    s << " src='";
    const KestStreamProperties_C* properties = KestStreamProperties_C::Of(s);
    if (properties != nullptr && properties->PageName_P()[0] != 0) s << properties->PageName_P() << '/';
    s << "images/" << image.FileName_P() << '\'';
  }
  return s << "/>";
}
