// VStream_C: the one output stream of the web application. Pages, scripts,
// header values and log texts are all written into one; the response's
// stream hands its bytes to the web server through a flush handler, and
// small local streams serve as string builders (write, Terminate, read
// Buffer_P). Characters pass through a pluggable charset and encoding;
// numbers are formatted by the stream itself (vstream-number.cpp) under the
// modes, precisions, flags and justification that the manipulators set.
#pragma once

#include <cstdint>

#include "dynbuff.h"

class VStream_C;
class BasicStreamProperties_C;
class ResourceID_C;

// Converts one code point into bytes of the stream. The shared instances are
// stateless, so one object serves every stream of every thread.
class VStreamCharset_C {
 public:
  // Writes the character and returns true, or returns false to refuse it.
  virtual bool PutChar(VStream_C& stream, uint32_t codePoint) const = 0;
  // Takes back the end of the last tag ('>' and a '/' before it) and
  // returns the new put offset.
  virtual uint32_t PopEOT(VStream_C& stream, uint32_t putOffset) const = 0;
  virtual const char* Charset() const = 0;

 protected:
  // Charsets are never deleted through this base; the shared ones are
  // constants that must be usable before any constructor has run.
  ~VStreamCharset_C() = default;
};

// Second chance for characters the charset refuses.
class VStreamEncoding_C {
 public:
  virtual bool PutOutOfRangeChar(VStream_C& stream, uint32_t codePoint) const = 0;
  virtual const char* Encoding() const = 0;

 protected:
  ~VStreamEncoding_C() = default;
};

// Receiver of the bytes a stream flushes.
class VStreamFlushHandler_C {
 public:
  virtual ~VStreamFlushHandler_C() = default;
  virtual void FlushHandler(const char* bytes, unsigned long count) = 0;
};

// Code points 0..255 as one byte each; anything above is refused.
class VStreamIso8859_1_C : public VStreamCharset_C {
 public:
  constexpr VStreamIso8859_1_C() = default;
  bool PutChar(VStream_C& stream, uint32_t codePoint) const override;
  uint32_t PopEOT(VStream_C& stream, uint32_t putOffset) const override;
  const char* Charset() const override { return "iso-8859-1"; }
};

// Refuses every character.
class VStreamNopEncoding_C : public VStreamEncoding_C {
 public:
  constexpr VStreamNopEncoding_C() = default;
  bool PutOutOfRangeChar(VStream_C&, uint32_t) const override { return false; }
  const char* Encoding() const override { return "nop"; }
};

// ---- manipulators ---------------------------------------------------------

class VStreamSetNumericMode_MC {
 public:
  constexpr explicit VStreamSetNumericMode_MC(uint32_t mode) : mode_(mode) {}
  constexpr uint32_t Value() const { return mode_; }

 private:
  uint32_t mode_;
};

class VStreamNumericModePrec_MC {
 public:
  constexpr VStreamNumericModePrec_MC(uint32_t mode, uint32_t precision)
      : mode_(mode), precision_(precision) {}
  constexpr uint32_t Mode() const { return mode_; }
  constexpr uint32_t Value() const { return precision_; }

 private:
  uint32_t mode_;
  uint32_t precision_;
};

// One count-valued setting; the constants hold 0 and their call operator
// gives a manipulator with another count.
template <int WHICH>
class VStreamCountManip_TC {
 public:
  constexpr explicit VStreamCountManip_TC(uint32_t n) : n_(n) {}
  constexpr VStreamCountManip_TC operator()(uint32_t n) const { return VStreamCountManip_TC(n); }
  constexpr uint32_t Value() const { return n_; }

 private:
  uint32_t n_;
};
using VStreamNumericPrecision_MC = VStreamCountManip_TC<0>;
using VStreamDecimalPrecision_MC = VStreamCountManip_TC<1>;
using VStreamExponentPrecision_MC = VStreamCountManip_TC<2>;
using VStreamFieldWidth_MC = VStreamCountManip_TC<3>;

class VStreamJustify_MC {
 public:
  constexpr explicit VStreamJustify_MC(uint32_t justification) : justification_(justification) {}
  constexpr uint32_t Value() const { return justification_; }

 private:
  uint32_t justification_;
};

class VStreamJustifyWidth_MC {
 public:
  constexpr VStreamJustifyWidth_MC(uint32_t justification, uint32_t width)
      : justification_(justification), width_(width) {}
  constexpr uint32_t Justification() const { return justification_; }
  constexpr uint32_t Width() const { return width_; }

 private:
  uint32_t justification_;
  uint32_t width_;
};

class VStreamClrNumericFlag_MC {
 public:
  constexpr explicit VStreamClrNumericFlag_MC(uint32_t bits) : bits_(bits) {}
  constexpr uint32_t Value() const { return bits_; }

 private:
  uint32_t bits_;
};

class VStreamSetNumericFlag_MC {
 public:
  constexpr explicit VStreamSetNumericFlag_MC(uint32_t bits) : set_(bits), clear_(bits) {}
  constexpr uint32_t Value() const { return set_; }
  constexpr VStreamClrNumericFlag_MC operator-() const { return VStreamClrNumericFlag_MC(clear_); }

 private:
  uint32_t set_;
  uint32_t clear_;
};

class VStreamDefaults_MC {
 public:
  constexpr VStreamDefaults_MC() = default;
};

// Text given as data, escaped for the place it is written to.
class VStreamEscaped_MC {
 public:
  enum Place : uint32_t { kElementText = 0, kAttributeValue = 1, kScriptString = 2 };
  constexpr VStreamEscaped_MC(Place place, const char* text) : place_(place), text_(text) {}
  constexpr Place Where() const { return place_; }
  constexpr const char* String_P() const { return text_; }

 private:
  Place place_;
  const char* text_;
};

namespace VStream_NS {

// Numeric modes.
enum : uint32_t {
  kBase10 = 0,
  kEngineering = 1,
  kPower10 = 2,
  kBase16 = 3,
  kPower1024 = 4,
  kBinary = 5,
};

// Numeric flag bits.
enum : uint32_t {
  kNo1000Sep = 0x1,
  kNoLeadZero = 0x2,
  kShowPositive = 0x4,
  kShowPositiveExponent = 0x8,
  kNoNegative = 0x10,
  kShowDecimalPoint = 0x20,
  kPower1024StepUp = 0x40,
  kCapitals = 0x80,
  kNoExponent = 0x100,
  kTruncate = 0x200,
};

// Justifications.
enum : uint32_t {
  kLeftJustify = 0,
  kRightJustify = 1,
  kCenterLeftJustify = 2,
  kCenterRightJustify = 3,
  kDecimalJustify = 4,
};

inline constexpr VStreamIso8859_1_C iso8859_1{};
inline constexpr VStreamNopEncoding_C nopEncoding{};

inline constexpr VStreamSetNumericMode_MC base10{kBase10};
inline constexpr VStreamSetNumericMode_MC engineering{kEngineering};
inline constexpr VStreamSetNumericMode_MC power10{kPower10};
inline constexpr VStreamSetNumericMode_MC base16{kBase16};
inline constexpr VStreamSetNumericMode_MC power1024{kPower1024};
inline constexpr VStreamSetNumericMode_MC binary{kBinary};

inline constexpr VStreamSetNumericFlag_MC no1000sep{kNo1000Sep};
inline constexpr VStreamSetNumericFlag_MC noleadzero{kNoLeadZero};
inline constexpr VStreamSetNumericFlag_MC showpositive{kShowPositive};
inline constexpr VStreamSetNumericFlag_MC showpositiveexponent{kShowPositiveExponent};
inline constexpr VStreamSetNumericFlag_MC nonegative{kNoNegative};
inline constexpr VStreamSetNumericFlag_MC showdecimalpoint{kShowDecimalPoint};
inline constexpr VStreamSetNumericFlag_MC power1024stepup{kPower1024StepUp};
inline constexpr VStreamSetNumericFlag_MC capitals{kCapitals};
inline constexpr VStreamSetNumericFlag_MC noexponent{kNoExponent};
inline constexpr VStreamSetNumericFlag_MC truncate{kTruncate};

inline constexpr VStreamJustify_MC leftjustify{kLeftJustify};
inline constexpr VStreamJustify_MC rightjustify{kRightJustify};
inline constexpr VStreamJustify_MC centerleftjustify{kCenterLeftJustify};
inline constexpr VStreamJustify_MC centerrightjustify{kCenterRightJustify};
inline constexpr VStreamJustify_MC decimaljustify{kDecimalJustify};

inline constexpr VStreamNumericPrecision_MC numprecision{0};
inline constexpr VStreamDecimalPrecision_MC decprecision{0};
inline constexpr VStreamExponentPrecision_MC expprecision{0};
inline constexpr VStreamFieldWidth_MC fieldwidth{0};
inline constexpr VStreamDefaults_MC defaults{};

// Escaped data: element text ('<', '>', '&' and quotes as entities),
// attribute values (the same plus line breaks and tabs as character
// references) and script string literals (backslash escapes, with '<', '>'
// and '&' as \x escapes so a string can neither end a script element nor be
// read as an entity inside an event-handler attribute).
constexpr VStreamEscaped_MC htmltext(const char* text) {
  return VStreamEscaped_MC(VStreamEscaped_MC::kElementText, text);
}
constexpr VStreamEscaped_MC attrtext(const char* text) {
  return VStreamEscaped_MC(VStreamEscaped_MC::kAttributeValue, text);
}
constexpr VStreamEscaped_MC scripttext(const char* text) {
  return VStreamEscaped_MC(VStreamEscaped_MC::kScriptString, text);
}

}  // namespace VStream_NS

// ---- the stream -----------------------------------------------------------

class VStream_C : public DynamicBuffer_C {
 public:
  explicit VStream_C(uint32_t bufferSize);
  virtual ~VStream_C();
  VStream_C(const VStream_C&) = delete;
  VStream_C& operator=(const VStream_C&) = delete;

  void SetDefaults();

  // Buffer and flushing.
  void AttachFlushHandler(VStreamFlushHandler_C* handler) { flushHandler_ = handler; }
  void DetachFlushHandler() { flushHandler_ = nullptr; }
  bool IsNoAutoFlush() const { return (streamFlags_ & kNoAutoFlushBit) != 0; }
  void SetNoAutoFlush() { streamFlags_ |= kNoAutoFlushBit; }
  void ClrNoAutoFlush() { streamFlags_ &= ~kNoAutoFlushBit; }
  void Flush();
  void Discard() { putOffset_ = 0; }
  void Terminate();
  uint32_t PutOffset() const { return putOffset_; }
  uint32_t BufferSize() const { return Size(); }
  void GuaranteeBuffer(uint32_t n);

  // Characters and raw bytes.
  void PutChar(uint32_t codePoint);
  void PutByte(unsigned char byte) {
    if (putOffset_ >= Size()) AllocMore(1);
    Buffer_P()[putOffset_++] = static_cast<char>(byte);
  }
  void PutByte(unsigned char byte, uint32_t count);
  void PutBytes(const void* bytes, uint32_t count);
  VStream_C& Put(char c) {
    // Most characters go straight into a buffer that has room.
    if (charset_ == &VStream_NS::iso8859_1 && putOffset_ < Size()) {
      Buffer_P()[putOffset_++] = c;
      fieldWidth_ = 0;
      return *this;
    }
    return PutCharItem(c);
  }
  VStream_C& Put(const char* text) {
    // Unpadded text that fits, with one byte to spare, is copied in one
    // pass; anything else takes the general path, which may flush first.
    if (fieldWidth_ == 0 && charset_ == &VStream_NS::iso8859_1 && text != nullptr && Buffer_P() != nullptr) {
      char* buffer = Buffer_P();
      const uint32_t last = Size() - 1;
      uint32_t put = putOffset_;
      for (const char* p = text; put < last; ++p) {
        if (*p == 0) {
          putOffset_ = put;
          return *this;
        }
        buffer[put++] = *p;
      }
    }
    return PutStringItem(text);
  }
  VStream_C& operator<<(char c) { return Put(c); }
  VStream_C& operator<<(const char* text) { return Put(text); }

  // Data written escaped for its place (see VStream_NS::htmltext).
  VStream_C& PutEscaped(VStreamEscaped_MC::Place place, const char* text);
  VStream_C& PutHtmlText(const char* text) { return PutEscaped(VStreamEscaped_MC::kElementText, text); }
  VStream_C& PutAttributeText(const char* text) { return PutEscaped(VStreamEscaped_MC::kAttributeValue, text); }
  VStream_C& PutScriptText(const char* text) { return PutEscaped(VStreamEscaped_MC::kScriptString, text); }

  // Numbers (vstream-number.cpp).
  VStream_C& Put(int64_t value, uint32_t sizeInBytes);
  VStream_C& Put(uint64_t value, uint32_t sizeInBytes);
  VStream_C& Put(double value);
  void PutBase10(uint64_t value, bool negative);
  void PutBase16(uint64_t value, bool negative, uint32_t sizeInBytes);
  void PutPower1024(uint64_t value, bool negative);
  // digits: values 0..9, least significant first; fraction digits first.
  // More than 32 integer digits throw InvalidParamException_C.
  void PutDigits(const unsigned char* digits, uint32_t intDigits, uint32_t fracDigits, bool negative);

  VStream_C& operator<<(int v) { return Put(static_cast<int64_t>(v), 4); }
  VStream_C& operator<<(long v) { return Put(static_cast<int64_t>(v), 4); }
  VStream_C& operator<<(short v) { return Put(static_cast<int64_t>(v), 2); }
  VStream_C& operator<<(long long v) { return Put(static_cast<int64_t>(v), 8); }
  VStream_C& operator<<(unsigned int v) { return Put(static_cast<uint64_t>(v), 4); }
  VStream_C& operator<<(unsigned long v) { return Put(static_cast<uint64_t>(v), 4); }
  VStream_C& operator<<(unsigned short v) { return Put(static_cast<uint64_t>(v), 2); }
  VStream_C& operator<<(unsigned char v) { return Put(static_cast<uint64_t>(v), 1); }
  VStream_C& operator<<(unsigned long long v) { return Put(static_cast<uint64_t>(v), 8); }
  VStream_C& operator<<(double v) { return Put(v); }
  VStream_C& operator<<(float v) { return Put(static_cast<double>(v)); }

  // Numeric mode.
  uint32_t NumericMode() const { return numericMode_; }
  void SetNumericMode(uint32_t mode) { numericMode_ = mode; }
#define VSTREAM_CHOICE_ACCESSORS(NAME, FIELD, VALUE)           \
  bool Is##NAME() const { return FIELD == VStream_NS::VALUE; } \
  void Set##NAME() { FIELD = VStream_NS::VALUE; }
  VSTREAM_CHOICE_ACCESSORS(Base10, numericMode_, kBase10)
  VSTREAM_CHOICE_ACCESSORS(Engineering, numericMode_, kEngineering)
  VSTREAM_CHOICE_ACCESSORS(Power10, numericMode_, kPower10)
  VSTREAM_CHOICE_ACCESSORS(Base16, numericMode_, kBase16)
  VSTREAM_CHOICE_ACCESSORS(Power1024, numericMode_, kPower1024)

  // Precisions.
  uint32_t NumPrecision() const { return numPrecision_; }
  void SetNumPrecision(uint32_t n) { numPrecision_ = n; }
  uint32_t DecPrecision() const { return decPrecision_; }
  void SetDecPrecision(uint32_t n) { decPrecision_ = n; }
  uint32_t ExpPrecision() const { return expPrecision_; }
  void SetExpPrecision(uint32_t n) { expPrecision_ = n; }
  int32_t NumericExponent() const { return numericExponent_; }

  // Numeric flags.
  uint32_t NumFlags() const { return numFlags_; }
  void SetNumFlags(uint32_t flags) { numFlags_ = flags; }
#define VSTREAM_FLAG_ACCESSORS(NAME, BIT)                     \
  bool Is##NAME() const { return (numFlags_ & (BIT)) != 0; } \
  void Set##NAME() { numFlags_ |= (BIT); }                   \
  void Clr##NAME() { numFlags_ &= ~(BIT); }
  VSTREAM_FLAG_ACCESSORS(No1000Seperator, VStream_NS::kNo1000Sep)
  VSTREAM_FLAG_ACCESSORS(NoLeadZero, VStream_NS::kNoLeadZero)
  VSTREAM_FLAG_ACCESSORS(ShowPositive, VStream_NS::kShowPositive)
  VSTREAM_FLAG_ACCESSORS(ShowPositiveExponent, VStream_NS::kShowPositiveExponent)
  VSTREAM_FLAG_ACCESSORS(NoNegative, VStream_NS::kNoNegative)
  VSTREAM_FLAG_ACCESSORS(ShowDecimal, VStream_NS::kShowDecimalPoint)
  VSTREAM_FLAG_ACCESSORS(Power1024StepUp, VStream_NS::kPower1024StepUp)
  VSTREAM_FLAG_ACCESSORS(Capitals, VStream_NS::kCapitals)
  VSTREAM_FLAG_ACCESSORS(NoExponent, VStream_NS::kNoExponent)
  VSTREAM_FLAG_ACCESSORS(Truncate, VStream_NS::kTruncate)
#undef VSTREAM_FLAG_ACCESSORS

  // Justification and width.
  uint32_t Justification() const { return justification_; }
  void SetJustification(uint32_t j) { justification_ = j; }
  VSTREAM_CHOICE_ACCESSORS(LeftJustify, justification_, kLeftJustify)
  VSTREAM_CHOICE_ACCESSORS(RightJustify, justification_, kRightJustify)
  VSTREAM_CHOICE_ACCESSORS(CenterLeftJustify, justification_, kCenterLeftJustify)
  VSTREAM_CHOICE_ACCESSORS(CenterRightJustify, justification_, kCenterRightJustify)
  VSTREAM_CHOICE_ACCESSORS(DecimalJustify, justification_, kDecimalJustify)
#undef VSTREAM_CHOICE_ACCESSORS
  uint32_t FieldWidth() const { return fieldWidth_; }
  void SetFieldWidth(uint32_t n) { fieldWidth_ = n; }

  // Characters of the number format.
  char DecimalPoint() const { return decimalPoint_; }
  void SetDecimalPoint(char c) { decimalPoint_ = c; }
  char ThousandSep() const { return thousandSep_; }
  void SetThousandSep(char c) { thousandSep_ = c; }
  char GetHexPrefixChar(uint32_t index) const { return index < kHexPrefixSize ? hexPrefix_[index] : 0; }
  void SetHexPrefixChar(uint32_t index, char c) {
    if (index < kHexPrefixSize) hexPrefix_[index] = c;
  }
  uint32_t FillChar() const { return fillChar_; }
  char SubstituteChar() const { return substituteChar_; }
  void SetSubstituteChar(char c) { substituteChar_ = c; }

  // Charset and encoding.
  const VStreamCharset_C* PutCharset_P() const { return charset_; }
  void SetCharset(const VStreamCharset_C* charset) { charset_ = charset ? charset : &VStream_NS::iso8859_1; }
  const VStreamEncoding_C* PutEncoding_P() const { return encoding_; }
  void SetEncoding(const VStreamEncoding_C* encoding) {
    encoding_ = encoding ? encoding : &VStream_NS::nopEncoding;
  }

  // Language and country of the text (localized output).
  const BasicStreamProperties_C* StreamProperties_P() const { return properties_; }
  void SetStreamProperties(const BasicStreamProperties_C* properties) { properties_ = properties; }

  // End of the last tag, taken back so that attributes land inside it.
  void PopEOT();
  void PushEOT();
  bool IsEotGtPopped() const { return (streamFlags_ & kEotGtBit) != 0; }
  void SetEotGtPopped() { streamFlags_ |= kEotGtBit; }
  void ClrEotGtPopped() { streamFlags_ &= ~kEotGtBit; }
  bool IsEotSlashPopped() const { return (streamFlags_ & kEotSlashBit) != 0; }
  void SetEotSlashPopped() { streamFlags_ |= kEotSlashBit; }
  void ClrEotSlashPopped() { streamFlags_ &= ~kEotSlashBit; }

  // Padding around an item of `length` characters, from the field width
  // and the justification (decimal justification pads before).
  void PaddingFor(uint32_t length, uint32_t& before, uint32_t& after) const;
  void PutSpaces(uint32_t count) {
    if (count != 0) PutSpacesItem(count);
  }
  // Writes one character of a formatted item: straight into the buffer for
  // the default charset, which takes every byte, else through PutChar.
  void PutAscii(unsigned char c) {
    if (charset_ == &VStream_NS::iso8859_1) {
      PutByte(c);
    } else {
      PutChar(c);
    }
  }

 private:
  static constexpr uint32_t kNoAutoFlushBit = 0x1;
  static constexpr uint32_t kEotGtBit = 0x2;
  static constexpr uint32_t kEotSlashBit = 0x4;
  static constexpr uint32_t kHexPrefixSize = 4;

  void AllocMore(uint32_t n);
  VStream_C& PutCharItem(char c);
  VStream_C& PutStringItem(const char* text);
  void PutSpacesItem(uint32_t count);
  bool PutPlainInteger(uint64_t value, bool negative);
  void PutInteger(uint64_t bits, bool negative, uint32_t sizeInBytes);
  char SignFor(bool negative) const;  // 0 for no sign
  void PutDigitsInMode(const unsigned char* digits, uint32_t intDigits, uint32_t fracDigits, bool negative,
                       uint32_t mode);
  void PutNonFinite(double value);
  void PutLargeDouble(double magnitude, bool negative);

  VStreamFlushHandler_C* flushHandler_ = nullptr;
  const VStreamCharset_C* charset_ = &VStream_NS::iso8859_1;
  const VStreamEncoding_C* encoding_ = &VStream_NS::nopEncoding;
  uint32_t putOffset_ = 0;
  uint32_t streamFlags_ = 0;
  uint32_t numericMode_ = 0;
  uint32_t numPrecision_ = 0;
  uint32_t decPrecision_ = 0;
  uint32_t expPrecision_ = 0;
  int32_t numericExponent_ = 0;
  uint32_t numFlags_ = 0;
  char hexPrefix_[kHexPrefixSize] = {'0', 'x', 0, 0};
  uint32_t justification_ = 0;
  uint32_t fieldWidth_ = 0;
  uint32_t fillChar_ = ' ';
  char substituteChar_ = '?';
  char decimalPoint_ = '.';
  char thousandSep_ = ',';
  const BasicStreamProperties_C* properties_ = nullptr;
};

VStream_C& operator<<(VStream_C& s, const VStreamSetNumericMode_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamNumericModePrec_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamNumericPrecision_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamDecimalPrecision_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamExponentPrecision_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamFieldWidth_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamJustify_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamJustifyWidth_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamSetNumericFlag_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamClrNumericFlag_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamDefaults_MC& m);
VStream_C& operator<<(VStream_C& s, const VStreamEscaped_MC& m);
// A resource number is written as its text in the stream's language
// (stream-properties.cpp), never as the number it converts to.
VStream_C& operator<<(VStream_C& s, const ResourceID_C& id);
