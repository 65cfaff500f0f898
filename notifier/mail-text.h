// The header fields and the body of a notification mail in the forms mail
// servers and readers expect:
//  - header fields folded at blanks into lines of at most kFoldBytes where
//    the words allow, never longer than kLineLimitBytes, so that a long
//    recipient list still reaches the server;
//  - a display name or subject outside ASCII as encoded words ("=?UTF-8?B?
//    ...?=", at most 75 bytes each, whole characters), so that it reads the
//    same in every reader;
//  - the body's character set declared, and the body quoted-printable when
//    it is not plain ASCII in short lines.
// Texts that are valid UTF-8 are declared as such; any other bytes are taken
// as ISO-8859-1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mailtext {

constexpr size_t kFoldBytes = 78;          // a header line is folded before it grows longer
constexpr size_t kLineLimitBytes = 998;    // no line of a mail may be longer (without its CR LF)
constexpr size_t kEncodedWordBytes = 75;   // the longest encoded word
// The encoded words made here are shorter still, so that one fits on a line
// after a field name such as "Subject: ".
constexpr size_t kEncodedWordRoom = kFoldBytes - 10;
static_assert(kEncodedWordRoom <= kEncodedWordBytes, "an encoded word is at most 75 bytes");
constexpr size_t kQuotedLineBytes = 76;    // the longest quoted-printable line

// "us-ascii", "UTF-8" or "ISO-8859-1": what the text's bytes are.
const char* Charset(const std::string& text);

// The text as encoded words of its character set, each whole characters.
std::vector<std::string> EncodedWords(const std::string& text);

// A display name as the words of a phrase: as it is when it is plain
// words, a quoted string when it holds characters that mean something in an
// address, encoded words outside ASCII.
std::vector<std::string> PhraseWords(const std::string& display);

// One header field, "Name: word word ...", folded before a word that would
// make its line longer than kFoldBytes; the words are separated by one
// blank. Without a CR LF at the end.
std::string Field(const std::string& name, const std::vector<std::string>& words);

// "Subject: ..." and the like: ASCII text as it is, split into words at its
// blanks; outside ASCII, or with a word too long for a line, encoded words.
std::string UnstructuredField(const std::string& name, const std::string& value);

// "From: display <address>", or "From: <address>" without a display text.
std::string FromField(const std::string& display, const std::string& address);

// The recipients under one display name, as a group: "To: display: <a>,
// <b>;". Without a display text the plain list, "To: <a>, <b>". Folded at
// the commas.
std::string ToField(const std::string& display, const std::vector<std::string>& addresses);

// The MIME header fields of a plain-text body, each ending in CR LF, and the
// body in their transfer encoding: 7bit when it is ASCII in lines that fit,
// else quoted-printable. Line ends become CR LF (a lone CR or LF is one
// too); the body is not yet dot-stuffed.
struct Body_S {
  std::string fields;
  std::string text;
};
Body_S Body(const std::string& text);

// The lines of a text: CR LF, a lone CR and a lone LF each end one.
std::vector<std::string> Lines(const std::string& text);

// One line quoted-printable, with soft line breaks ("=" CR LF) so that no
// line is longer than kQuotedLineBytes.
std::string QuotedPrintable(const std::string& line);

}  // namespace mailtext
