#include "image_names.h"

#include <set>

#include "buttons.h"
#include "icons.h"
#include "images.h"
#include "kest-stream-properties.h"
#include "tab-strip.h"

namespace kestimages {

namespace {

// The header's background is drawn once, not repeated: as wide as a wide
// screen (the header's style sheet gives the same colour beyond it).
constexpr uint32_t kHeaderWidth = 1920;  // pixels

// Sizes of files whose table row gives none, by the start of the name.
struct DefaultSize {
  const char* prefix;
  uint32_t width;
  uint32_t height;
};
constexpr DefaultSize kDefaultSizes[] = {
    {"icon2-", 36, 26}, {"icon32-", 32, 32}, {"icon-", 28, 20},
    {"btn-", 9, 20},    {"cyl-", 8, 20},     {"tooltip-bubble", 11, 10},
    {"tooltip", 8, 8},  {"header-", kHeaderWidth, 47}, {"dev-bkgd", 2, 2},
};
constexpr uint32_t kFallbackSize = 16;  // pixels
constexpr uint32_t kLargeIconWidth = 36;
constexpr uint32_t kLargeIconHeight = 26;

DefaultSize defaultFor(const std::string& name) {
  for (const DefaultSize& d : kDefaultSizes) {
    if (name.compare(0, std::string(d.prefix).size(), d.prefix) == 0) return d;
  }
  return DefaultSize{"", kFallbackSize, kFallbackSize};
}

class Collector {
 public:
  void add(const std::string& path, uint32_t width, uint32_t height) {
    if (!seen_.insert(path).second) return;
    const std::string base = path.substr(path.rfind('/') + 1);
    const DefaultSize d = defaultFor(base);
    files_.push_back(ImageFile{path, width != 0 ? width : d.width, height != 0 ? height : d.height});
  }
  void add(const KestImage_C& image) { add(image.FileName_P(), image.Width(), image.Height()); }
  std::vector<ImageFile> take() { return std::move(files_); }

 private:
  std::set<std::string> seen_;
  std::vector<ImageFile> files_;
};

}  // namespace

std::vector<ImageFile> AllImageFiles(const std::vector<std::string>& languages) {
  Collector c;
  for (const KestImage_C* image : kestImageTable) c.add(*image);
  for (const KestImage_C* image : kestToolTipImages) c.add(*image);
  for (const KestImage_C* image : kestDetailImages) c.add(*image);
  for (const KestButton_C* button : kestButtonTable) {
    for (uint32_t k = 0; k < KestButton_C::kParts; ++k) c.add(button->Image(KestButton_C::Part(k)));
  }
  for (const KestButton_C* button : {&btnTabStd, &btnTabSel}) {
    for (uint32_t k = 0; k < KestButton_C::kParts; ++k) c.add(button->Image(KestButton_C::Part(k)));
  }
  const uint32_t w = KestStreamProperties_C::kDefaultIconWidth;
  const uint32_t h = KestStreamProperties_C::kDefaultIconHeight;
  for (const KestIcon_C* icon : kestIconTable) {
    const std::string name = icon->Name_P();
    c.add("icon-" + name + ".gif", w, h);
    c.add("icon2-" + name + ".gif", kLargeIconWidth, kLargeIconHeight);
    for (const char* part : {"-left.gif", "-mid.gif", "-right.gif"}) {
      c.add("icon-" + name + part, 0, h);
      c.add("icon2-" + name + part, 0, kLargeIconHeight);
    }
  }
  for (const std::string& language : languages) {
    for (const char* part : {"-off.gif", "-on.gif", "-top.gif"}) {
      c.add(language + "/" + btnWizAdvanced.Name_P() + part, 80, 20);
    }
  }
  return c.take();
}

}  // namespace kestimages
