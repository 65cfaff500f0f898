// Small in-place helpers on zero-terminated byte strings, for the request
// parsers, the options reader and the pages. ASCII only; nothing allocates.
// Whitespace is the blank and the control characters 9 to 13; bytes of 128
// and above are never whitespace.
#pragma once

bool IsWhiteSpace(int c);
bool IsWS(int c);
bool IsWhiteSpace(const char* p);

// The first position at or after p holding whitespace, or the terminating zero.
const char* SkipToWS(const char* p);
char* SkipToWS(char* p);
// The first position at or after p holding non-whitespace, or the terminating zero.
const char* SkipToNWS(const char* p);
char* SkipToNWS(char* p);
// Moving back from p: the first position holding whitespace, or start.
const char* BackToWS(const char* p, const char* start);
// Moving back from p: the first position holding non-whitespace, or start.
const char* BackToNWS(const char* p, const char* start);

// Overwrites trailing whitespace with zeros and returns the last character
// kept: one before the start when the text was all whitespace, the start
// itself for an empty text.
char* RemoveEndWS(char* text);
// The same, working back from last and never past start.
char* RemoveEndWS(char* start, char* last);

// '0'-'9', 'a'-'f', 'A'-'F' as their values; anything else 0.
int HexCharToInt(int c);

// The first occurrence of pattern in text, A-Z compared without case; text
// for an empty pattern; nullptr when there is none.
const char* StrIStr(const char* text, const char* pattern);
char* StrIStr(char* text, const char* pattern);

// A-Z to a-z in place; returns text (nullptr stays nullptr).
char* strlwr(char* text);

// Replaces every from by to in place; nothing when they are equal or from
// is the zero byte. Always returns nullptr.
char* ReplaceChar(char* text, char from, char to);
