// How each image file of the web root looks: its colour, whether it is
// clear, which sides are edged, its opacity. Text is written over some of
// them (button captions, the login form, the header's system name), so
// those are drawn in colours that keep the text readable.
#pragma once

#include <cstdint>

#include "image_files.h"
#include "image_names.h"

namespace kestimages {

// The look of one file of AllImageFiles, at its size.
Look LookOf(const ImageFile& file);

}  // namespace kestimages
