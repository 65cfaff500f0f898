// The build signature block: one text of "\nTag: value" lines that the
// build fills in (build-signature.cpp.in), ended by an empty line. The
// about tab shows its version and build date.
#pragma once

#include <cstdint>

extern char VelmoraSignature[];

// The start of the value of the first line of that tag (passed with its
// leading newline and ": ", such as "\nVersion: "), inside the block; null
// when there is none. The value runs to the next newline.
const char* getSignatureFromTag(const char* tag);
// The value as a new text without its trailing blanks, for the caller to
// delete[]; null when the tag is absent or no memory is left.
char* newSignatureFromTag(const char* tag);
// A date of the "Date" line's form ("Sun Jul 20 22:29:02 2003 UTC") as
// seconds since 1970, taken as UTC; 0 for null, a text too short for the
// form or an unknown month.
uint32_t getTimeFromDate(const char* date);
// The build's date as such seconds, 0 when the block has none.
uint32_t getTimeFromSignatureDate();
