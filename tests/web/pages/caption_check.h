// How readable the texts of a browser window are: every visible text of
// the top document and of chosen frames, measured against the picture under
// it. Two screenshots are taken, one as shown and one with those texts made
// transparent; the pixels where they differ are the ones the texts drew, and
// the second screenshot holds what lies under them. The browser reads both
// pictures back (they are written into a static folder of the installation
// it is served from) and measures the contrast ratio of each text's colour
// to the pixels under its strokes.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "webdriver.h"

namespace pagestest {

struct CaptionReading {
  std::string text;
  long ink = 0;          // pixels the text drew; 0: it cannot be seen
  double contrast = 0;   // lowest contrast ratio under them (1 to 21)
  bool whole = false;    // not cut off by the edge of its frame or window
};

// Every text node with a visible box, with its colour, in window pixels;
// kept in the window for the other steps. FRAMES is a list of frame indices;
// the frames inside a chosen frame (a pane it shows) are read with it.
constexpr const char kCollectCaptions[] = R"JS(
var frames = FRAMES;
var docs = [[document, 0, 0]];
function addFrame(f, left, top) {
  var at = f.frameElement.getBoundingClientRect();
  var x = left + at.left + f.frameElement.clientLeft, y = top + at.top + f.frameElement.clientTop;
  docs.push([f.document, x, y]);
  for (var i = 0; i < f.frames.length; i++) addFrame(f.frames[i], x, y);
}
for (var k = 0; k < frames.length; k++) {
  if (window.frames[frames[k]]) addFrame(window.frames[frames[k]], 0, 0);
}
window.kestCaptionBoxes = [];
window.kestCaptionDocs = [];
for (var d = 0; d < docs.length; d++) {
  var doc = docs[d][0];
  if (!doc || !doc.body || !doc.head) continue;
  kestCaptionDocs.push(doc);
  var walker = doc.createTreeWalker(doc.body, NodeFilter.SHOW_TEXT);
  for (var n = walker.nextNode(); n; n = walker.nextNode()) {
    var el = n.parentElement;
    if (!el || !n.nodeValue.trim() || el.closest('script,style,noframes,title')) continue;
    var st = doc.defaultView.getComputedStyle(el);
    var rgb = st.color.match(/[0-9.]+/g);
    if (st.visibility != 'visible' || !rgb || (rgb.length > 3 && +rgb[3] == 0)) continue;
    var range = doc.createRange();
    range.selectNodeContents(n);
    var r = range.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    // A text cut off by the edge of its frame or window is marked.
    var view = doc.documentElement;
    var whole = r.left >= 0 && r.top >= 0 && r.right <= view.clientWidth + 0.5 && r.bottom <= view.clientHeight + 0.5;
    kestCaptionBoxes.push([r.left + docs[d][1], r.top + docs[d][2], r.width, r.height, +rgb[0], +rgb[1], +rgb[2],
                           n.nodeValue.trim(), whole ? 1 : 0]);
  }
}
return kestCaptionBoxes.length;
)JS";

// The texts are made transparent by a style sheet of each document, not
// element by element: a page's scripts may write an element anew meanwhile
// (the main view's status polls do), with the same text.
constexpr const char kHideCaptions[] = R"JS(
kestCaptionDocs.forEach(function (doc) {
  var sheet = doc.createElement('style');
  sheet.id = 'kestHideTexts';
  sheet.textContent = '* { color: transparent !important; }';
  doc.head.appendChild(sheet);
});
)JS";

constexpr const char kShowCaptions[] = R"JS(
kestCaptionDocs.forEach(function (doc) {
  var sheet = doc.getElementById('kestHideTexts');
  if (sheet) sheet.parentNode.removeChild(sheet);
});
)JS";

// SHOWN and HIDDEN are the screenshots' addresses.
constexpr const char kLoadShots[] = R"JS(
window.kestShown = new Image();
window.kestHidden = new Image();
kestShown.src = SHOWN;
kestHidden.src = HIDDEN;
)JS";

constexpr const char kShotsLoaded[] =
    "return kestShown.complete && kestHidden.complete && kestShown.naturalWidth > 0 && "
    "kestHidden.naturalWidth > 0;";

// One record a text, "ink contrast whole text", records joined by "|||".
constexpr const char kMeasureCaptions[] = R"JS(
var w = kestShown.naturalWidth, h = kestShown.naturalHeight;
function pixels(img) {
  var c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  var g = c.getContext('2d');
  g.drawImage(img, 0, 0);
  return g.getImageData(0, 0, w, h).data;
}
function luminance(r, g, b) {
  function channel(c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}
var shown = pixels(kestShown), hidden = pixels(kestHidden), out = [];
kestCaptionBoxes.forEach(function (b) {
  var x0 = Math.max(0, Math.floor(b[0])), y0 = Math.max(0, Math.floor(b[1]));
  var x1 = Math.min(w, Math.ceil(b[0] + b[2])), y1 = Math.min(h, Math.ceil(b[1] + b[3]));
  var text = luminance(b[4], b[5], b[6]) + 0.05, ink = 0, lowest = 0;
  for (var y = y0; y < y1; y++) {
    for (var x = x0; x < x1; x++) {
      var i = (y * w + x) * 4;
      var drawn = Math.max(Math.abs(shown[i] - hidden[i]), Math.abs(shown[i + 1] - hidden[i + 1]),
                           Math.abs(shown[i + 2] - hidden[i + 2]));
      if (drawn < 32) continue;
      var under = luminance(hidden[i], hidden[i + 1], hidden[i + 2]) + 0.05;
      var ratio = text > under ? text / under : under / text;
      lowest = ink == 0 ? ratio : Math.min(lowest, ratio);
      ink++;
    }
  }
  out.push(ink + ' ' + lowest.toFixed(3) + ' ' + b[8] + ' ' + b[7]);
});
return out.join('|||');
)JS";

inline std::string Substitute(std::string text, const std::string& name, const std::string& value) {
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
    text.replace(at, name.size(), value);
  }
  return text;
}

// The texts of the window as it is now. The screenshots go to
// imagesDir/STATE-shown.png and STATE-hidden.png, which the browser fetches
// from imagesUrl; copies go to KEST_SCREENSHOT_DIR when it is set. frames:
// the frames to read besides the top document, as a script list ("[0]").
inline std::vector<CaptionReading> ReadCaptions(WebDriver& browser, const std::string& imagesDir,
                                                const std::string& imagesUrl, const std::string& state,
                                                const std::string& frames) {
  std::vector<CaptionReading> readings;
  browser.Frame(-1);
  const std::string shown = state + "-shown.png", hidden = state + "-hidden.png";
  if (JsonField(browser.Run(Substitute(kCollectCaptions, "FRAMES", frames)), "value") == "0") return readings;
  const bool shot = browser.Screenshot(imagesDir + "/" + shown);
  browser.Run(kHideCaptions);
  const bool blank = browser.Screenshot(imagesDir + "/" + hidden);
  browser.Run(kShowCaptions);
  if (!shot || !blank) return readings;
  if (const char* dir = std::getenv("KEST_SCREENSHOT_DIR")) {
    browser.Screenshot(std::string(dir) + "/" + shown);
  }
  browser.Run(Substitute(Substitute(kLoadShots, "SHOWN", JsonText(imagesUrl + "/" + shown)), "HIDDEN",
                         JsonText(imagesUrl + "/" + hidden)));
  if (!browser.WaitUntil(kShotsLoaded)) return readings;
  const std::string records = JsonField(browser.Run(kMeasureCaptions), "value");
  for (size_t at = 0; at < records.size();) {
    size_t end = records.find("|||", at);
    if (end == std::string::npos) end = records.size();
    const std::string record = records.substr(at, end - at);
    CaptionReading r;
    const size_t first = record.find(' '), second = record.find(' ', first + 1);
    const size_t third = second != std::string::npos ? record.find(' ', second + 1) : second;
    if (third != std::string::npos) {
      r.ink = std::atol(record.substr(0, first).c_str());
      r.contrast = std::atof(record.substr(first + 1, second - first - 1).c_str());
      r.whole = record.substr(second + 1, third - second - 1) == "1";
      r.text = record.substr(third + 1);
    }
    readings.push_back(r);
    at = end + 3;
  }
  return readings;
}

// Every text of the window as it is now can be seen, reads at 4.5:1 or
// better on every pixel under its strokes and lies wholly inside its frame;
// each of EXPECTED is among them. STATE names the screenshots.
inline void ExpectReadable(WebDriver& browser, const std::string& imagesDir, const std::string& imagesUrl,
                           const std::string& state, const std::string& frames, std::vector<std::string> expected) {
  const std::vector<CaptionReading> readings = ReadCaptions(browser, imagesDir, imagesUrl, state, frames);
  EXPECT_FALSE(readings.empty()) << state << ": no text was read";
  for (const CaptionReading& r : readings) {
    EXPECT_GE(r.ink, 5) << state << ": \"" << r.text << "\" cannot be seen";
    EXPECT_GE(r.contrast, 4.5) << state << ": \"" << r.text << "\"";
    EXPECT_TRUE(r.whole) << state << ": \"" << r.text << "\" is cut off";
    for (std::string& e : expected) {
      if (r.text == e) e.clear();
    }
  }
  for (const std::string& e : expected) EXPECT_TRUE(e.empty()) << state << ": no text \"" << e << "\"";
}

}  // namespace pagestest
