// Number writers of the output stream. Every digit is produced here, into
// small fixed digit buffers, so the result depends only on the stream's own
// settings (never on a C locale) and the whole number's room is made once.
#include <cmath>
#include <cstring>

#include "exceptions.h"
#include "vstream.h"

namespace {

constexpr uint32_t kMaxSignificant = 20;      // digits the decimal writer keeps
constexpr uint32_t kMaxDoubleFraction = 20;   // fraction digits taken from a double
constexpr uint32_t kMax1024Fraction = 16;     // fraction digits in the power-of-1024 mode
constexpr uint32_t kMaxExponentDigits = 6;    // zero padding of the exponent
constexpr uint32_t kMaxHexDigits = 32;        // minimum hex digits honoured
constexpr int kDoubleKeptPositions = 15;      // digit positions a double keeps
constexpr uint32_t kDoubleFractionBits = 60;  // binary places kept of tiny doubles
// Working room: integer and fraction digits, engineering shift and carry.
constexpr int kWork = 64;
// Integer digits PutDigits accepts; the other half of the work buffer holds
// the fraction digits and the rounding.
constexpr uint32_t kMaxIntegerDigits = kWork / 2;

const char kLowerHex[] = "0123456789abcdef";
const char kUpperHex[] = "0123456789ABCDEF";

// Digits most significant first, `len` held, the first `ip` of them before
// the decimal point.
struct Digits {
  unsigned char w[kWork];
  int ip = 0;
  int len = 0;

  void InsertLeading(unsigned char d) {
    if (len == kWork) --len;
    std::memmove(w + 1, w, static_cast<size_t>(len));
    w[0] = d;
    ++len;
    ++ip;
  }
  void DropLeading(int n) {
    std::memmove(w, w + n, static_cast<size_t>(len - n));
    len -= n;
  }
  void PadTo(int n) {
    while (len < n && len < kWork) w[len++] = 0;
  }
  // Adds one at position `last` with the carry running through nines; a
  // carry out of the leading digit adds a new leading 1 integer digit.
  void IncrementAt(int last) {
    int k = last;
    while (k >= 0 && w[k] == 9) w[k--] = 0;
    if (k >= 0) {
      ++w[k];
    } else {
      InsertLeading(1);
    }
  }
  // Keeps `keep` digits, rounding by the first digit dropped.
  void RoundTo(int keep, bool truncate) {
    if (len <= keep) return;
    const bool up = !truncate && w[keep] >= 5;
    len = keep;
    if (up) IncrementAt(keep - 1);
  }
  uint64_t IntegerValue() const {
    uint64_t v = 0;
    for (int k = 0; k < ip && k < 20; ++k) v = v * 10 + w[k];
    return v;
  }
};

// The decimal digit values of v, least significant first (at least one);
// returns their count. `out` holds 20.
int LowDigitsFirst(uint64_t v, unsigned char* out) {
  int n = 0;
  do {
    out[n++] = static_cast<unsigned char>(v % 10);
    v /= 10;
  } while (v != 0);
  return n;
}

// Appends the decimal digits of v (at least one).
void AppendDecimal(Digits& d, uint64_t v) {
  unsigned char tmp[20];
  int n = LowDigitsFirst(v, tmp);
  while (n > 0 && d.len < kWork) d.w[d.len++] = tmp[--n];
}

bool UsesExponent(uint32_t mode) {
  return mode == VStream_NS::kEngineering || mode == VStream_NS::kPower10 || mode == VStream_NS::kPower1024;
}

// Keeps 15 digit positions of a double's digits, counted from the first
// integer digit, or from the first fraction digit when the integer part is 0.
void KeepDoublePositions(Digits& d, bool integerIsZero) {
  const int first = integerIsZero ? d.ip : 0;
  const int cut = first + kDoubleKeptPositions;
  if (d.len <= cut) return;
  const bool up = d.w[cut] >= 5;
  for (int k = cut; k < d.len; ++k) d.w[k] = 0;
  if (up) d.IncrementAt(cut - 1);
}

void DropTrailingFractionZeros(Digits& d) {
  while (d.len > d.ip && d.w[d.len - 1] == 0) --d.len;
}

}  // namespace

char VStream_C::SignFor(bool negative) const {
  if (negative) return IsNoNegative() ? 0 : '-';
  return IsShowPositive() ? '+' : 0;
}

// ---- integers -----------------------------------------------------------------

VStream_C& VStream_C::Put(int64_t value, uint32_t sizeInBytes) {
  // Base 16 shows the two's complement; the other modes a sign and the
  // magnitude.
  const bool negative = value < 0;
  uint64_t bits = static_cast<uint64_t>(value);
  if (negative && numericMode_ != VStream_NS::kBase16) bits = 0 - bits;
  PutInteger(bits, negative, sizeInBytes);
  return *this;
}

VStream_C& VStream_C::Put(uint64_t value, uint32_t sizeInBytes) {
  PutInteger(value, false, sizeInBytes);
  return *this;
}

void VStream_C::PutInteger(uint64_t bits, bool negative, uint32_t sizeInBytes) {
  switch (numericMode_) {
    case VStream_NS::kBase10:
    case VStream_NS::kEngineering:
    case VStream_NS::kPower10:
      PutBase10(bits, negative);
      break;
    case VStream_NS::kBase16:
      PutBase16(bits, negative, sizeInBytes);
      break;
    case VStream_NS::kPower1024:
      PutPower1024(bits, negative);
      break;
    default:
      fieldWidth_ = 0;  // no rendering, but the item is used up
      break;
  }
}

// The common case of a plain decimal integer, written straight into the
// buffer: the same bytes the general writer produces for these settings.
bool VStream_C::PutPlainInteger(uint64_t value, bool negative) {
  if (numericMode_ != VStream_NS::kBase10 || numPrecision_ != 0 || decPrecision_ != 0 || fieldWidth_ != 0 ||
      IsShowDecimal() || charset_ != &VStream_NS::iso8859_1) {
    return false;
  }
  unsigned char digits[20];
  const int n = LowDigitsFirst(value, digits);
  const char sign = SignFor(negative);
  const int separators = (n > 3 && !IsNo1000Seperator()) ? (n - 1) / 3 : 0;
  GuaranteeBuffer(static_cast<uint32_t>(n + separators + (sign ? 1 : 0) + 1));
  char* out = Buffer_P() + putOffset_;
  if (sign) *out++ = sign;
  for (int k = n - 1; k >= 0; --k) {
    *out++ = static_cast<char>('0' + digits[k]);
    if (separators != 0 && k != 0 && k % 3 == 0) *out++ = thousandSep_;
  }
  putOffset_ = static_cast<uint32_t>(out - Buffer_P());
  numericExponent_ = 0;
  return true;
}

void VStream_C::PutBase10(uint64_t value, bool negative) {
  if (PutPlainInteger(value, negative)) return;
  Digits d;
  AppendDecimal(d, value);
  d.ip = d.len;
  numericExponent_ = 0;
  PutDigitsInMode(d.w, static_cast<uint32_t>(d.ip), 0, negative, numericMode_);
}

void VStream_C::PutBase16(uint64_t value, bool negative, uint32_t sizeInBytes) {
  const char* hex = IsCapitals() ? kUpperHex : kLowerHex;
  uint32_t minDigits = numPrecision_;
  if (minDigits == 0 && negative) minDigits = sizeInBytes * 2;
  if (minDigits > kMaxHexDigits) minDigits = kMaxHexDigits;

  // 1. Digits below the leading run of 0 (or, negative, f) nibbles.
  const unsigned skip = negative ? 0xF : 0;
  int top = 15;
  while (top >= 0 && ((value >> (top * 4)) & 0xF) == skip) --top;
  const uint32_t digitCount = static_cast<uint32_t>(top + 1);
  uint32_t padding = 0;
  if (digitCount < minDigits) {
    padding = minDigits - digitCount;
  } else if (digitCount == 0) {
    padding = 1;
  }
  const char padDigit = negative ? hex[15] : '0';

  // 2. Room and justification for the whole number.
  const uint32_t prefixLength = static_cast<uint32_t>(strnlen(hexPrefix_, kHexPrefixSize));
  const uint32_t width = prefixLength + padding + digitCount;
  GuaranteeBuffer((width > fieldWidth_ ? width : fieldWidth_) + 1);
  uint32_t before = 0;
  uint32_t after = 0;
  PaddingFor(width, before, after);

  // 3. Output; no sign is ever written.
  PutSpaces(before);
  for (uint32_t i = 0; i < prefixLength; ++i) PutAscii(static_cast<unsigned char>(hexPrefix_[i]));
  for (uint32_t i = 0; i < padding; ++i) PutAscii(static_cast<unsigned char>(padDigit));
  for (int k = top; k >= 0; --k) PutAscii(static_cast<unsigned char>(hex[(value >> (k * 4)) & 0xF]));
  PutSpaces(after);
  numericExponent_ = 0;
  fieldWidth_ = 0;
}

void VStream_C::PutPower1024(uint64_t value, bool negative) {
  const uint64_t threshold = IsPower1024StepUp() ? 1000 : 1024;
  const uint64_t original = value;
  uint32_t shift = 0;
  int32_t exponent = 0;
  while (value >= threshold) {
    value >>= 10;
    shift += 10;
    ++exponent;
  }
  numericExponent_ = exponent;

  Digits d;
  AppendDecimal(d, value);
  d.ip = d.len;
  // The bits shifted out are the fraction: shift is at most 60, so ten
  // times a fraction still fits in 64 bits.
  if (shift != 0) {
    const uint64_t mask = (uint64_t{1} << shift) - 1;
    uint64_t fraction = original & mask;
    for (uint32_t n = 0; fraction != 0 && n < kMax1024Fraction; ++n) {
      fraction *= 10;
      d.w[d.len++] = static_cast<unsigned char>(fraction >> shift);
      fraction &= mask;
    }
  }
  PutDigitsInMode(d.w, static_cast<uint32_t>(d.ip), static_cast<uint32_t>(d.len - d.ip), negative,
                  numericMode_);
}

void VStream_C::PutDigits(const unsigned char* digits, uint32_t intDigits, uint32_t fracDigits, bool negative) {
  // Callers hold the digits least significant first; the writer works on
  // them most significant first.
  unsigned char msbFirst[kWork];
  // Cutting integer digits would write another number: more than the
  // writer holds are refused, and nothing is written.
  if (intDigits > kMaxIntegerDigits) {
    KEST_THROW(InvalidParamException_C, "PutDigits() received more than 32 integer digits");
  }
  const uint32_t dropped = fracDigits > kWork / 2 ? fracDigits - kWork / 2 : 0;
  fracDigits -= dropped;
  const uint32_t total = intDigits + fracDigits;
  for (uint32_t k = 0; k < total; ++k) msbFirst[k] = digits[dropped + total - 1 - k];
  PutDigitsInMode(msbFirst, intDigits, fracDigits, negative, numericMode_);
}

// ---- the decimal writer ---------------------------------------------------------

void VStream_C::PutDigitsInMode(const unsigned char* digits, uint32_t intDigits, uint32_t fracDigits,
                                bool negative, uint32_t mode) {
  Digits d;
  d.len = static_cast<int>(intDigits + fracDigits);
  d.ip = static_cast<int>(intDigits);
  std::memcpy(d.w, digits, static_cast<size_t>(d.len));
  if (d.ip == 0) d.InsertLeading(0);  // an empty integer part reads as 0
  int32_t exponent = numericExponent_;

  // 1. Normalisation to one integer digit in the exponent modes.
  if (mode == VStream_NS::kEngineering || mode == VStream_NS::kPower10) {
    if (d.ip >= 2) {
      exponent += d.ip - 1;
    } else if (d.len > 1) {
      int lead = 0;
      while (lead < d.len - 1 && d.w[lead] == 0) ++lead;
      exponent -= lead;
      d.DropLeading(lead);
    }
    d.ip = 1;
    if (mode == VStream_NS::kEngineering) {
      const int r = ((exponent % 3) + 3) % 3;
      exponent -= r;
      d.ip = r + 1;
      d.PadTo(d.ip);
    }
  }

  // 2.-3. Significant digits P and decimals D.
  int precision = 0;
  int decimals = 0;
  auto computePrecision = [&]() {
    precision = static_cast<int>(numPrecision_ > kMaxSignificant ? kMaxSignificant : numPrecision_);
    if (precision == 0) precision = UsesExponent(mode) ? 4 : d.len;
    if (precision < d.ip) precision = d.ip;
    if (decPrecision_ == 0) {
      decimals = precision - d.ip;
    } else {
      const int room = static_cast<int>(kMaxSignificant) - d.ip;
      decimals = static_cast<int>(decPrecision_) < room ? static_cast<int>(decPrecision_) : room;
      if (decimals < 0) decimals = 0;
      precision = decimals + d.ip;
    }
  };
  computePrecision();

  // 4. Rounding (or cutting), then the unit step of the power-of-1024 mode.
  d.RoundTo(precision, IsTruncate());
  if (mode == VStream_NS::kPower1024) {
    const uint64_t integer = d.IntegerValue();
    if (!IsPower1024StepUp() && integer == 1024) {
      d.len = 1;
      d.ip = 1;
      d.w[0] = 1;
      ++exponent;
    } else if (IsPower1024StepUp() && integer == 1000) {
      static const unsigned char kThousandOf1024[] = {0, 9, 7, 6, 5, 6, 2, 5};  // 1000 / 1024
      std::memcpy(d.w, kThousandOf1024, sizeof(kThousandOf1024));
      d.len = sizeof(kThousandOf1024);
      d.ip = 1;
      ++exponent;
      computePrecision();
      d.RoundTo(precision, IsTruncate());
    }
  }
  computePrecision();

  // 5.-8. Separators, exponent part, sign, leading zero.
  const bool separators = d.ip > 3 && !IsNo1000Seperator();
  const int separatorCount = separators ? (d.ip - 1) / 3 : 0;
  char exponentText[16];
  int exponentLength = 0;
  if (UsesExponent(mode) && !IsNoExponent()) {
    if (mode == VStream_NS::kPower1024) {
      exponentText[exponentLength++] = IsCapitals() ? 'K' : 'k';
    } else {
      exponentText[exponentLength++] = IsCapitals() ? 'E' : 'e';
    }
    if (exponent < 0) {
      exponentText[exponentLength++] = '-';
    } else if (IsShowPositiveExponent()) {
      exponentText[exponentLength++] = '+';
    }
    uint32_t magnitude = exponent < 0 ? 0u - static_cast<uint32_t>(exponent) : static_cast<uint32_t>(exponent);
    unsigned char tmp[20];
    int n = LowDigitsFirst(magnitude, tmp);
    const int minimum = static_cast<int>(expPrecision_ > kMaxExponentDigits ? kMaxExponentDigits : expPrecision_);
    for (int pad = n; pad < minimum; ++pad) exponentText[exponentLength++] = '0';
    while (n > 0) exponentText[exponentLength++] = static_cast<char>('0' + tmp[--n]);
  }
  const char sign = SignFor(negative);
  const bool skipZero = IsNoLeadZero() && d.ip == 1 && d.w[0] == 0 && decimals > 0;
  const int integerDigits = skipZero ? 0 : d.ip;
  const bool point = decimals > 0 || IsShowDecimal();

  // 9. Widths and room.
  const uint32_t integerWidth = static_cast<uint32_t>(integerDigits + (sign ? 1 : 0) + separatorCount);
  const uint32_t total = integerWidth + static_cast<uint32_t>(decimals + exponentLength + (point ? 1 : 0));
  uint32_t before = 0;
  uint32_t after = 0;
  if (IsDecimalJustify()) {
    before = fieldWidth_ > integerWidth ? fieldWidth_ - integerWidth : 0;
  } else {
    PaddingFor(total, before, after);
  }
  GuaranteeBuffer((total > fieldWidth_ ? total : fieldWidth_) + 1);

  // 10. Output.
  PutSpaces(before);
  if (sign) PutAscii(static_cast<unsigned char>(sign));
  const int firstGroup = separators ? (d.ip - 1) % 3 + 1 : d.ip;
  for (int k = skipZero ? d.ip : 0; k < d.ip; ++k) {
    if (separators && k >= firstGroup && (k - firstGroup) % 3 == 0) {
      PutAscii(static_cast<unsigned char>(thousandSep_));
    }
    PutAscii(static_cast<unsigned char>('0' + d.w[k]));
  }
  if (point) PutAscii(static_cast<unsigned char>(decimalPoint_));
  for (int k = 0; k < decimals; ++k) {
    const int at = d.ip + k;
    PutAscii(static_cast<unsigned char>('0' + (at < d.len ? d.w[at] : 0)));
  }
  for (int k = 0; k < exponentLength; ++k) PutAscii(static_cast<unsigned char>(exponentText[k]));
  PutSpaces(after);
  numericExponent_ = exponent;
  fieldWidth_ = 0;
}

// ---- floating point ---------------------------------------------------------------

VStream_C& VStream_C::Put(double value) {
  if (!std::isfinite(value)) {
    PutNonFinite(value);
    return *this;
  }
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  if (numericMode_ == VStream_NS::kPower1024) {
    const uint64_t whole = magnitude >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(magnitude);
    PutPower1024(whole, negative);
    return *this;
  }
  if (numericMode_ == VStream_NS::kBase16) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    PutBase16(bits, false, 8);
    return *this;
  }
  if (magnitude >= 18446744073709551616.0) {  // 2^64: the integer part no longer fits
    PutLargeDouble(magnitude, negative);
    return *this;
  }

  // 1. Integer part and a binary fraction of 64 places (value f / 2^64).
  uint64_t raw = 0;
  std::memcpy(&raw, &magnitude, sizeof(raw));
  const int biased = static_cast<int>((raw >> 52) & 0x7FF);
  uint64_t mantissa = raw & ((uint64_t{1} << 52) - 1);
  int scale = -1074;  // value = mantissa * 2^scale
  if (biased != 0) {
    mantissa |= uint64_t{1} << 52;
    scale = biased - 1075;
  }
  uint64_t integer = 0;
  uint64_t fraction = 0;
  if (scale >= 0) {
    integer = mantissa << scale;
  } else {
    const int places = -scale;
    integer = places >= 64 ? 0 : mantissa >> places;
    if (places <= static_cast<int>(kDoubleFractionBits)) {
      fraction = (mantissa & ((uint64_t{1} << places) - 1)) << (64 - places);
    } else {
      // Tiny magnitudes keep 60 binary places.
      const int drop = places - static_cast<int>(kDoubleFractionBits);
      fraction = (drop >= 64 ? 0 : mantissa >> drop) << (64 - kDoubleFractionBits);
    }
  }

  // 2. Digits: the integer part, then up to 20 fraction digits.
  Digits d;
  AppendDecimal(d, integer);
  d.ip = d.len;
  for (uint32_t n = 0; fraction != 0 && n < kMaxDoubleFraction; ++n) {
    const unsigned __int128 t = static_cast<unsigned __int128>(fraction) * 10;
    d.w[d.len++] = static_cast<unsigned char>(t >> 64);
    fraction = static_cast<uint64_t>(t);
  }

  // 3. Fifteen positions are kept; the rest is rounding noise.
  KeepDoublePositions(d, integer == 0);
  DropTrailingFractionZeros(d);
  numericExponent_ = 0;
  const uint32_t mode = numericMode_ == VStream_NS::kEngineering || numericMode_ == VStream_NS::kPower10
                            ? numericMode_
                            : static_cast<uint32_t>(VStream_NS::kBase10);
  PutDigitsInMode(d.w, static_cast<uint32_t>(d.ip), static_cast<uint32_t>(d.len - d.ip), negative, mode);
  return *this;
}

// Magnitudes of 2^64 and above: nineteen leading digits and a power of ten,
// written in the power-of-ten form (engineering keeps its own form).
void VStream_C::PutLargeDouble(double magnitude, bool negative) {
  const long double x = magnitude;
  int power = static_cast<int>(std::floor(std::log10(x)));
  long double scaled = x / std::pow(10.0L, power - 18);
  // log10 may miss by one at exact powers of ten.
  if (scaled >= 1e19L) {
    ++power;
    scaled /= 10;
  } else if (scaled < 1e18L) {
    --power;
    scaled *= 10;
  }
  Digits d;
  AppendDecimal(d, static_cast<uint64_t>(scaled));
  d.ip = d.len;
  KeepDoublePositions(d, false);
  numericExponent_ = power - (d.ip - 1);
  const uint32_t mode = IsEngineering() ? numericMode_ : static_cast<uint32_t>(VStream_NS::kPower10);
  PutDigitsInMode(d.w, static_cast<uint32_t>(d.ip), 0, negative, mode);
}

void VStream_C::PutNonFinite(double value) {
  char text[8];
  int n = 0;
  if (std::isnan(value)) {
    // a NaN has no sign worth showing
  } else if (value < 0) {
    if (!IsNoNegative()) text[n++] = '-';
  } else if (IsShowPositive()) {
    text[n++] = '+';
  }
  const char* word = std::isnan(value) ? (IsCapitals() ? "NAN" : "nan") : (IsCapitals() ? "INF" : "inf");
  std::memcpy(text + n, word, 4);
  Put(static_cast<const char*>(text));
}
