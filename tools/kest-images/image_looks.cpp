#include "image_looks.h"

#include <string>

namespace kestimages {

namespace {

constexpr uint32_t kPlainColour = 0x44548a;

// The faces of the push buttons and tabs, resting and pressed, highlighted
// or selected. Each keeps a contrast of at least 4.5:1 with the caption
// colour of its style (#44548a on the round and square buttons, white on
// the header buttons, #8e7338 on the selected header button and on the tabs
// of the selected detail window, #8b5f01 on the information box's, #5c73c9
// on the tabs of the other detail window), since the caption is written
// over the face. The two gold colours reach that only on white, #5c73c9
// only on a blue as dark as black: those tabs keep one face for both
// states, and the selected tab is told by a band across its top, above the
// caption.
struct ButtonFace {
  const char* prefix;
  uint32_t off;
  uint32_t on;
  bool outlined;  // edged around; the detail window's tabs join without lines
  uint32_t band;  // the top band of the pressed or selected face; 0: none
};
constexpr uint8_t kBandRows = 2;
constexpr ButtonFace kButtonFaces[] = {
    {"btn-hdr-sel", 0xffffff, 0xffffff, true, 0},   {"btn-hdr-std", 0x3a4a80, 0x4a63a8, true, 0},
    {"btn-std-round", 0xdde4f4, 0xc8eef6, true, 0}, {"btn-round", 0xdde4f4, 0xc8eef6, true, 0},
    {"btn-square", 0xdde4f4, 0xc8eef6, true, 0},    {"btn-info", 0xfff3d6, 0xffedc2, true, 0},
    {"tab-det-std", 0x000028, 0x000028, false, 0x5c73c9}, {"tab-det-sel", 0xffffff, 0xffffff, false, 0xb8860b},
};

// Backgrounds that text is written on: the header (white texts), the login
// form and the wizard panels (black and dark texts).
struct Background {
  const char* prefix;
  uint32_t colour;
  uint8_t edges;
};
constexpr Background kBackgrounds[] = {
    {"header-bkgd", 0x1f2a4d, 0},
    {"login-bkgd", 0xe8edf7, kFramed},
    {"wiz-bkgd", 0xeef2fa, 0},
    {"info2-bkgd", 0xfffbe6, 0},
};

// Other colours by words of the file name, first match; the rest share the
// plain one. The pieces of a disk's bar are told apart by colour: free
// space light, array members the plain dark blue, reserved areas grey,
// pieces a failure touches brown and deleted ones red.
struct Tint {
  const char* word;
  uint32_t colour;
};
constexpr Tint kTints[] = {
    {"cyl-unused", 0xc4d0ec}, {"cyl-reserved", 0x909090}, {"cyl-impacted", 0xa05000},
    {"cyan", 0x66ccdd}, {"-on", 0x66ccdd},     {"sel", 0xf0c050},     {"hi-", 0xb0d8f0},
    {"red", 0xcc3333},  {"failed", 0xcc3333},  {"delete", 0xcc3333},  {"warn", 0xe0a000},
    {"optimal", 0x33aa33}, {"green", 0x33aa33}, {"disable", 0x808080}, {"gray", 0x909090},
    {"info", 0xd9c48a}, {"tooltip", 0xffffe0}, {"hdr", 0x2f3c6a},     {"spare", 0x5f9f5f},
};
// Files drawn fully transparent: spacers and click layers.
constexpr const char* kClear[] = {"empty", "space", "-top.gif", "darken"};

bool contains(const std::string& s, const char* word) { return s.find(word) != std::string::npos; }
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The pressed or highlighted variant of a button file: "-on-" or "-on."
// in the name ("btn-hdr-std-on-left.gif", "btn-hdr-std-left-on.gif"), or
// the cyan ones of the older round and square buttons.
bool isOnFace(const std::string& name) {
  return contains(name, "-on-") || contains(name, "-on.") || contains(name, "cyan");
}

// A button's outline: the ends close it at their sides, the middle only
// above and below, so that no edge runs under the caption (which stays
// clear of the top and bottom rows).
uint8_t buttonEdges(const std::string& name) {
  if (contains(name, "-left")) return kEdgeLeft | kEdgeTop | kEdgeBottom;
  if (contains(name, "-right")) return kEdgeRight | kEdgeTop | kEdgeBottom;
  if (contains(name, "-mid")) return kEdgeTop | kEdgeBottom;
  return kFramed;
}

}  // namespace

Look LookOf(const ImageFile& f) {
  Look look;
  look.width = f.width;
  look.height = f.height;
  const std::string name = f.path.substr(f.path.rfind('/') + 1);
  for (const ButtonFace& face : kButtonFaces) {
    if (!startsWith(name, face.prefix)) continue;
    look.colour = isOnFace(name) ? face.on : face.off;
    look.edges = face.outlined ? buttonEdges(name) : 0;
    if (isOnFace(name) && face.band != 0) {
      look.band = face.band;
      look.bandRows = kBandRows;
    }
    return look;
  }
  for (const Background& b : kBackgrounds) {
    if (!startsWith(name, b.prefix)) continue;
    look.colour = b.colour;
    look.edges = b.edges;
    return look;
  }
  // The tooltip's bubble points from the tip up at what it explains and
  // covers no more of it than its point.
  if (startsWith(name, "tooltip-bubble")) look.pointer = true;
  look.colour = kPlainColour;
  for (const Tint& t : kTints) {
    if (contains(f.path, t.word)) {
      look.colour = t.colour;
      break;
    }
  }
  for (const char* word : kClear) look.transparent = look.transparent || contains(f.path, word);
  if (f.width >= 8 && f.height >= 8) look.edges = kFramed;
  if (contains(f.path, "disable")) look.alpha = 128;
  return look;
}

}  // namespace kestimages
