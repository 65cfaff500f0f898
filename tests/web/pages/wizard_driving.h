// Driving the main view's wizards in Chromium as a user would: the mouse on
// the panel buttons, the objects of the system view and the wizard's
// buttons, and what the page then shows and holds.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "webdriver.h"

namespace wizardtest {

// What each wizard's form would post now, in their order: the form's name,
// ':' and its "name=value" pairs joined by '&'; forms joined by '|'.
constexpr char kFormState[] =
    "var out = []; var forms = document.querySelectorAll('.wizListDivS form');"
    "for (var i = 0; i < forms.length; i++) {"
    "  var fields = [];"
    "  new FormData(forms[i]).forEach(function (v, k) { fields.push(k + '=' + v); });"
    "  out.push(forms[i].name + ':' + fields.join('&'));"
    "} return out.join('|');";

inline std::string Value(pagestest::WebDriver& browser, const std::string& script) {
  return pagestest::JsonField(browser.Run(script), "value");
}

// The mouse pressed at the centre of the first element the selector finds.
inline void Click(pagestest::WebDriver& browser, const std::string& css) {
  const std::string element = browser.Find(css);
  ASSERT_FALSE(element.empty()) << css;
  browser.MouseClick(element);
}

// The icon of an object of the system view.
inline std::string Icon(const std::string& id) { return "#i" + id + " .iconBkgdS + div > img"; }
// The wizard's buttons by place: 0 previous, 1 cancel, 2 next, 3 finish,
// 4 advanced.
inline std::string Button(int n) { return "#wiz .wizBtnDivS > div:nth-child(" + std::to_string(n + 1) + ") .btnTopS"; }
// The panel button with that image, of the first controller or of the
// controller with that object id.
inline std::string PanelButton(const char* image, const std::string& controller = "") {
  return (controller.empty() ? std::string() : "#i" + controller + " ") + "img[src$='" + image + "'] ~ .btnTopS";
}
// The information box's button of that place (0 close, 1 reload).
inline std::string InfoButton(int n) {
  return "#infoBox > div:last-child > div:nth-child(" + std::to_string(n + 1) + ") .btnTopS";
}

// Ids of the cells the condition (on a cell c) holds for, in view order.
inline std::vector<std::string> Cells(pagestest::WebDriver& browser, const std::string& condition) {
  const std::string list = Value(browser, "var out = []; for (var id in gSys.cells) { var c = gSys.cells[id];"
                                          "  if (" + condition + ") out.push(id); } return out.join(',');");
  std::vector<std::string> ids;
  for (size_t at = 0; at < list.size();) {
    const size_t comma = std::min(list.find(',', at), list.size());
    ids.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  return ids;
}
inline std::vector<std::string> FreeDisks(pagestest::WebDriver& browser) {
  return Cells(browser, "c.type == 'none' && c.plainDisk && !c.spare && c.usedSegments == 0");
}

// The failure box's details while it shows, "" while it does not.
inline std::string Failure(pagestest::WebDriver& browser) {
  return Value(browser,
               "var box = document.getElementById('createFailReason');"
               "return getComputedStyle(box).visibility == 'visible' ? "
               "document.getElementById('createFailDetails').textContent : '';");
}
inline bool FailureShows(pagestest::WebDriver& browser, int timeoutMs) {
  return browser.WaitUntil(
      "return getComputedStyle(document.getElementById('createFailReason')).visibility == 'visible';", timeoutMs);
}

inline std::string Field(pagestest::WebDriver& browser, const char* form, const char* name) {
  return Value(browser, std::string("return document.forms['") + form + "'].elements['" + name + "'].value;");
}

// A text the script takes from the wizard area's hidden list.
inline std::string ScriptText(pagestest::WebDriver& browser, int n) {
  return Value(browser, "return gWizObj.texts[" + std::to_string(n) + "];");
}

}  // namespace wizardtest
