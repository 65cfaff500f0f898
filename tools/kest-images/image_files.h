// Small plain image files for the web root: one colour, optionally framed,
// as GIF (LZW-coded, with a transparent colour) or PNG (palette, stored
// deflate blocks). Nothing here needs an outside library.
#pragma once

#include <cstdint>
#include <string>

namespace kestimages {

struct Look {
  uint32_t width = 16;
  uint32_t height = 16;
  uint32_t colour = 0x44548a;  // 0xRRGGBB
  bool transparent = false;    // the whole image is the transparent colour
  bool framed = false;         // a one-pixel darker edge
  uint8_t alpha = 255;         // PNG only: opacity of the colour
};

std::string EncodeGif(const Look& look);
std::string EncodePng(const Look& look);

}  // namespace kestimages
