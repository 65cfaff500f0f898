// Small plain image files for the web root: one colour, optionally edged,
// as GIF (LZW-coded, with a transparent colour) or PNG (palette, stored
// deflate blocks). Nothing here needs an outside library.
#pragma once

#include <cstdint>
#include <string>

namespace kestimages {

// Sides of an image that carry a one-pixel darker edge.
enum Edge : uint8_t { kEdgeLeft = 1, kEdgeTop = 2, kEdgeRight = 4, kEdgeBottom = 8, kFramed = 15 };

struct Look {
  uint32_t width = 16;
  uint32_t height = 16;
  uint32_t colour = 0x44548a;  // 0xRRGGBB
  bool transparent = false;    // the whole image is the transparent colour
  uint8_t edges = 0;           // sides with a one-pixel darker edge (Edge bits)
  bool pointer = false;        // only a small triangle pointing up, at the bottom middle
  uint8_t alpha = 255;         // PNG only: opacity of the colour
  uint32_t band = 0;           // colour of the top rows, drawn over the edge
  uint8_t bandRows = 0;        // how many rows from the top carry it
};

std::string EncodeGif(const Look& look);
std::string EncodePng(const Look& look);

}  // namespace kestimages
