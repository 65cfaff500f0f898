// Sizes and rates written by powers of 1024 with their unit texts.
#include "kest-content.h"
#include "page-texts.h"

namespace {

void writeScaled(VStream_C& s, unsigned long long value, unsigned firstUnit) {
  // 1-3. The stream scales and counts the powers; it writes no exponent of
  //      its own, the unit text stands for it.
  s << VStream_NS::power1024 << VStream_NS::noexponent << VStream_NS::numprecision(3);
  s << value;
  s << VStream_NS::numprecision(0) << -VStream_NS::noexponent << VStream_NS::base10;
  // 4. The unit of the power reached.
  const int32_t power = s.NumericExponent();
  if (power >= 0 && power < int32_t(KestText_NS::kUnitCount)) s << ' ' << ResourceID_C(firstUnit + unsigned(power));
}

}  // namespace

void KestContent_C::RtnPower1024(VStream_C& s, unsigned long long value) {
  writeScaled(s, value, KestText_NS::kSizeUnits);
}

void KestContent_C::RtnBitPower1024(VStream_C& s, unsigned long long value) {
  writeScaled(s, value, KestText_NS::kRateUnits);
}
