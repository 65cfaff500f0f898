// The output stream: characters and charsets, strings with widths, buffer
// growth, the flush handler, the tag-end take-back and escaped data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "private_root.h"
#include "vstream.h"

namespace {

using namespace VStream_NS;

// Copies just the bytes up to PutOffset, so it needs no Terminate and shows what was put since the
// last flush or Discard.
std::string Written(const VStream_C& s) { return std::string(s.Buffer_P(), s.PutOffset()); }

// Keeps the size of each handover and joins the bytes, so a test can check both where the stream
// cut its output and that nothing was lost.
class Collector : public VStreamFlushHandler_C {
 public:
  void FlushHandler(const char* bytes, unsigned long count) override {
    sizes.push_back(count);
    data.append(bytes, count);
  }
  std::vector<unsigned long> sizes;
  std::string data;
};

// A charset that writes every code point as four hex digits, so tests can
// see which characters went through the charset layer.
class HexCharset : public VStreamCharset_C {
 public:
  // Takes four bits at a time from the top: 'A' is 0x0041, so the shifts 12, 8, 4 and 0 give
  // "0041". A code point that needs more than four digits is refused before any byte is written.
  bool PutChar(VStream_C& stream, uint32_t cp) const override {
    if (cp > 0xFFFF) return false;
    static const char kHex[] = "0123456789abcdef";
    for (int shift = 12; shift >= 0; shift -= 4) stream.PutByte(static_cast<unsigned char>(kHex[(cp >> shift) & 0xF]));
    return true;
  }
  uint32_t PopEOT(VStream_C&, uint32_t putOffset) const override { return putOffset; }
  const char* Charset() const override { return "hex"; }
};

// An encoding that writes refused characters as a numeric reference.
class ReferenceEncoding : public VStreamEncoding_C {
 public:
  // Returns true to say that the character is dealt with, so no substitute follows. 0x20AC is 8364
  // in decimal.
  bool PutOutOfRangeChar(VStream_C& stream, uint32_t cp) const override {
    const std::string reference = "&#" + std::to_string(cp) + ";";
    stream.PutBytes(reference.data(), static_cast<uint32_t>(reference.size()));
    return true;
  }
  const char* Encoding() const override { return "reference"; }
};

class VStream : public ::testing::Test {
 protected:
  testsupport::PrivateRoot root_;
};

TEST_F(VStream, CharactersGoThroughCharsetEncodingAndSubstitute) {
  VStream_C s(0);
  EXPECT_STREQ(s.PutCharset_P()->Charset(), "iso-8859-1");
  EXPECT_STREQ(s.PutEncoding_P()->Encoding(), "nop");
  s << 'A';
  s.PutChar(0xE9);     // one byte in iso-8859-1
  s.PutChar(0x20AC);   // refused by both layers: the substitute
  s.SetSubstituteChar(0);
  s.PutChar(0x20AC);   // dropped
  s << 'z';
  // The '?' comes from the first 0x20AC; the second left nothing, as a substitute of 0 means none.
  // A hex digit in its place would have extended the \xE9 escape.
  EXPECT_EQ(Written(s), std::string("A\xE9?z"));

  ReferenceEncoding reference;
  s.Discard();
  s.SetEncoding(&reference);
  s.PutChar(0x20AC);
  EXPECT_EQ(Written(s), "&#8364;");

  HexCharset hex;
  s.Discard();
  s.SetCharset(&hex);
  s << "A" << 'b';
  s.PutByte('!');  // raw bytes bypass the charset
  EXPECT_EQ(Written(s), "00410062!");
}

TEST_F(VStream, StringsArePaddedByWidthAndJustification) {
  // The padding is the width less the two characters of "ab". Width 5 leaves 3, which
  // centerleftjustify splits into 1 and 2 and centerrightjustify into 2 and 1. A width smaller
  // than the text cuts nothing.
  struct Case {
    VStreamJustify_MC justify;
    uint32_t width;
    const char* expected;
  } cases[] = {
      {rightjustify, 6, "    ab|"},
      {leftjustify, 6, "ab    |"},
      {centerleftjustify, 6, "  ab  |"},
      {centerleftjustify, 5, " ab  |"},
      {centerrightjustify, 5, "  ab |"},
      {decimaljustify, 5, "   ab|"},
      {rightjustify, 1, "ab|"},
  };
  for (const Case& c : cases) {
    VStream_C s(0);
    s << c.justify << fieldwidth(c.width) << "ab" << "|";
    EXPECT_EQ(Written(s), c.expected) << c.width;
    EXPECT_EQ(s.FieldWidth(), 0u);
  }
  VStream_C s(0);
  // 'x' is not padded but still uses up its width, so the null string needs a fieldwidth of its
  // own.
  s << rightjustify << fieldwidth(3) << 'x' << fieldwidth(3) << static_cast<const char*>(nullptr) << "|";
  EXPECT_EQ(Written(s), "x   |") << "a char resets the width; a null string is empty";
}

TEST_F(VStream, BufferGrowsGeometricallyThenInPages) {
  VStream_C s(0);
  std::vector<uint32_t> sizes;
  for (int i = 0; i < 20000; ++i) {
    s << 'x';
    if (sizes.empty() || sizes.back() != s.BufferSize()) sizes.push_back(s.BufferSize());
  }
  // Sizes double up to 8192 and then rise by 4096 at a time. The last, 20480, is the first that
  // holds 20000 bytes.
  std::vector<uint32_t> expected = {32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 12288, 16384, 20480};
  EXPECT_EQ(sizes, expected);
  EXPECT_EQ(Written(s), std::string(20000, 'x'));

  VStream_C big(4096);
  big.PutByte('-', 4096);
  big.PutBytes("abc", 3);  // need 4099: the first page multiple above it
  EXPECT_EQ(big.BufferSize(), 8192u);
  big.PutByte('-', 9000);  // need 13099
  EXPECT_EQ(big.BufferSize(), 16384u);
}

TEST_F(VStream, TerminateMakesAZeroEndedStringWithoutAdvancing) {
  VStream_C s(4);
  s << "abcd";
  // The four characters fill the buffer, so the closing zero needs a fifth byte. The put offset
  // stays at 4, which lets "ef" overwrite the zero.
  s.Terminate();
  EXPECT_EQ(s.PutOffset(), 4u);
  EXPECT_STREQ(s.Buffer_P(), "abcd");
  s << "ef";
  s.Terminate();
  EXPECT_STREQ(s.Buffer_P(), "abcdef");
  s.Discard();
  s.Terminate();
  EXPECT_STREQ(s.Buffer_P(), "");
}

TEST_F(VStream, FlushHandlerGetsFullBuffersAndTheTail) {
  Collector sink;
  VStream_C s(8192);
  s.AttachFlushHandler(&sink);
  std::string expected;
  for (int i = 0; i < 20000; ++i) {
    const char c = static_cast<char>('a' + i % 26);
    s << c;
    expected += c;
  }
  s.Flush();
  ASSERT_EQ(sink.sizes.size(), 3u);
  EXPECT_EQ(sink.sizes[0], 8192u);
  EXPECT_EQ(sink.sizes[1], 8192u);
  EXPECT_EQ(sink.sizes[2], 20000u - 2 * 8192u);
  EXPECT_EQ(sink.data, expected);
  EXPECT_EQ(s.BufferSize(), 8192u) << "with a handler the buffer is handed over, not grown";
  EXPECT_EQ(s.PutOffset(), 0u);
}

TEST_F(VStream, StringThatDoesNotFitFlushesFirstOrGrowsWithoutAutoFlush) {
  Collector sink;
  VStream_C s(8192);
  s.AttachFlushHandler(&sink);
  const std::string first(8000, 'a');
  const std::string second(500, 'b');
  // 8000 + 500 is more than 8192, so the first string goes out whole before the second is put; the
  // second is not split to fill the buffer.
  s << first.c_str() << second.c_str();
  ASSERT_EQ(sink.sizes.size(), 1u);
  EXPECT_EQ(sink.data, first);
  EXPECT_EQ(Written(s), second) << "continues at offset 0";

  Collector quiet;
  VStream_C g(8192);
  g.AttachFlushHandler(&quiet);
  g.SetNoAutoFlush();
  g << first.c_str() << second.c_str();
  EXPECT_TRUE(quiet.sizes.empty());
  // With automatic flushing off the 8500 bytes must stay together, and the next multiple of 4096
  // above them is 12288.
  EXPECT_EQ(g.BufferSize(), 12288u);
  EXPECT_EQ(Written(g), first + second);

  VStream_C dropped(16);
  dropped << "gone";
  dropped.Flush();  // no handler: the bytes are dropped
  EXPECT_EQ(dropped.PutOffset(), 0u);
}

TEST_F(VStream, SeveralMegabytesPassThroughUnchanged) {
  std::string text;
  text.reserve(5u << 20);
  for (uint32_t i = 0; text.size() < (5u << 20); ++i) {
    text += "<tr><td>row ";
    text += std::to_string(i);
    text += "</td></tr>\n";
  }
  Collector sink;
  VStream_C s(8192);
  s.AttachFlushHandler(&sink);
  s << text.c_str();  // one item larger than the buffer
  std::string mixed;
  // Thousands separators would make numbers from 1000 up differ from those of std::to_string.
  s << no1000sep;
  for (int i = 0; i < 100000; ++i) {
    s << "v=" << i << ';';
    mixed += "v=" + std::to_string(i) + ';';
  }
  s.Flush();
  EXPECT_EQ(sink.data.size(), text.size() + mixed.size());
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print megabytes of text on a mismatch.
  EXPECT_TRUE(sink.data == text + mixed);
  // Leaves out the first handover, which may hold the one oversized string, and the last, which is
  // the tail.
  for (size_t k = 1; k + 1 < sink.sizes.size(); ++k) EXPECT_LE(sink.sizes[k], s.BufferSize());
}

TEST_F(VStream, TagEndIsTakenBackAndRestored) {
  VStream_C s(0);
  s << "a<b>";
  s.PopEOT();
  EXPECT_EQ(Written(s), "a<b");
  EXPECT_TRUE(s.IsEotGtPopped());
  EXPECT_FALSE(s.IsEotSlashPopped());
  s << " x";
  s.PushEOT();
  EXPECT_EQ(Written(s), "a<b x>");
  EXPECT_FALSE(s.IsEotGtPopped());

  s.Discard();
  s << "<br/>";
  s.PopEOT();
  EXPECT_EQ(Written(s), "<br");
  EXPECT_TRUE(s.IsEotGtPopped() && s.IsEotSlashPopped());
  s << " clear";
  s.PushEOT();
  EXPECT_EQ(Written(s), "<br clear/>");

  // Nothing is taken back when the output does not end in '>', and a lone slash is plain text.
  // PushEOT then has nothing to restore and must not add a '>'.
  for (const char* unchanged : {"", "text", "a/"}) {
    VStream_C u(0);
    u << unchanged;
    u.PopEOT();
    EXPECT_EQ(Written(u), unchanged);
    EXPECT_FALSE(u.IsEotGtPopped() || u.IsEotSlashPopped());
    u.PushEOT();
    EXPECT_EQ(Written(u), unchanged);
  }
}

TEST_F(VStream, DataIsEscapedForItsPlace) {
  const char* data = "a<b>&\"c\" 'd'\r\ne\\f\t";
  // The same data goes to three places. Line ends and tabs stay as they are in text, but become
  // numeric references in an attribute and backslash escapes in a script. There '<' is written as
  // \x3c too, so a closing script tag inside the data cannot end the element.
  struct Case {
    VStreamEscaped_MC escaped;
    const char* expected;
  } cases[] = {
      {htmltext(data), "a&lt;b&gt;&amp;&quot;c&quot; &#39;d&#39;\r\ne\\f\t"},
      {attrtext(data), "a&lt;b&gt;&amp;&quot;c&quot; &#39;d&#39;&#13;&#10;e\\f&#9;"},
      {scripttext(data), "a\\x3cb\\x3e\\x26\\\"c\\\" \\'d\\'\\r\\ne\\\\f\\t"},
      {scripttext("</script>\x01"), "\\x3c/script\\x3e\\x01"},
      {htmltext(nullptr), ""},
      {attrtext("plain text 123"), "plain text 123"},
  };
  for (const Case& c : cases) {
    VStream_C s(0);
    s << c.escaped;
    EXPECT_EQ(Written(s), c.expected);
  }
  VStream_C s(0);
  s.PutHtmlText("<").PutAttributeText("\"").PutScriptText("'");
  EXPECT_EQ(Written(s), "&lt;&quot;\\'");
}

}  // namespace
