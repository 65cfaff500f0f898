// Helpers of the texts that carry a number in the page's language: a text
// of the text database with the place of its number marked by "^".
#pragma once

#include <string>

#include "vstream.h"

// The text of a resource in the stream's language, written through scratch
// (which it empties first).
std::string KestResourceText(VStream_C& scratch, unsigned text);
// text with count in place of its first "^" (and a "1" right after it, as
// in "^1"); a text without "^" is written whole, without the number.
void KestPutWithCount(VStream_C& s, const std::string& text, unsigned long count);
