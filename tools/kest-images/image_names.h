// Every image file the page widgets can name below the web root's
// "images/" folder, with the size it is drawn at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestimages {

struct ImageFile {
  std::string path;  // below "images/", e.g. "icon-drive.gif" or "en-US/btn-advanced-off.gif"
  uint32_t width;    // pixels
  uint32_t height;
};

// Each file once, in the order the tables name them; the image buttons once
// for every language ("en-US", ...).
std::vector<ImageFile> AllImageFiles(const std::vector<std::string>& languages);

}  // namespace kestimages
