// Selection lists and hint handlers that more than one wizard writes.
#pragma once

#include "kest-content.h"

namespace KestWizard_NS {

// Stripe exponents: 16, 32 and 64 KB (2^5 .. 2^7 blocks); 64 KB first
// selected.
inline constexpr KestWizOption_S kStripeSizes[] = {{"5", "16 ", 4}, {"6", "32 ", 4}, {"7", "64 ", 4}};
inline constexpr const char kDefaultStripe[] = "7";

inline constexpr KestWizOption_S kPriorities[] = {{"high", nullptr, 109}, {"medium", nullptr, 110},
                                                  {"low", nullptr, 111}};
inline constexpr const char kDefaultPriority[] = "high";
inline constexpr unsigned kPriorityTitle = 108;

inline constexpr unsigned kStepLabels[] = {58, 59, 60};  // steps 1, 2 and 3
inline constexpr unsigned kSingleStepLabel = 175;
inline constexpr unsigned kNoAdvancedHere = 105;  // this step offers no advanced settings
inline constexpr unsigned kNoAdvancedLevel = 106;  // the level offers no advanced settings

// The mouse handlers of a RAID level's hint box.
struct HintHandlers_S {
  const char* over;
  const char* out;
};
inline constexpr HintHandlers_S kR0Hint = {"gWizDiv.r0Hint.Show()", "gWizDiv.r0Hint.Hide()"};
inline constexpr HintHandlers_S kR1Hint = {"gWizDiv.r1Hint.Show()", "gWizDiv.r1Hint.Hide()"};
inline constexpr HintHandlers_S kR5Hint = {"gWizDiv.r5Hint.Show()", "gWizDiv.r5Hint.Hide()"};
inline constexpr HintHandlers_S kR10Hint = {"gWizDiv.r10Hint.Show()", "gWizDiv.r10Hint.Hide()"};
inline constexpr HintHandlers_S kR50Hint = {"gWizDiv.r50Hint.Show()", "gWizDiv.r50Hint.Hide()"};
inline constexpr HintHandlers_S kSvHint = {"gWizDiv.svHint.Show()", "gWizDiv.svHint.Hide()"};

}  // namespace KestWizard_NS
