// The output stream: buffer growth, flushing, characters, strings, escaped
// data, the tag-end take-back of the markup writer and the manipulators.
// Number formatting lives in vstream-number.cpp.
#include "vstream.h"

#include <cstring>

#include "exceptions.h"

namespace {

// Below this size the buffer doubles; from it on it grows in whole pages.
constexpr uint64_t kDoublingLimit = 4095;  // bytes
constexpr uint64_t kGrowthPage = 4096;     // bytes
constexpr uint32_t kNoBufferStart = 16;    // bytes assumed when there is no block
// Largest buffer the stream will ask for; its sizes are 32-bit counts.
constexpr uint64_t kMaxBufferSize = 0xFFFFFFFFull - kGrowthPage;  // bytes

// Growth beyond the largest size fails like a failed allocation.
constexpr const char kTooLarge[] = "Dynamic buffer allocation error: 6";

// ---- escaping tables ------------------------------------------------------

struct EscapeRow {
  unsigned char byte;
  const char* text;
};

constexpr EscapeRow kElementTextRows[] = {
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}, {'\'', "&#39;"},
};

constexpr EscapeRow kAttributeRows[] = {
    {'&', "&amp;"}, {'<', "&lt;"},  {'>', "&gt;"},   {'"', "&quot;"},
    {'\'', "&#39;"}, {'\n', "&#10;"}, {'\r', "&#13;"}, {'\t', "&#9;"},
};

constexpr EscapeRow kScriptRows[] = {
    {'\\', "\\\\"}, {'\'', "\\'"},   {'"', "\\\""},   {'\n', "\\n"},   {'\r', "\\r"},
    {'\t', "\\t"},  {'<', "\\x3c"}, {'>', "\\x3e"}, {'&', "\\x26"},
};

// Control characters inside a script string, as \x escapes.
constexpr const char* kScriptControl[32] = {
    "\\x00", "\\x01", "\\x02", "\\x03", "\\x04", "\\x05", "\\x06", "\\x07", "\\x08", "\\x09", "\\x0a",
    "\\x0b", "\\x0c", "\\x0d", "\\x0e", "\\x0f", "\\x10", "\\x11", "\\x12", "\\x13", "\\x14", "\\x15",
    "\\x16", "\\x17", "\\x18", "\\x19", "\\x1a", "\\x1b", "\\x1c", "\\x1d", "\\x1e", "\\x1f",
};

struct EscapeTable {
  // Indexed by the unsigned byte value; a null entry means the byte is written unchanged.
  const char* text[256];
};

template <size_t N>
constexpr EscapeTable MakeTable(const EscapeRow (&rows)[N], bool controls) {
  EscapeTable table{};
  // The \x forms go in first so that the rows below can replace them: byte 10 first gets \x0a,
  // then the shorter \n from kScriptRows. Byte 0 is skipped because it ends the text and is never
  // looked up.
  if (controls) {
    for (unsigned c = 1; c < 32; ++c) table.text[c] = kScriptControl[c];
  }
  for (const EscapeRow& row : rows) table.text[row.byte] = row.text;
  return table;
}

// PutEscaped indexes this array with the Place value, so the order must follow that enum. The
// assertion below compares only the count.
constexpr EscapeTable kEscapeTables[] = {
    MakeTable(kElementTextRows, false),  // kElementText
    MakeTable(kAttributeRows, false),    // kAttributeValue
    MakeTable(kScriptRows, true),        // kScriptString
};
static_assert(sizeof(kEscapeTables) / sizeof(kEscapeTables[0]) == VStreamEscaped_MC::kScriptString + 1,
              "one escape table for every place");

}  // namespace

// ---- charsets -------------------------------------------------------------

bool VStreamIso8859_1_C::PutChar(VStream_C& stream, uint32_t codePoint) const {
  if (codePoint > 255) return false;
  stream.PutByte(static_cast<unsigned char>(codePoint));
  return true;
}

uint32_t VStreamIso8859_1_C::PopEOT(VStream_C& stream, uint32_t putOffset) const {
  char* buffer = stream.Buffer_P();
  // The offset test must come first, since at offset 0 the index would wrap. This also covers a
  // tag whose end has already been flushed: nothing is taken back and no flag is set.
  if (putOffset == 0 || buffer == nullptr || buffer[putOffset - 1] != '>') return putOffset;
  buffer[--putOffset] = 0;
  // The flags are what PushEOT later reads to put the same characters back. For a buffer ending in
  // "<br/>" the offset drops from 5 to 3 and both flags are set.
  stream.SetEotGtPopped();
  if (putOffset > 0 && buffer[putOffset - 1] == '/') {
    buffer[--putOffset] = 0;
    stream.SetEotSlashPopped();
  }
  return putOffset;
}

// ---- construction and buffer ----------------------------------------------

VStream_C::VStream_C(uint32_t bufferSize) : DynamicBuffer_C(bufferSize) { SetDefaults(); }

// Bytes still in the buffer are not passed to the flush handler here, so the owner has to call
// Flush first if they matter.
VStream_C::~VStream_C() = default;

// Resets only the number format, justification, width and special characters. Charset, encoding,
// flush handler, stream properties, stream flags and the written bytes stay as they are, so it can
// be used in the middle of output.
void VStream_C::SetDefaults() {
  numericMode_ = VStream_NS::kBase10;
  numPrecision_ = 0;
  decPrecision_ = 0;
  expPrecision_ = 0;
  numericExponent_ = 0;
  numFlags_ = 0;
  justification_ = VStream_NS::kLeftJustify;
  fieldWidth_ = 0;
  fillChar_ = ' ';
  hexPrefix_[0] = '0';
  hexPrefix_[1] = 'x';
  hexPrefix_[2] = 0;
  hexPrefix_[3] = 0;
  substituteChar_ = '?';
  decimalPoint_ = '.';
  thousandSep_ = ',';
}

// Makes the buffer at least n bytes larger than its present size, not than the put offset. The
// block may move, so a pointer from Buffer_P must be fetched again afterwards.
void VStream_C::AllocMore(uint32_t n) {
  const uint64_t need = static_cast<uint64_t>(Size()) + n;
  // The sum is 64-bit so that it cannot wrap. The limit leaves one page spare, which keeps the
  // rounded size below within 32 bits.
  if (need > kMaxBufferSize) KEST_THROW(MemAllocException_C, kTooLarge);
  uint64_t size = Size() != 0 ? Size() : kNoBufferStart;
  uint64_t grown = 0;
  // Size 3000 with 100 more doubles to 6000. Size 16 with a need of 10000 doubles up to 4096,
  // stops there still too small, and falls through to page rounding.
  if (size <= kDoublingLimit) {
    size *= 2;
    while (size < need && size <= kDoublingLimit) size *= 2;
    if (size >= need) grown = size;
  }
  // Adding a full page before dividing always lands above the need: 5001 gives 8192, and exactly
  // 8192 gives 12288.
  if (grown == 0) grown = (need + kGrowthPage) / kGrowthPage * kGrowthPage;
  AllocAndPreserve(static_cast<uint32_t>(grown), Size());
}

// Makes room for n bytes in one run after the put offset, either by flushing or by growing.
// Automatic flushing happens only here; the byte writers just grow the buffer. A flush therefore
// falls before an item, and offsets taken earlier may no longer hold.
void VStream_C::GuaranteeBuffer(uint32_t n) {
  // The whole buffer must hold n first, because after a flush nothing else would make room for
  // them.
  if (Size() < n) AllocMore(n - Size());
  const uint64_t end = static_cast<uint64_t>(putOffset_) + n;
  if (end <= Size()) return;
  if (flushHandler_ != nullptr && !IsNoAutoFlush()) {
    flushHandler_->FlushHandler(Buffer_P(), putOffset_);
    putOffset_ = 0;
  } else {
    AllocMore(static_cast<uint32_t>(end - Size()));
  }
}

// Without a handler this has the same effect as Discard: the bytes are dropped.
void VStream_C::Flush() {
  if (flushHandler_ != nullptr) flushHandler_->FlushHandler(Buffer_P(), putOffset_);
  putOffset_ = 0;
}

void VStream_C::Terminate() {
  // Grows rather than flushes, so the text stays in the buffer for the caller to read. The offset
  // does not move past the zero, and the next write overwrites it.
  if (putOffset_ >= Size()) AllocMore(1);
  Buffer_P()[putOffset_] = 0;
}

// ---- characters and strings -------------------------------------------------

void VStream_C::PutChar(uint32_t codePoint) {
  if (charset_->PutChar(*this, codePoint)) return;
  if (encoding_->PutOutOfRangeChar(*this, codePoint)) return;
  // The result is ignored, so a substitute that the charset also refuses is dropped. With the
  // default settings code point 8364 is refused twice and comes out as '?'.
  if (substituteChar_ != 0) charset_->PutChar(*this, static_cast<unsigned char>(substituteChar_));
}

void VStream_C::PutByte(unsigned char byte, uint32_t count) {
  if (count == 0) return;
  const uint64_t end = static_cast<uint64_t>(putOffset_) + count;
  if (end > Size()) AllocMore(static_cast<uint32_t>(end - Size()));
  std::memset(Buffer_P() + putOffset_, byte, count);
  putOffset_ += count;
}

void VStream_C::PutBytes(const void* bytes, uint32_t count) {
  if (count == 0) return;
  const uint64_t end = static_cast<uint64_t>(putOffset_) + count;
  if (end > Size()) AllocMore(static_cast<uint32_t>(end - Size()));
  std::memcpy(Buffer_P() + putOffset_, bytes, count);
  putOffset_ += count;
}

VStream_C& VStream_C::PutCharItem(char c) {
  // PutChar alone would only grow a full buffer; asking here gives the flush handler its chance.
  if (putOffset_ >= Size()) GuaranteeBuffer(2);
  // The cast keeps bytes above 127 in 128..255; a sign-extended value would be a huge code point
  // that the charset refuses.
  PutChar(static_cast<unsigned char>(c));
  fieldWidth_ = 0;
  return *this;
}

void VStream_C::PaddingFor(uint32_t length, uint32_t& before, uint32_t& after) const {
  // Text longer than the field is neither cut nor padded; the test also keeps the subtraction from
  // wrapping.
  const uint32_t pad = fieldWidth_ > length ? fieldWidth_ - length : 0;
  switch (justification_) {
    case VStream_NS::kRightJustify:
    case VStream_NS::kDecimalJustify:
      before = pad;
      after = 0;
      break;
    // An odd space goes to the far side: width 10 and length 5 give 2 before and 3 after here, and
    // 3 before and 2 after for kCenterRightJustify.
    case VStream_NS::kCenterLeftJustify:
      before = pad / 2;
      after = pad - before;
      break;
    case VStream_NS::kCenterRightJustify:
      after = pad / 2;
      before = pad - after;
      break;
    default:
      before = 0;
      after = pad;
      break;
  }
}

void VStream_C::PutSpacesItem(uint32_t count) {
  if (charset_ == &VStream_NS::iso8859_1) {
    PutByte(' ', count);
    return;
  }
  while (count-- > 0) PutChar(' ');
}

VStream_C& VStream_C::PutStringItem(const char* text) {
  // A null text counts as empty, so it is still padded to the field width.
  if (text == nullptr) text = "";
  const size_t length = std::strlen(text);
  if (length > kMaxBufferSize) KEST_THROW(MemAllocException_C, kTooLarge);
  const uint32_t len = static_cast<uint32_t>(length);
  // Room for text and padding is requested at once, so that a flush comes before the item and not
  // inside it. The extra byte leaves space for a terminator.
  GuaranteeBuffer((len > fieldWidth_ ? len : fieldWidth_) + 1);
  uint32_t before = 0;
  uint32_t after = 0;
  PaddingFor(len, before, after);
  PutSpaces(before);
  if (charset_ == &VStream_NS::iso8859_1) {
    PutBytes(text, len);  // every byte is one character of this charset
  } else {
    for (uint32_t i = 0; i < len; ++i) PutChar(static_cast<unsigned char>(text[i]));
  }
  PutSpaces(after);
  // The width serves one item only, while justification stays set.
  fieldWidth_ = 0;
  return *this;
}

VStream_C& VStream_C::PutEscaped(VStreamEscaped_MC::Place place, const char* text) {
  if (text == nullptr) text = "";
  const EscapeTable& table = kEscapeTables[place <= VStreamEscaped_MC::kScriptString ? static_cast<uint32_t>(place) : 0u];
  const size_t length = std::strlen(text);
  if (length > kMaxBufferSize) KEST_THROW(MemAllocException_C, kTooLarge);
  // Counts the unescaped text only; longer replacements grow the buffer as they are written. "a<b"
  // asks for 4 bytes but writes the 6 of "a&lt;b".
  GuaranteeBuffer(static_cast<uint32_t>(length) + 1);
  // Bytes must be unsigned here, or those above 127 would give a negative table index.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  for (; *p != 0; ++p) {
    const char* replacement = table.text[*p];
    if (replacement == nullptr) {
      PutChar(*p);
    } else {
      // Replacements are written without another lookup, so the '&' of an entity is not escaped
      // again.
      for (; *replacement != 0; ++replacement) PutAscii(static_cast<unsigned char>(*replacement));
    }
  }
  // Escaped data is not padded, but it still uses up a pending field width.
  fieldWidth_ = 0;
  return *this;
}

// ---- tag end ----------------------------------------------------------------

void VStream_C::PopEOT() {
  // The charset only sets these flags, so old ones must go first or PushEOT would write characters
  // that were not taken back.
  ClrEotGtPopped();
  ClrEotSlashPopped();
  putOffset_ = charset_->PopEOT(*this, putOffset_);
}

void VStream_C::PushEOT() {
  // Asked for before either character, so a flush cannot separate '/' from '>'.
  GuaranteeBuffer(8);
  // The slash goes first, the reverse of the order in which the two were taken back. With neither
  // flag set nothing is written, so a second call is harmless.
  if (IsEotSlashPopped()) {
    PutChar('/');
    ClrEotSlashPopped();
  }
  if (IsEotGtPopped()) {
    PutChar('>');
    ClrEotGtPopped();
  }
}

// ---- manipulators -----------------------------------------------------------

VStream_C& operator<<(VStream_C& s, const VStreamSetNumericMode_MC& m) {
  s.SetNumericMode(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamNumericModePrec_MC& m) {
  s.SetNumericMode(m.Mode());
  s.SetNumPrecision(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamNumericPrecision_MC& m) {
  s.SetNumPrecision(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamDecimalPrecision_MC& m) {
  s.SetDecPrecision(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamExponentPrecision_MC& m) {
  s.SetExpPrecision(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamFieldWidth_MC& m) {
  s.SetFieldWidth(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamJustify_MC& m) {
  s.SetJustification(m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamJustifyWidth_MC& m) {
  s.SetJustification(m.Justification());
  s.SetFieldWidth(m.Width());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamSetNumericFlag_MC& m) {
  // Flags add up over several manipulators; the others keep their state.
  s.SetNumFlags(s.NumFlags() | m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamClrNumericFlag_MC& m) {
  // Reached through the minus sign, as in -showpositive: flags 0x5 become 0x1.
  s.SetNumFlags(s.NumFlags() & ~m.Value());
  return s;
}

VStream_C& operator<<(VStream_C& s, const VStreamDefaults_MC&) {
  s.SetDefaults();
  return s;
}

// The manipulator holds only a pointer, so the text must stay alive until this runs.
VStream_C& operator<<(VStream_C& s, const VStreamEscaped_MC& m) { return s.PutEscaped(m.Where(), m.String_P()); }
