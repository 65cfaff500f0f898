// Number formatting of the output stream: one table of cases over every
// mode, width, sign and flag, the extremes of each integer type and the
// doubles whose digits are easy to get wrong.
#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "private_root.h"
#include "stream_cases.h"
#include "exceptions.h"
#include "vstream.h"

namespace {

using namespace VStream_NS;

// Writes numbers to the output stream under its many format settings and compares the resulting
// text with what is expected. Most tests are tables of Case rows given to NumberFormat::Check,
// which passes them on to streamcases::Check and then looks at the state each row leaves in its
// stream. The later tests drive streams directly: against printf, against a stream with another
// charset object, with raw digit buffers and with one long run of numbers. Settings stay in a
// stream from item to item, except the field width, which falls back to 0 after one.
constexpr int kAnyExponent = INT_MIN;

// A stream case and the numeric exponent it must leave, when checked.
struct Case {
  const char* what;
  std::function<void(VStream_C&)> write;
  const char* expected;
  // Rows that leave this out get INT_MIN and skip the exponent check. 0 could not serve as the
  // mark, because several rows expect exactly that exponent.
  int exponent = kAnyExponent;
};

using streamcases::Written;

class NumberFormat : public ::testing::Test {
 protected:
  static void Check(const std::vector<Case>& cases) {
    std::vector<streamcases::Case> plain;
    for (const Case& c : cases) plain.push_back({c.what, c.write, c.expected});
    // k finds the full row that belongs to a plain case. This relies on streamcases::Check calling
    // back once for each case, in the order of the list.
    size_t k = 0;
    streamcases::Check(plain, [&](const streamcases::Case& c, const VStream_C& s) {
      if (cases[k].exponent != kAnyExponent) {
        EXPECT_EQ(s.NumericExponent(), cases[k].exponent) << c.what;
      }
      EXPECT_EQ(s.FieldWidth(), 0u) << c.what << ": the field width lasts one item";
      ++k;
    });
  }
  testsupport::PrivateRoot root_;
};

// The magnitude of INT_MIN, 2,147,483,648, does not fit an int, so the smallest values catch a
// writer that negates in the signed type. Decimal precision adds zeros to an integer, 42 giving
// 42.00, while numeric precision 2 leaves 12,345 whole. The binary row writes nothing but must
// still use up its field width, which Check verifies.
TEST_F(NumberFormat, IntegersInBaseTen) {
  Check({
      {"thousands", [](VStream_C& s) { s << 1234567; }, "1,234,567", 0},
      {"no separators", [](VStream_C& s) { s << no1000sep << 1234567; }, "1234567"},
      {"negative", [](VStream_C& s) { s << -42; }, "-42"},
      {"zero", [](VStream_C& s) { s << 0; }, "0"},
      {"three digits, no separator", [](VStream_C& s) { s << 999; }, "999"},
      {"four digits", [](VStream_C& s) { s << 1000; }, "1,000"},
      {"show positive", [](VStream_C& s) { s << showpositive << 42; }, "+42"},
      {"show positive zero", [](VStream_C& s) { s << showpositive << 0; }, "+0"},
      {"no negative", [](VStream_C& s) { s << nonegative << -42; }, "42"},
      {"other separator", [](VStream_C& s) { s.SetThousandSep('.'); s << 1234567; }, "1.234.567"},
      {"largest int", [](VStream_C& s) { s << INT_MAX; }, "2,147,483,647"},
      {"smallest int", [](VStream_C& s) { s << INT_MIN; }, "-2,147,483,648"},
      {"smallest long long", [](VStream_C& s) { s << LLONG_MIN; }, "-9,223,372,036,854,775,808"},
      {"largest unsigned long long", [](VStream_C& s) { s << ULLONG_MAX; }, "18,446,744,073,709,551,615"},
      {"largest short", [](VStream_C& s) { s << static_cast<short>(SHRT_MAX); }, "32,767"},
      {"unsigned char is a number", [](VStream_C& s) { s << static_cast<unsigned char>(65); }, "65"},
      {"char is a character", [](VStream_C& s) { s << 'A'; }, "A"},
      {"decimal precision pads zeros", [](VStream_C& s) { s << decprecision(2) << 42; }, "42.00"},
      {"show decimal point", [](VStream_C& s) { s << showdecimalpoint << 42; }, "42."},
      {"precision never cuts integers", [](VStream_C& s) { s << numprecision(2) << 12345; }, "12,345"},
      {"binary mode writes nothing", [](VStream_C& s) { s << binary << fieldwidth(5) << 7; }, ""},
  });
}

// The bar after a number makes trailing blanks visible. 42 in a width of 5 leaves three blanks:
// centre left puts one before and two after, centre right the reverse. A width smaller than the
// number never cuts it.
TEST_F(NumberFormat, WidthsAndJustification) {
  Check({
      {"left", [](VStream_C& s) { s << fieldwidth(6) << 42 << '|'; }, "42    |"},
      {"right", [](VStream_C& s) { s << rightjustify << fieldwidth(6) << 42; }, "    42"},
      {"centre left", [](VStream_C& s) { s << centerleftjustify << fieldwidth(5) << 42 << '|'; }, " 42  |"},
      {"centre right", [](VStream_C& s) { s << centerrightjustify << fieldwidth(5) << 42 << '|'; }, "  42 |"},
      {"width counts sign and separators",
       [](VStream_C& s) { s << rightjustify << fieldwidth(8) << -1234; }, "  -1,234"},
      {"narrower than the number", [](VStream_C& s) { s << rightjustify << fieldwidth(2) << 12345; }, "12,345"},
      {"width lasts one item", [](VStream_C& s) { s << rightjustify << fieldwidth(4) << 1 << 2; }, "   12"},
      {"justify with width", [](VStream_C& s) { s << VStreamJustifyWidth_MC(kRightJustify, 4) << 7; }, "   7"},
      {"decimal justification lines up points",
       [](VStream_C& s) {
         // Here the width counts only the places before the decimal point. With width 4, 1.5 gets
         // three blanks and 123.25 gets one, so both points stand in the fifth column of their
         // field. The width is given twice because it lasts for one item.
         s << decimaljustify << fieldwidth(4) << 1.5 << '|' << fieldwidth(4) << 123.25 << '|';
       },
       "   1.5| 123.25|"},
      {"hex is right-padded like a string",
       [](VStream_C& s) { s << base16 << rightjustify << fieldwidth(6) << 255; }, "  0xff"},
      {"hex decimal justification counts as right",
       [](VStream_C& s) { s << base16 << decimaljustify << fieldwidth(6) << 255; }, "  0xff"},
  });
}

// Negative values appear in two's complement at the size of their own type: -1 gives eight digits
// as an int, four as a short and sixteen as a long long. Numeric precision sets the digit count
// both ways, padding 255 to 00ff and cutting -2 to fffe. A double shows its bit pattern, not its
// value. A 0 as first prefix character drops the whole prefix, even though the second one is still
// x.
TEST_F(NumberFormat, BaseSixteen) {
  Check({
      {"255", [](VStream_C& s) { s << base16 << 255; }, "0xff"},
      {"capitals", [](VStream_C& s) { s << base16 << capitals << 255; }, "0xFF"},
      {"precision 4", [](VStream_C& s) { s << base16 << numprecision(4) << 255; }, "0x00ff"},
      {"zero", [](VStream_C& s) { s << base16 << 0; }, "0x0"},
      {"int -1", [](VStream_C& s) { s << base16 << -1; }, "0xffffffff"},
      {"short -1", [](VStream_C& s) { s << base16 << static_cast<short>(-1); }, "0xffff"},
      {"int -2", [](VStream_C& s) { s << base16 << -2; }, "0xfffffffe"},
      {"long long -1", [](VStream_C& s) { s << base16 << -1LL; }, "0xffffffffffffffff"},
      {"smallest int", [](VStream_C& s) { s << base16 << INT_MIN; }, "0x80000000"},
      {"int -16", [](VStream_C& s) { s << base16 << -16; }, "0xfffffff0"},
      {"negative with precision", [](VStream_C& s) { s << base16 << numprecision(4) << -2; }, "0xfffe"},
      {"no prefix", [](VStream_C& s) { s.SetHexPrefixChar(0, 0); s << base16 << 255; }, "ff"},
      {"other prefix", [](VStream_C& s) { s.SetHexPrefixChar(0, '$'); s.SetHexPrefixChar(1, 0); s << base16 << 255; }, "$ff"},
      {"largest unsigned", [](VStream_C& s) { s << base16 << capitals << ULLONG_MAX; }, "0xFFFFFFFFFFFFFFFF"},
      {"no sign ever", [](VStream_C& s) { s << base16 << showpositive << 1; }, "0x1"},
      {"double bits", [](VStream_C& s) { s << base16 << 1.0; }, "0x3ff0000000000000"},
      {"negative double bits", [](VStream_C& s) { s << base16 << -2.0; }, "0xc000000000000000"},
  });
}

TEST_F(NumberFormat, PowerOf1024) {
  // Three digits and no unit suffix, so the chosen unit shows only in the exponent that Check
  // compares: 1536 is 1.50 with exponent 1.
  auto p3 = [](VStream_C& s) { s << power1024 << numprecision(3) << noexponent; };
  // A leading zero counts as one of the digits. With step-up, 1023 is 0.999 of the next unit, and
  // three digits turn that into 1.00. 1048575 is 1023.999 units of 1024 and rounds up to 1024, so
  // it moves on to 1.00 with exponent 2. 1023999 first rounds to 1000 units, which step-up does
  // not allow, and so becomes 0.977 at the default four digits.
  Check({
      {"1536", [&](VStream_C& s) { p3(s); s << 1536; }, "1.50", 1},
      {"2048", [&](VStream_C& s) { p3(s); s << 2048; }, "2.00", 1},
      {"500", [&](VStream_C& s) { p3(s); s << 500; }, "500", 0},
      {"1048575 rounds into the next unit", [&](VStream_C& s) { p3(s); s << 1048575; }, "1.00", 2},
      {"1023 steps up from 1000", [&](VStream_C& s) { p3(s); s << power1024stepup << 1023; }, "1.00", 1},
      {"999 stays with step-up", [&](VStream_C& s) { p3(s); s << power1024stepup << 999; }, "999", 0},
      {"1023999 rounds to 1000 and becomes 0.977 of the next unit",
       [](VStream_C& s) { s << power1024 << power1024stepup << 1023999; }, "0.977k2", 2},
      {"default precision with exponent", [](VStream_C& s) { s << power1024 << 1536; }, "1.500k1", 1},
      {"capital unit letter", [](VStream_C& s) { s << power1024 << capitals << 1536; }, "1.500K1", 1},
      {"one gibibyte", [&](VStream_C& s) { p3(s); s << (1ULL << 30); }, "1.00", 3},
      {"largest unsigned", [&](VStream_C& s) { p3(s); s << ULLONG_MAX; }, "16.0", 6},
      {"negative", [&](VStream_C& s) { p3(s); s << -1536; }, "-1.50", 1},
      {"double is truncated first", [&](VStream_C& s) { p3(s); s << 1536.9; }, "1.50", 1},
      {"exponent precision", [](VStream_C& s) { s << power1024 << expprecision(2) << 2048; }, "2.000k01", 1},
  });
}

// With no precision set, a double keeps fifteen digits and drops trailing zeros.
// 18446744073709549568 therefore becomes 184467440737095 and five zeros, as the sixteenth digit is
// a 4. Rounding 9.999 to two places carries into a new integer digit and gives 10.00. DBL_MAX
// changes to the exponent form without being asked. The manipulator truncate is written with its
// namespace because POSIX has a function of the same name.
TEST_F(NumberFormat, DoublesInBaseTen) {
  Check({
      {"2.5", [](VStream_C& s) { s << 2.5; }, "2.5", 0},
      {"3.0", [](VStream_C& s) { s << 3.0; }, "3"},
      {"0.125", [](VStream_C& s) { s << 0.125; }, "0.125"},
      {"no lead zero", [](VStream_C& s) { s << noleadzero << 0.125; }, ".125"},
      {"no lead zero keeps a lone 0", [](VStream_C& s) { s << noleadzero << 0.0; }, "0"},
      {"decimal precision 2", [](VStream_C& s) { s << decprecision(2) << 3.14159; }, "3.14"},
      {"decimal precision pads", [](VStream_C& s) { s << decprecision(2) << 2.5; }, "2.50"},
      {"truncate", [](VStream_C& s) { s << VStream_NS::truncate << decprecision(2) << 2.679; }, "2.67"},
      {"rounds without truncate", [](VStream_C& s) { s << decprecision(2) << 2.679; }, "2.68"},
      {"carry through nines", [](VStream_C& s) { s << decprecision(2) << 9.999; }, "10.00"},
      {"separators", [](VStream_C& s) { s << 1234.5; }, "1,234.5"},
      {"0.1 keeps 15 positions", [](VStream_C& s) { s << 0.1; }, "0.1"},
      {"1/3", [](VStream_C& s) { s << 1.0 / 3; }, "0.333333333333333"},
      {"2/3 rounds the 16th position", [](VStream_C& s) { s << 2.0 / 3; }, "0.666666666666667"},
      {"negative", [](VStream_C& s) { s << -0.75; }, "-0.75"},
      {"float widened", [](VStream_C& s) { s << 0.5f; }, "0.5"},
      {"other decimal point", [](VStream_C& s) { s.SetDecimalPoint(','); s.SetThousandSep('.'); s << 1234.5; }, "1.234,5"},
      {"numeric precision", [](VStream_C& s) { s << numprecision(3) << 3.14159; }, "3.14"},
      {"largest below 2^64",
       [](VStream_C& s) { s << no1000sep << 18446744073709549568.0; }, "18446744073709500000"},
      {"tiny values vanish below 20 fraction digits", [](VStream_C& s) { s << 1e-25; }, "0"},
      {"smallest double", [](VStream_C& s) { s << DBL_TRUE_MIN; }, "0"},
      {"largest double", [](VStream_C& s) { s << DBL_MAX; }, "1.798e308"},
      {"infinity", [](VStream_C& s) { s << HUGE_VAL; }, "inf"},
      {"negative infinity", [](VStream_C& s) { s << -HUGE_VAL; }, "-inf"},
      {"not a number", [](VStream_C& s) { s << capitals << std::nan(""); }, "NAN"},
      {"binary mode writes doubles in base ten", [](VStream_C& s) { s << binary << 2.5; }, "2.5"},
  });
}

// The default is four digits, rounded half up: 12345 becomes 1.235e4. When rounding carries past
// 9.999 the exponent stays, so 99999 is 10.00e4 and not 1.000e5. Engineering mode keeps the
// exponent a multiple of three and moves the point instead, giving 12.35e3 and 500.0e-3.
// noexponent hides the exponent in the text only; the stream still reports 4.
TEST_F(NumberFormat, PowerOfTenAndEngineering) {
  Check({
      {"12345", [](VStream_C& s) { s << power10 << 12345; }, "1.235e4", 4},
      {"positive exponent with 2 digits",
       [](VStream_C& s) { s << power10 << expprecision(2) << showpositiveexponent << 12345; }, "1.235e+04"},
      {"0.0105", [](VStream_C& s) { s << power10 << 0.0105; }, "1.050e-2", -2},
      {"99999 carries to 10.00", [](VStream_C& s) { s << power10 << 99999; }, "10.00e4", 4},
      {"zero", [](VStream_C& s) { s << power10 << 0; }, "0.000e0", 0},
      {"capitals", [](VStream_C& s) { s << power10 << capitals << 12345; }, "1.235E4"},
      {"no exponent", [](VStream_C& s) { s << power10 << noexponent << 12345; }, "1.235", 4},
      {"exponent precision is at most 6",
       [](VStream_C& s) { s << power10 << expprecision(9) << 12345; }, "1.235e000004"},
      {"engineering 12345", [](VStream_C& s) { s << engineering << 12345; }, "12.35e3", 3},
      {"engineering 0.5", [](VStream_C& s) { s << engineering << 0.5; }, "500.0e-3", -3},
      {"engineering 1", [](VStream_C& s) { s << engineering << 1; }, "1.000e0", 0},
      {"engineering 123456", [](VStream_C& s) { s << engineering << 123456; }, "123.5e3", 3},
      {"engineering negative", [](VStream_C& s) { s << engineering << -1500; }, "-1.500e3"},
      {"mode with precision", [](VStream_C& s) { s << VStreamNumericModePrec_MC(kPower10, 2) << 12345; }, "1.2e4"},
  });
}

TEST_F(NumberFormat, ManipulatorsAndDefaults) {
  VStream_C s(0);
  s << base16 << capitals << numprecision(4) << decprecision(2) << expprecision(3);
  EXPECT_TRUE(s.IsBase16());
  EXPECT_TRUE(s.IsCapitals());
  EXPECT_EQ(s.NumPrecision(), 4u);
  // A minus sign before a flag manipulator clears that flag.
  s << -capitals;
  EXPECT_FALSE(s.IsCapitals());
  s << defaults;
  EXPECT_TRUE(s.IsBase10());
  // The settings are compared as one sum, so a single value that defaults left standing is enough
  // to fail.
  EXPECT_EQ(s.NumPrecision() + s.DecPrecision() + s.ExpPrecision() + s.NumFlags(), 0u);
  EXPECT_EQ(s.GetHexPrefixChar(0), '0');
  EXPECT_EQ(s.GetHexPrefixChar(1), 'x');
  // Only positions 0 and 1 hold prefix characters. Reading any other gives 0, and writing there
  // must change nothing.
  EXPECT_EQ(s.GetHexPrefixChar(9), 0);
  s.SetHexPrefixChar(9, 'z');  // ignored
  s.SetNo1000Seperator();
  s << 1234;
  s.ClrNo1000Seperator();
  s << ' ' << 1234;
  // The first number was written with separators off and the second with them on again, so the
  // switch acts only on later items and not on text already in the stream.
  EXPECT_EQ(Written(s), "1234 1,234");
}

// Doubles from 0.1 up to 1e15 keep fifteen significant digits, rounded
// half up on their exact binary value: the same digits as "%.15g" except
// on exact ties, which are left out.
TEST_F(NumberFormat, DoublesKeepFifteenSignificantDigits) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937_64 random(20261230);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    // The shift leaves 53 random bits, and the divisor is 2^53, so the fraction uses the full
    // precision of a double.
    const double mantissa = 1.0 + static_cast<double>(random() >> 11) / 9007199254740992.0;  // [1, 2)
    const int power = static_cast<int>(random() % 53) - 4;                                  // 2^-4 .. 2^48
    double value = std::ldexp(mantissa, power);
    // Within these bounds "%.15g" writes plain notation, as the stream does. From 1e15 on it would
    // change to an exponent.
    if (value < 0.1 || value >= 1e15) continue;
    if (random() & 1) value = -value;
    char exact[64];
    // At most 15 integer digits, the point, 40 decimals and the end mark make 57 characters, which
    // fit the buffer.
    std::snprintf(exact, sizeof exact, "%.40f", std::fabs(value));
    std::string digits(exact);
    // Without the point, an index counts digits directly. 0.125 becomes 0125 and zeros: the first
    // significant digit is at index 1 and the sixteenth at index 16.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const size_t first = digits.find_first_not_of('0');
    const size_t sixteenth = first + 15;
    // A 5 followed by nothing but zeros is an exact tie. There printf may round to the even digit
    // while the stream rounds up, so the two texts could differ with neither being wrong.
    if (digits[sixteenth] == '5' && digits.find_first_not_of('0', sixteenth + 1) == std::string::npos) continue;
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.15g", value);
    VStream_C s(0);
    s << no1000sep << value;
    ASSERT_EQ(Written(s), expected) << exact;
    ++compared;
  }
  // Guards against a change to the filters above that would skip most values and let the test pass
  // without comparing much.
  EXPECT_GT(compared, 10000);
}

// A charset that writes the same bytes as the default one but is another
// object, so the stream takes its general character path.
class SameBytesCharset : public VStreamCharset_C {
 public:
  // Each call goes straight on to the default charset, so any difference in the output comes from
  // the path the stream takes and not from the characters.
  bool PutChar(VStream_C& stream, uint32_t cp) const override {
    return VStream_NS::iso8859_1.PutChar(stream, cp);
  }
  uint32_t PopEOT(VStream_C& stream, uint32_t putOffset) const override {
    return VStream_NS::iso8859_1.PopEOT(stream, putOffset);
  }
  const char* Charset() const override { return "same"; }
};

// The shortcuts for plain text and integers write what the general path
// writes.
TEST_F(NumberFormat, ShortcutsWriteWhatTheGeneralPathWrites) {
  SameBytesCharset same;
  // Each writer puts several items into one stream, so settings left over from one item also reach
  // the next on both paths.
  const std::function<void(VStream_C&)> writers[] = {
      [](VStream_C& s) { s << 0 << ' ' << -7 << ' ' << 999 << ' ' << 1000 << ' ' << LLONG_MIN << ' ' << ULLONG_MAX; },
      [](VStream_C& s) { s << showpositive << 5 << nonegative << -5 << no1000sep << 123456; },
      [](VStream_C& s) { s.SetThousandSep('\''); s << 1234567 << 'x' << "text" << fieldwidth(4) << 12; },
      [](VStream_C& s) { s << 2.5 << ';' << -1234.5 << ';' << showdecimalpoint << 3; },
  };
  for (const auto& write : writers) {
    VStream_C fast(0);
    VStream_C general(0);
    general.SetCharset(&same);
    write(fast);
    write(general);
    // The two outputs are compared only with each other. A mistake common to both paths passes
    // here and has to be caught by the tables with literal text.
    EXPECT_EQ(Written(fast), Written(general));
  }
}

// A digit buffer with as many integer digits as the writer holds is
// written whole; one with more is refused and writes nothing, rather than
// writing another number.
TEST_F(NumberFormat, DigitBuffersUpToThirtyTwoIntegerDigits) {
  // 32 and 33 stand on both sides of the limit, so moving it by one in either direction fails a
  // row.
  struct Case {
    uint32_t integerDigits;
    bool accepted;
  } cases[] = {{1, true}, {32, true}, {33, false}, {40, false}};
  for (const Case& c : cases) {
    // The buffer holds digit values from 0 to 9, not characters, and its first element is the ones
    // place.
    std::vector<unsigned char> digits(c.integerDigits, 0);
    digits.back() = 9;  // 9 followed by zeros, least significant first
    // Set after the 9 on purpose: with a single digit, front and back are the same element and the
    // 1 wins, hence the expected "1". With 32 digits the text is a 9, thirty zeros and a 1, so a
    // digit lost at either end shows.
    digits.front() = 1;
    VStream_C s(0);
    s << no1000sep;
    if (c.accepted) {
      s.PutDigits(digits.data(), c.integerDigits, 0, false);
      std::string expected = c.integerDigits == 1 ? "1" : "9" + std::string(c.integerDigits - 2, '0') + "1";
      EXPECT_EQ(Written(s), expected) << c.integerDigits;
    } else {
      EXPECT_THROW(s.PutDigits(digits.data(), c.integerDigits, 0, false), InvalidParamException_C) << c.integerDigits;
      // The refusal must come before the first byte is written. A check made halfway would leave
      // part of a number in the stream.
      EXPECT_EQ(Written(s), "") << c.integerDigits;
    }
  }
}

// Every number of a long run goes through one buffer; the room made before
// each number must hold it whole, also right at the end of a full buffer.
TEST_F(NumberFormat, NumbersAcrossBufferGrowth) {
  VStream_C s(0);
  std::string expected;
  // The items are 2, 3, 4 and then 6 characters long with their blank, 15,890 in all, so numbers
  // meet the end of the buffer at varying offsets as it grows.
  for (int i = 0; i < 3000; ++i) {
    s << i << ' ';
    std::string digits = std::to_string(i);
    // Inserting after the first digit is right only for four-digit numbers. A loop that reached
    // 10,000 would need another rule here.
    if (i >= 1000) digits.insert(1, ",");
    expected += digits + ' ';
  }
  EXPECT_EQ(Written(s), expected);
}

}  // namespace
