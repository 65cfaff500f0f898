// Markup written as a plain sequence of small values into a VStream_C: a
// tag constant writes its start tag, its negation the end tag, a call on it
// a whole element; attributes written after a tag land inside that tag,
// because the stream takes the tag's closing characters back, writes the
// attribute and puts them again.
//
// THE RULE FOR PAGE OUTPUT (every page writer follows it):
//
//   The markup writer and the HTML value classes (html-markup.h) write
//   exactly what they are given, byte for byte: tag and attribute names,
//   attribute values, element texts, comments, URLs, units and constants
//   such as nbsp ("&nbsp;") and script handlers. They escape nothing.
//
//   So every text from outside the program - model values (device, array
//   and controller names, event texts), form and query values,
//   configuration values - is escaped by the page writer at the place it
//   puts that text into the page, with the stream's manipulators of
//   vstream.h:
//     element text    s << td << VStream_NS::htmltext(name) << -td;
//     attribute value s << input << value(VStream_NS::attrtext(name));
//     script string   build the script with scripttext(name) inside its
//                     quotes; a script inside an attribute (onClick) is
//                     then given as attrtext(script) as well, and one
//                     inside a <script> element as it is.
//   Texts the program owns (resource texts, constants, numbers it formats)
//   are written as they are.
#pragma once
#pragma once

#include <cstdint>

#include "vstream.h"

// The global tag end written after a self-terminated tag.
extern const char* const eot_P;

// ---- manipulators ---------------------------------------------------------

class MarkupEndTag_MC {
 public:
  constexpr explicit MarkupEndTag_MC(const char* name) : name_(name) {}
  constexpr const char* Name_P() const { return name_; }

 private:
  const char* name_;
};

class MarkupStringTag_MC {
 public:
  constexpr MarkupStringTag_MC(const char* name, const char* text) : name_(name), text_(text) {}
  constexpr const char* Name_P() const { return name_; }
  constexpr const char* String_P() const { return text_; }

 private:
  const char* name_;
  const char* text_;
};

// An element whose content is one value: '<' name '>' value "</" name '>'.
template <typename VALUE_T>
class MarkupValueTag_TC {
 public:
  constexpr MarkupValueTag_TC(const char* name, VALUE_T value) : name_(name), value_(value) {}
  constexpr const char* Name_P() const { return name_; }
  constexpr VALUE_T Value() const { return value_; }

 private:
  const char* name_;
  VALUE_T value_;
};
using MarkupCharTag_MC = MarkupValueTag_TC<char>;
using MarkupLongTag_MC = MarkupValueTag_TC<long>;
using MarkupULongTag_MC = MarkupValueTag_TC<unsigned long>;
using MarkupDoubleTag_MC = MarkupValueTag_TC<double>;

class MarkupStringAttribute_MC {
 public:
  constexpr MarkupStringAttribute_MC(const char* name, const char* value) : name_(name), value_(value) {}
  constexpr const char* Name_P() const { return name_; }
  constexpr const char* Value_P() const { return value_; }

 private:
  const char* name_;
  const char* value_;
};

// A string attribute whose value is outside text, escaped for its place
// by the page writer: name(VStream_NS::attrtext(text)).
class MarkupEscapedAttribute_MC {
 public:
  constexpr MarkupEscapedAttribute_MC(const char* name, VStreamEscaped_MC value) : name_(name), value_(value) {}
  constexpr const char* Name_P() const { return name_; }
  constexpr const VStreamEscaped_MC& Value() const { return value_; }

 private:
  const char* name_;
  VStreamEscaped_MC value_;
};

class MarkupIntAttribute_C;

class MarkupIntAttribute_MC {
 public:
  constexpr MarkupIntAttribute_MC(int value, const MarkupIntAttribute_C& attribute)
      : value_(value), attribute_(&attribute) {}
  constexpr int Value() const { return value_; }
  const char* Name_P() const;

 private:
  int value_;
  const MarkupIntAttribute_C* attribute_;
};

class MarkupIntExtraAttribute_MC {
 public:
  constexpr MarkupIntExtraAttribute_MC(const MarkupIntAttribute_C& attribute, int value, const char* extra)
      : value_(value), extra_(extra), attribute_(&attribute) {}
  constexpr int Value() const { return value_; }
  constexpr const char* Extra_P() const { return extra_; }
  const char* Name_P() const;

 private:
  int value_;
  const char* extra_;
  const MarkupIntAttribute_C* attribute_;
};

// Free-form text or a value written inside the last tag, with no leading
// space and nothing around it.
template <typename VALUE_T>
class MarkupFreeFormAttribute_TC {
 public:
  constexpr explicit MarkupFreeFormAttribute_TC(VALUE_T value) : value_(value) {}
  constexpr VALUE_T Value() const { return value_; }

 private:
  VALUE_T value_;
};
using MarkupFreeFormCharAttribute_MC = MarkupFreeFormAttribute_TC<char>;
using MarkupFreeFormLongAttribute_MC = MarkupFreeFormAttribute_TC<long>;
using MarkupFreeFormULongAttribute_MC = MarkupFreeFormAttribute_TC<unsigned long>;
using MarkupFreeFormDoubleAttribute_MC = MarkupFreeFormAttribute_TC<double>;

class MarkupFreeFormStringAttribute_MC {
 public:
  constexpr explicit MarkupFreeFormStringAttribute_MC(const char* text) : text_(text) {}
  constexpr const char* String_P() const { return text_; }

 private:
  const char* text_;
};

// A character repeated; the attribute form lands inside the last tag.
template <int WHERE>
class MarkupFill_TC {
 public:
  constexpr MarkupFill_TC(char fillChar, uint32_t count) : fillChar_(fillChar), count_(count) {}
  constexpr char FillChar() const { return fillChar_; }
  constexpr uint32_t NumChars() const { return count_; }

 private:
  char fillChar_;
  uint32_t count_;
};
using MarkupFillChar_MC = MarkupFill_TC<0>;
using MarkupFillCharAttribute_MC = MarkupFill_TC<1>;
using MarkupFillCharComment_MC = MarkupFill_TC<2>;

class MarkupEndComment_MC {
 public:
  constexpr MarkupEndComment_MC() = default;
};

// A whole comment holding one value: "<!--" value "-->".
template <typename VALUE_T>
class MarkupValueComment_TC {
 public:
  constexpr explicit MarkupValueComment_TC(VALUE_T value) : value_(value) {}
  constexpr VALUE_T Value() const { return value_; }

 private:
  VALUE_T value_;
};
using MarkupCharComment_MC = MarkupValueComment_TC<char>;
using MarkupLongComment_MC = MarkupValueComment_TC<long>;
using MarkupULongComment_MC = MarkupValueComment_TC<unsigned long>;
using MarkupDoubleComment_MC = MarkupValueComment_TC<double>;

class MarkupStringComment_MC {
 public:
  constexpr explicit MarkupStringComment_MC(const char* text) : text_(text) {}
  constexpr const char* String_P() const { return text_; }

 private:
  const char* text_;
};

// ---- constants ------------------------------------------------------------

class MarkupTag_C {
 public:
  constexpr explicit MarkupTag_C(const char* name) : name_(name), endTag_(name) {}
  constexpr const char* Name_P() const { return name_; }
  constexpr const MarkupEndTag_MC& operator-() const { return endTag_; }
  constexpr MarkupStringTag_MC operator()(const char* text) const { return MarkupStringTag_MC(name_, text); }

 private:
  const char* name_;
  MarkupEndTag_MC endTag_;
};

class MarkupSelfTermTag_C : public MarkupTag_C {
 public:
  constexpr explicit MarkupSelfTermTag_C(const char* name) : MarkupTag_C(name) {}
};

class MarkupAttribute_C {
 public:
  constexpr explicit MarkupAttribute_C(const char* name) : name_(name) {}
  constexpr const char* Name_P() const { return name_; }

 private:
  const char* name_;
};

class MarkupStringAttribute_C : public MarkupAttribute_C {
 public:
  constexpr explicit MarkupStringAttribute_C(const char* name) : MarkupAttribute_C(name) {}
  constexpr MarkupStringAttribute_MC operator()(const char* value) const {
    return MarkupStringAttribute_MC(Name_P(), value);
  }
  constexpr MarkupEscapedAttribute_MC operator()(VStreamEscaped_MC value) const {
    return MarkupEscapedAttribute_MC(Name_P(), value);
  }
};

class MarkupIntAttribute_C : public MarkupAttribute_C {
 public:
  constexpr explicit MarkupIntAttribute_C(const char* name) : MarkupAttribute_C(name) {}
  constexpr MarkupIntAttribute_MC operator()(int value) const { return MarkupIntAttribute_MC(value, *this); }
};

inline const char* MarkupIntAttribute_MC::Name_P() const { return attribute_->Name_P(); }
inline const char* MarkupIntExtraAttribute_MC::Name_P() const { return attribute_->Name_P(); }

class MarkupFreeFormAttribute_C {
 public:
  constexpr MarkupFreeFormAttribute_C() = default;
  constexpr MarkupFreeFormStringAttribute_MC operator()(const char* text) const {
    return MarkupFreeFormStringAttribute_MC(text);
  }
  constexpr MarkupFreeFormLongAttribute_MC operator()(int value) const { return MarkupFreeFormLongAttribute_MC(value); }
  constexpr MarkupFreeFormLongAttribute_MC operator()(long value) const { return MarkupFreeFormLongAttribute_MC(value); }
  constexpr MarkupFreeFormULongAttribute_MC operator()(unsigned long value) const {
    return MarkupFreeFormULongAttribute_MC(value);
  }
};

class MarkupFillChar_C {
 public:
  constexpr explicit MarkupFillChar_C(char fillChar) : fillChar_(fillChar) {}
  constexpr char FillChar() const { return fillChar_; }
  constexpr MarkupFillChar_MC operator()(uint32_t count) const { return MarkupFillChar_MC(fillChar_, count); }

 private:
  char fillChar_;
};

class MarkupAnyFillChar_C {
 public:
  constexpr MarkupAnyFillChar_C() = default;
  constexpr MarkupFillChar_MC operator()(char fillChar, uint32_t count) const {
    return MarkupFillChar_MC(fillChar, count);
  }
};

class MarkupAttributeNewline_C {
 public:
  constexpr explicit MarkupAttributeNewline_C(uint32_t spaces) : spaces_(spaces) {}
  constexpr uint32_t NumSpaces() const { return spaces_; }
  constexpr MarkupAttributeNewline_C operator()(uint32_t spaces) const { return MarkupAttributeNewline_C(spaces); }

 private:
  uint32_t spaces_;
};

class MarkupComment_C {
 public:
  constexpr MarkupComment_C() = default;
};

namespace Markup_NS {

inline constexpr const char* nl = "\r\n";     // line break inside tags
inline constexpr const char* soc_P = "<!--";  // start of comment
inline constexpr const char* eoc_P = "-->";   // end of comment

inline constexpr MarkupFreeFormAttribute_C attr{};
inline constexpr MarkupComment_C comment{};
inline constexpr MarkupFillChar_C sp{' '};
inline constexpr MarkupFillChar_C star{'*'};
inline constexpr MarkupFillChar_C dash{'-'};
inline constexpr MarkupFillChar_C ddash{'='};
inline constexpr MarkupAnyFillChar_C fillwith{};
inline constexpr MarkupAttributeNewline_C anl{0};

}  // namespace Markup_NS

// ---- writing --------------------------------------------------------------

VStream_C& operator<<(VStream_C& s, const MarkupTag_C& tag);
VStream_C& operator<<(VStream_C& s, const MarkupSelfTermTag_C& tag);
VStream_C& operator<<(VStream_C& s, const MarkupEndTag_MC& tag);
VStream_C& operator<<(VStream_C& s, const MarkupStringTag_MC& tag);
VStream_C& operator<<(VStream_C& s, const MarkupCharTag_MC& tag);
VStream_C& operator<<(VStream_C& s, const MarkupLongTag_MC& tag);
VStream_C& operator<<(VStream_C& s, const MarkupULongTag_MC& tag);
VStream_C& operator<<(VStream_C& s, const MarkupDoubleTag_MC& tag);

VStream_C& operator<<(VStream_C& s, const MarkupAttribute_C& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupStringAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupEscapedAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupIntAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupIntExtraAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupFreeFormStringAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupFreeFormCharAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupFreeFormLongAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupFreeFormULongAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupFreeFormDoubleAttribute_MC& attribute);
VStream_C& operator<<(VStream_C& s, const MarkupAttributeNewline_C& newline);

VStream_C& operator<<(VStream_C& s, const MarkupFillChar_C& fill);
VStream_C& operator<<(VStream_C& s, const MarkupFillChar_MC& fill);
VStream_C& operator<<(VStream_C& s, const MarkupFillCharAttribute_MC& fill);
VStream_C& operator<<(VStream_C& s, const MarkupFillCharComment_MC& fill);

VStream_C& operator<<(VStream_C& s, const MarkupComment_C& comment);
VStream_C& operator<<(VStream_C& s, const MarkupEndComment_MC& comment);
VStream_C& operator<<(VStream_C& s, const MarkupStringComment_MC& comment);
VStream_C& operator<<(VStream_C& s, const MarkupCharComment_MC& comment);
VStream_C& operator<<(VStream_C& s, const MarkupLongComment_MC& comment);
VStream_C& operator<<(VStream_C& s, const MarkupULongComment_MC& comment);
VStream_C& operator<<(VStream_C& s, const MarkupDoubleComment_MC& comment);

// Writes an integer attribute value in plain decimal whatever the stream's
// flags; the flags stay as they were and the stream is left in base 10.
void MarkupPutPlainInteger(VStream_C& s, long value);

// Writes `write` inside the last tag: takes the tag end back, runs it and
// puts the tag end again.
template <typename WRITER_T>
VStream_C& MarkupInsideLastTag(VStream_C& s, WRITER_T write) {
  s.PopEOT();
  write();
  s.PushEOT();
  return s;
}
