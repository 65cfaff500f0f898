// The readers of the lists and texts the configuration actions are posted:
// numbers of the member lists, object id lists, array names and addresses.
// Each takes nothing on trust: a number is digits only and fits its width.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The decimal number in [first, last): true only for one or more digits
// whose value fits 64 bits.
bool KestParseListNumber(const char* first, const char* last, uint64_t& value);

// The ids of a posted id list: '#', then object ids separated by '#'. A
// text that does not begin with '#' is an empty list. An entry that is not
// a number of 32 bits reads as 0, which names no object.
std::vector<uint32_t> KestIdList(const char* posted);

// True when every byte is printable ASCII (blank to tilde).
bool KestIsPrintableAscii(const char* text);

// True when the text holds a byte below blank or DEL.
bool KestHasControlCharacter(const char* text);

// The text cut to at most `most` bytes, trailing white space removed.
std::string KestTrimmedName(const char* text, size_t most);
