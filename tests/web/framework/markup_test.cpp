// The markup writer and the HTML vocabulary, byte for byte, and outside
// text escaped by the page writer that puts it in.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "html-markup.h"
#include "markup.h"
#include "private_root.h"
#include "stream_cases.h"

namespace {

using namespace HtmlMarkup_NS;
using namespace Markup_NS;

using streamcases::Written;

class Markup : public ::testing::Test {
 protected:
  static void Check(const std::vector<streamcases::Case>& cases) { streamcases::Check(cases); }
  testsupport::PrivateRoot root_;
};

// An opened tag stays open for attributes until something else is written: after p and aclass("x")
// it is the text "Hi" that brings the closing bracket. Elements without content, such as br and
// input, end with a slash, and a tag still open at the end of a case is expected finished as well.
TEST_F(Markup, TagsAttributesAndCommentsAreByteExact) {
  Check({
      {"element with class", [](VStream_C& s) { s << p << aclass("x") << "Hi" << -p; }, "<p class=\"x\">Hi</p>"},
      {"self-terminated with bare attribute",
       [](VStream_C& s) { s << br << MarkupAttribute_C("clear"); }, "<br clear/>"},
      {"two attributes before the tag end",
       [](VStream_C& s) { s << input << type("text") << name("n"); }, "<input type=\"text\" name=\"n\"/>"},
      {"integer attribute without separators", [](VStream_C& s) { s << textarea << cols(1500); },
       "<textarea cols=\"1500\">"},
      {"integer attribute with extra text",
       [](VStream_C& s) { s << table << MarkupIntExtraAttribute_MC(cols, 100, "%"); }, "<table cols=\"100%\">"},
      {"free-form text has no leading space", [](VStream_C& s) { s << td << attr("nowrap"); }, "<tdnowrap>"},
      {"free-form numbers and char",
       [](VStream_C& s) {
         // Free-form attributes bring neither spaces nor quotes of their own, so the parts run
         // together as x=5;2.57, where the last 7 is a separate number.
         s << td << attr(" x=") << attr(5L) << MarkupFreeFormCharAttribute_MC(';')
           << MarkupFreeFormDoubleAttribute_MC(2.5) << attr(7ul);
       },
       "<td x=5;2.57>"},
      {"fill characters",
       [](VStream_C& s) { s << dash(3) << '|' << dash(2048) << '|' << sp(0) << '|' << star << fillwith('#', 2); },
       "---|||*##"},
      {"fill inside a tag", [](VStream_C& s) { s << td << MarkupFillCharAttribute_MC(' ', 2); }, "<td  >"},
      {"attribute newline", [](VStream_C& s) { s << table << anl(4); }, "<table\r\n    >"},
      {"attribute newline without spaces", [](VStream_C& s) { s << table << anl << anl(2048); }, "<table\r\n\r\n>"},
      {"comments",
       [](VStream_C& s) {
         s << MarkupStringComment_MC("abc") << comment << "x" << MarkupEndComment_MC()
           << MarkupCharComment_MC('c') << MarkupLongComment_MC(-5) << MarkupULongComment_MC(6)
           << MarkupDoubleComment_MC(0.5) << MarkupFillCharComment_MC('=', 3);
       },
       "<!--abc--><!--x--><!--c--><!---5--><!--6--><!--0.5--><!--===-->"},
      {"value elements",
       [](VStream_C& s) {
         // Integers written as element content get thousands separators, here -1,234, while
         // integer attributes do not, as cols(1500) shows.
         s << MarkupCharTag_MC("b", 'x') << MarkupLongTag_MC("td", -1234) << MarkupULongTag_MC("td", 7)
           << MarkupDoubleTag_MC("td", 1.25) << title("T");
       },
       "<b>x</b><td>-1,234</td><td>7</td><td>1.25</td><title>T</title>"},
      {"nested table",
       [](VStream_C& s) {
         s << table << border(0, "px") << cellpadding(2, "px") << tr << td << colspan(2) << alignLeft << nbsp
           << -td << -tr << -table;
       },
       "<table border=\"0px\" cellpadding=\"2px\"><tr><td colspan=\"2\" align=\"left\">&nbsp;</td></tr></table>"},
      {"named constants with other texts",
       [](VStream_C& s) {
         // Closing the div while select, i, b and map are open writes just that one tag: the
         // writer does not close inner elements by itself.
         s << tdiv << tselect << italic << bold << tmap << tlink << aframe("void") << -tdiv << underline
           << marginwidth(0, "px");
       },
       "<div><select><i><b><map><link frame=\"void\"/></div><u marginewidth=\"0px\">"},
      {"event handlers in mixed case",
       [](VStream_C& s) { s << body << onload("init()") << onmouseover("a()") << oncontextmenu("b()"); },
       "<body onLoad=\"init()\" onMouseOver=\"a()\" onContextMenu=\"b()\">"},
      {"attribute values",
       [](VStream_C& s) {
         // These constants carry name and value together. The writer does not check that an
         // attribute belongs to the element, so a form takes a shape.
         s << form << methodPost << enctypeMultipart << valignTop << scrollingAuto << shapeRect << clearAll;
       },
       "<form method=\"POST\" enctype=\"multipart/form-data\" valign=\"top\" scrolling=\"auto\" shape=\"rect\" "
       "clear=\"all\">"},
      {"http-equiv", [](VStream_C& s) { s << meta << http_equiv("Expires") << content("0"); },
       "<meta http-equiv=\"Expires\" content=\"0\"/>"},
      {"attribute after an emptied buffer lands at the position", [](VStream_C& s) { s << aclass("x"); },
       " class=\"x\""},
  });
}

TEST_F(Markup, HtmlValueClasses) {
  // A size of 0 or a null alt leaves its image attribute out, while border is written as 0px in
  // each image here. Colours are padded to six hex digits, so 0xFF becomes #0000ff, and follow the
  // stream's capitals flag. An anchor with a null name gets no query even if a value is given; a
  // null value drops the equals sign.
  Check({
      {"table with sizes", [](VStream_C& s) { s << table << border(0, "px") << cellpadding(2, "px") << tr; },
       "<table border=\"0px\" cellpadding=\"2px\"><tr>"},
      {"size without separators", [](VStream_C& s) { s << td << width(1500, "px"); }, "<td width=\"1500px\">"},
      {"colour", [](VStream_C& s) { s << td << bgcolor(0xFF8000); }, "<td bgcolor=\"#ff8000\">"},
      {"colour with capitals",
       [](VStream_C& s) { s << VStream_NS::capitals << td << bgcolor(0xFF8000); }, "<td bgcolor=\"#FF8000\">"},
      {"colour pads six digits", [](VStream_C& s) { s << font << color(0xFF); }, "<font color=\"#0000ff\">"},
      {"later hex has no prefix",
       [](VStream_C& s) { s << td << bgcolor(0x10) << VStream_NS::base16 << 255; }, "<td bgcolor=\"#000010\">ff"},
      {"image with width only", [](VStream_C& s) { s << HtmlImage_C("a.gif", 16, 0, nullptr); },
       "<img border=\"0px\" src=\"a.gif\" width=\"16px\"/>"},
      {"image with everything", [](VStream_C& s) { s << HtmlImage_C("b.gif", 1200, 8, "B") << id("i"); },
       "<img border=\"0px\" src=\"b.gif\" width=\"1200px\" height=\"8px\" alt=\"B\" id=\"i\"/>"},
      {"hidden input", [](VStream_C& s) { s << inputHidden << name("n") << value("1"); },
       "<input type=\"hidden\" name=\"n\" value=\"1\"/>"},
      {"anchor", [](VStream_C& s) { s << HtmlAnchorTag_C("p.htm") << "x" << -HtmlAnchorTag_C("p.htm"); },
       "<a href=\"p.htm\">x</a>"},
      {"anchor with a name only", [](VStream_C& s) { s << HtmlAnchorTag_C("p.htm")("x", nullptr); },
       "<a href=\"p.htm?x\">"},
      {"anchor with name and value", [](VStream_C& s) { s << HtmlAnchorTag_C("p.htm?a=1")("x", "2"); },
       "<a href=\"p.htm?a=1?x=2\">"},
      {"anchor without a name", [](VStream_C& s) { s << HtmlAnchorTag_C("p.htm")(nullptr, "2"); },
       "<a href=\"p.htm\">"},
  });
  VStream_C s(0);
  // Sets flags of the caller's own first, to show that an attribute which changes the number
  // format puts back what it found.
  s << VStream_NS::no1000sep << VStream_NS::capitals;
  s << td << cols(1500);
  EXPECT_EQ(s.NumFlags(), VStream_NS::kNo1000Sep | VStream_NS::kCapitals) << "flags are restored";
  // A colour needs base 16, six digits and a # prefix for its own output. The three checks below
  // see that each is undone, or the next number would come out in the colour's format.
  s << td << bgcolor(1);
  EXPECT_TRUE(s.IsBase10());
  EXPECT_EQ(s.NumPrecision(), 0u);
  EXPECT_EQ(s.GetHexPrefixChar(0), 0);
}

// The writers escape nothing: whatever a caller gives comes out byte for
// byte, so constant markup and entities stay as written.
TEST_F(Markup, EverythingIsWrittenAsGiven) {
  const char* data = "a<b>&\"q\"\n";
  // Escaping in the writer would spoil entities such as nbsp and handlers with quotes. A caller
  // with outside text therefore has to escape it before handing it over.
  Check({
      {"entity as element text", [](VStream_C& s) { s << td(nbsp); }, "<td>&nbsp;</td>"},
      {"handler with quotes", [](VStream_C& s) { s << span << onclick("show('a', \"b\")"); },
       "<span onClick=\"show('a', \"b\")\">"},
      {"attribute value", [&](VStream_C& s) { s << input << value(data); }, "<input value=\"a<b>&\"q\"\n\"/>"},
      {"element text", [&](VStream_C& s) { s << td(data); }, "<td>a<b>&\"q\"\n</td>"},
      {"comment text", [](VStream_C& s) { s << MarkupStringComment_MC("a&b") << MarkupCharComment_MC('<'); },
       "<!--a&b--><!--<-->"},
      {"char element", [](VStream_C& s) { s << MarkupCharTag_MC("td", '<'); }, "<td><</td>"},
      {"script body", [](VStream_C& s) { s << script("if (a < b && c) f('x');"); },
       "<script>if (a < b && c) f('x');</script>"},
      {"units and extra text", [](VStream_C& s) { s << td << width(50, "&") << MarkupIntExtraAttribute_MC(cols, 1, "'"); },
       "<td width=\"50&\" cols=\"1'\">"},
      {"image url and alt", [](VStream_C& s) { s << HtmlImage_C("x&y.gif", 0, 0, "<alt>"); },
       "<img border=\"0px\" src=\"x&y.gif\" alt=\"<alt>\"/>"},
      {"anchor url and query", [](VStream_C& s) { s << HtmlAnchorTag_C("p.htm?a=1&b=2")("n", "a&b"); },
       "<a href=\"p.htm?a=1&b=2?n=a&b\">"},
      {"constant markup", [](VStream_C& s) { s << nbsp << enctypeUrl; },
       "&nbsp; enctype=\"application/x-www-form-urlencoded\""},
  });
}

// What a page writer does with a model value: the name of a device comes
// from the controller and may hold anything. It goes into element text, an
// attribute and a script string (in a handler and in a script element).
void WriteDeviceRow(VStream_C& s, const char* deviceName) {
  using VStream_NS::attrtext;
  using VStream_NS::htmltext;
  using VStream_NS::scripttext;
  // The handler is a script string inside an attribute, so it needs two escapes in this order:
  // scripttext for the name, then attrtext for the whole call. The browser undoes them in reverse,
  // first the attribute's entities, then the script escapes. A single quote in the name first gets
  // a backslash, and then the quote itself becomes an entity.
  VStream_C handler(0);
  handler << "pick('" << scripttext(deviceName) << "')";
  handler.Terminate();
  s << tr << td << id("cell") << htmltext(deviceName) << -td;
  s << td << inputText << id("field") << value(attrtext(deviceName)) << -td;
  s << td << span << id("link") << onclick(attrtext(handler.Buffer_P())) << "pick" << -span << -td << -tr;
  // A browser does not decode entities in a script element, so the name goes through scripttext
  // alone. Writing the less-than sign as \x3c also keeps a closing script tag in a name from
  // ending the element.
  s << script << "var deviceName = '" << scripttext(deviceName) << "';" << -script;
}

// Has characters that could end element text, a quoted attribute or a script string: angle
// brackets, both quotes and the ampersand.
const char kHostileName[] = "<script>\"'&";

// The quotes that the handler itself puts around the name become entities too, since attrtext
// covers the whole call. In the script element the name's quotes stay plain behind their
// backslashes.
TEST_F(Markup, APageWriterEscapesOutsideTextForItsPlace) {
  Check({
      {"device row", [](VStream_C& s) { WriteDeviceRow(s, kHostileName); },
       "<tr><td id=\"cell\">&lt;script&gt;&quot;&#39;&amp;</td>"
       "<td><input type=\"text\" id=\"field\" value=\"&lt;script&gt;&quot;&#39;&amp;\"/></td>"
       "<td><span id=\"link\" onClick=\"pick(&#39;\\x3cscript\\x3e\\&quot;\\&#39;\\x26&#39;)\">pick</span></td></tr>"
       "<script>var deviceName = '\\x3cscript\\x3e\\\"\\'\\x26';</script>"},
  });
}

// The same row in a real browser: each place gives back the name itself.
// The check compares with the name built from its character codes, so it
// does not go through the writer under test.
TEST_F(Markup, ABrowserReadsTheNameBackInEveryPlace) {
  VStream_C page(0);
  page << "<html><body><table>";
  WriteDeviceRow(page, kHostileName);
  page << "</table><pre id=\"verdict\"></pre><script>"
          "var picked = null; function pick(n) { picked = n; }"
          "var codes = [";
  // Writes the name as numbers, 60 for the less-than sign, 115 for s and so on, with a comma
  // before each but the first. The characters are ASCII, so the codes are positive and too small
  // for a thousands separator.
  for (const char* c = kHostileName; *c != 0; ++c) page << (c == kHostileName ? "" : ",") << int(*c);
  // The click runs the row's handler, which stores its argument in picked before the verdict is
  // built. Two script elements are expected, the row's and this one; a name that took effect as
  // markup would add a third.
  page << "]; var want = String.fromCharCode.apply(null, codes);"
          "document.getElementById('link').click();"
          "document.getElementById('verdict').textContent = ["
          "'cell=' + (document.getElementById('cell').textContent === want),"
          "'field=' + (document.getElementById('field').value === want),"
          "'handler=' + (picked === want), 'script=' + (deviceName === want),"
          "'scripts=' + document.getElementsByTagName('script').length].join(' ');"
          "</script></body></html>";
  page.Terminate();
  root_.writeFile("/page.html", page.Buffer_P());
  const std::string profile = root_.path("/chromium");
  // dump-dom prints the document after its scripts have run, so the verdict can be read from the
  // output. Home and profile lie in the private root, away from the user's own settings.
  const std::string command = "env HOME=" + profile + " chromium --headless --no-sandbox --disable-gpu --no-first-run" +
                              " --user-data-dir=" + profile + " --virtual-time-budget=3000 --dump-dom file://" +
                              root_.path("/page.html") + " 2>/dev/null";
  std::string dom;
  if (FILE* out = popen(command.c_str(), "r")) {
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, out)) > 0) dom.append(chunk, got);
    EXPECT_EQ(pclose(out), 0);
  }
  // The dump also contains the script's source, but there no true follows 'cell=' directly, so the
  // text can match only if the comparisons ran. If the command could not be started, dom is empty
  // and this fails.
  EXPECT_NE(dom.find("cell=true field=true handler=true script=true scripts=2"), std::string::npos) << dom;
}

}  // namespace
