// The two forms of every detail window: "detOptForm", which the tabs'
// controls post into the data frame, and "detForm", which reloads the
// detail frame with what the last window showed. The error detail frame
// writes the same forms with every field 0.
#pragma once

#include <cstddef>

class VStream_C;

// The fields of each form, in the order they are written.
inline constexpr const char* kDetailOptionFields[] = {"requestType", "kestId"};
inline constexpr size_t kDetailOptionFieldCount = sizeof kDetailOptionFields / sizeof kDetailOptionFields[0];
inline constexpr const char* kDetailFields[] = {"prevTabSet", "activeTab", "tabFlags", "prevId",
                                                "hdrBtn",     "kestId",    "segIndex", "optChange",
                                                "secLevel",   "bkgdFreq",  "hiMouse",  "tipDelay"};
inline constexpr size_t kDetailFieldCount = sizeof kDetailFields / sizeof kDetailFields[0];

// The start tags of the two forms, addressed below the page name.
void KestDetailOptionFormStart(VStream_C& s, const char* pageName);
void KestDetailFormStart(VStream_C& s, const char* pageName);
// One hidden field of a number.
void KestDetailField(VStream_C& s, const char* name, unsigned long value);
