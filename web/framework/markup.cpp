// Writing the markup values into the output stream.
#include "markup.h"

// Turns small markup value objects into text on a VStream_C, so that a page is built by a chain of
// insertions. Tags, fills and comments go straight to the stream. Attributes instead hand a
// callback to MarkupInsideLastTag, because they belong to a tag that was inserted before them. The
// stream carries the state between insertions, its number format included, so the order of
// insertions is the order of the markup.
const char* const eot_P = "/>";

namespace {

// A fill of more characters than this is a caller's mistake and writes
// nothing.
constexpr uint32_t kMaxFill = 2047;  // characters

// Returns the stream, so a caller can chain the element's content straight after the start tag.
VStream_C& StartTag(VStream_C& s, const char* name) { return s << '<' << name << '>'; }
VStream_C& EndTag(VStream_C& s, const char* name) { return s << "</" << name << '>'; }

// ' name="' before an attribute value.
void AttributeStart(VStream_C& s, const char* name) { s << ' ' << name << "=\""; }

// The limit drops a fill rather than cutting it: 2047 characters are written in full, 2048 give
// none.
void PutFill(VStream_C& s, char fillChar, uint32_t count) {
  if (count > kMaxFill) return;
  // Plain char may be signed; the cast keeps a character above 127 from widening to a negative
  // number.
  s.PutByte(static_cast<unsigned char>(fillChar), count);
}

}  // namespace

// Writes value in decimal without grouping, whatever the stream is set to: 1234567 comes out as
// those seven digits. The caller's number flags are saved first and put back afterwards, so page
// text that follows keeps its format.
void MarkupPutPlainInteger(VStream_C& s, long value) {
  const uint32_t flags = s.NumFlags();
  s.SetBase10();
  s.SetNo1000Seperator();
  s << value;
  s.SetNumFlags(flags);
}

// ---- tags -------------------------------------------------------------------

VStream_C& operator<<(VStream_C& s, const MarkupTag_C& tag) { return StartTag(s, tag.Name_P()); }

// The element closes itself, so no end tag follows: the name "br" gives "<br/>".
VStream_C& operator<<(VStream_C& s, const MarkupSelfTermTag_C& tag) {
  s << '<' << tag.Name_P();
  s.GuaranteeBuffer(8);
  return s << eot_P;
}

VStream_C& operator<<(VStream_C& s, const MarkupEndTag_MC& tag) { return EndTag(s, tag.Name_P()); }

VStream_C& operator<<(VStream_C& s, const MarkupStringTag_MC& tag) {
  StartTag(s, tag.Name_P()) << tag.String_P();
  return EndTag(s, tag.Name_P());
}

VStream_C& operator<<(VStream_C& s, const MarkupCharTag_MC& tag) {
  StartTag(s, tag.Name_P()) << tag.Value();
  return EndTag(s, tag.Name_P());
}

// The number follows the stream's current base and grouping, unlike the integer attributes, which
// go through MarkupPutPlainInteger.
VStream_C& operator<<(VStream_C& s, const MarkupLongTag_MC& tag) {
  StartTag(s, tag.Name_P()) << tag.Value();
  return EndTag(s, tag.Name_P());
}

VStream_C& operator<<(VStream_C& s, const MarkupULongTag_MC& tag) {
  StartTag(s, tag.Name_P()) << tag.Value();
  return EndTag(s, tag.Name_P());
}

VStream_C& operator<<(VStream_C& s, const MarkupDoubleTag_MC& tag) {
  StartTag(s, tag.Name_P()) << tag.Value();
  return EndTag(s, tag.Name_P());
}

// ---- attributes ---------------------------------------------------------------

VStream_C& operator<<(VStream_C& s, const MarkupAttribute_C& attribute) {
  // A name without a value, such as " checked"; the leading space parts it from what stands
  // before.
  return MarkupInsideLastTag(s, [&] { s << ' ' << attribute.Name_P(); });
}

VStream_C& operator<<(VStream_C& s, const MarkupStringAttribute_MC& attribute) {
  // AttributeStart leaves the quote open, so the same callback must close it: "width" and "5" give
  // ' width="5"'. The callback captures by reference and is valid only until this operator
  // returns.
  return MarkupInsideLastTag(s, [&] {
    AttributeStart(s, attribute.Name_P());
    s << attribute.Value_P() << '"';
  });
}

VStream_C& operator<<(VStream_C& s, const MarkupEscapedAttribute_MC& attribute) {
  return MarkupInsideLastTag(s, [&] {
    AttributeStart(s, attribute.Name_P());
    s << attribute.Value() << '"';
  });
}

VStream_C& operator<<(VStream_C& s, const MarkupIntAttribute_MC& attribute) {
  return MarkupInsideLastTag(s, [&] {
    AttributeStart(s, attribute.Name_P());
    MarkupPutPlainInteger(s, attribute.Value());
    s << '"';
  });
}

VStream_C& operator<<(VStream_C& s, const MarkupIntExtraAttribute_MC& attribute) {
  // The extra text lands inside the quotes, right after the number: 50 with "%" gives "50%" as the
  // value.
  return MarkupInsideLastTag(s, [&] {
    AttributeStart(s, attribute.Name_P());
    MarkupPutPlainInteger(s, attribute.Value());
    s << attribute.Extra_P() << '"';
  });
}

VStream_C& operator<<(VStream_C& s, const MarkupFreeFormStringAttribute_MC& attribute) {
  // Neither space, name nor quotes are added; the string must bring its own leading space or it
  // runs into the text before it.
  return MarkupInsideLastTag(s, [&] { s << attribute.String_P(); });
}

VStream_C& operator<<(VStream_C& s, const MarkupFreeFormCharAttribute_MC& attribute) {
  return MarkupInsideLastTag(s, [&] { s << attribute.Value(); });
}

VStream_C& operator<<(VStream_C& s, const MarkupFreeFormLongAttribute_MC& attribute) {
  // Uses the stream's own number format, with no switch to plain decimal.
  return MarkupInsideLastTag(s, [&] { s << attribute.Value(); });
}

VStream_C& operator<<(VStream_C& s, const MarkupFreeFormULongAttribute_MC& attribute) {
  return MarkupInsideLastTag(s, [&] { s << attribute.Value(); });
}

VStream_C& operator<<(VStream_C& s, const MarkupFreeFormDoubleAttribute_MC& attribute) {
  return MarkupInsideLastTag(s, [&] { s << attribute.Value(); });
}

VStream_C& operator<<(VStream_C& s, const MarkupAttributeNewline_C& newline) {
  return MarkupInsideLastTag(s, [&] {
    // The line end is written before the indent, so a count above kMaxFill loses only the spaces.
    s.PutBytes(Markup_NS::nl, 2);
    if (newline.NumSpaces() >= 1) PutFill(s, ' ', newline.NumSpaces());
  });
}

// ---- fill characters --------------------------------------------------------------

VStream_C& operator<<(VStream_C& s, const MarkupFillChar_C& fill) {
  PutFill(s, fill.FillChar(), 1);
  return s;
}

VStream_C& operator<<(VStream_C& s, const MarkupFillChar_MC& fill) {
  PutFill(s, fill.FillChar(), fill.NumChars());
  return s;
}

VStream_C& operator<<(VStream_C& s, const MarkupFillCharAttribute_MC& fill) {
  return MarkupInsideLastTag(s, [&] { PutFill(s, fill.FillChar(), fill.NumChars()); });
}

// The comment marks are written even when the fill is dropped for its length, which leaves an
// empty comment.
VStream_C& operator<<(VStream_C& s, const MarkupFillCharComment_MC& fill) {
  s << Markup_NS::soc_P;
  PutFill(s, fill.FillChar(), fill.NumChars());
  return s << Markup_NS::eoc_P;
}

// ---- comments -------------------------------------------------------------------

VStream_C& operator<<(VStream_C& s, const MarkupComment_C&) { return s << Markup_NS::soc_P; }

// Pairs with an earlier MarkupComment_C; whatever is inserted between the two becomes comment
// text.
VStream_C& operator<<(VStream_C& s, const MarkupEndComment_MC&) { return s << Markup_NS::eoc_P; }

// Writes a whole comment at once; the string must not contain the closing mark, which would end it
// early.
VStream_C& operator<<(VStream_C& s, const MarkupStringComment_MC& comment) {
  return s << Markup_NS::soc_P << comment.String_P() << Markup_NS::eoc_P;
}

VStream_C& operator<<(VStream_C& s, const MarkupCharComment_MC& comment) {
  return s << Markup_NS::soc_P << comment.Value() << Markup_NS::eoc_P;
}

VStream_C& operator<<(VStream_C& s, const MarkupLongComment_MC& comment) {
  return s << Markup_NS::soc_P << comment.Value() << Markup_NS::eoc_P;
}

VStream_C& operator<<(VStream_C& s, const MarkupULongComment_MC& comment) {
  return s << Markup_NS::soc_P << comment.Value() << Markup_NS::eoc_P;
}

VStream_C& operator<<(VStream_C& s, const MarkupDoubleComment_MC& comment) {
  return s << Markup_NS::soc_P << comment.Value() << Markup_NS::eoc_P;
}
