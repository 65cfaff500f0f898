// The texts of numbered messages: a catalog line parsed into its number and
// text, and a message text expanded with the parameters of an event. The
// service's catalogs and the event text library share these, so a message
// reads the same wherever it is shown.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One catalog line, "<decimal number> <text>" (a CR or LF at its end is
// dropped; a line without a blank after the number has an empty text).
// False when the line does not begin with a number in the i32 range.
bool ParseCatalogLine(std::string line, int32_t* number, std::string* text);

// Copies text into out (outSize bytes, always terminated), replacing %1..%9
// by the parameter texts and each CR by CR LF. *outLength counts the
// terminating zero. The result is cut short rather than overrun.
void ExpandMessageText(const char* text, char* out, size_t outSize, size_t* outLength,
                       const std::vector<std::string>& parameters);

// Parameter texts of a parameter area (areaBytes long): the first count
// {u32 kind, u32 value} pairs, at most nine. A pair or a text that lies
// outside the area gives the empty text; a text ends at its NUL or at the
// end of the area.
std::vector<std::string> MessageParameterTexts(const uint8_t* area, size_t areaBytes, uint32_t count);
