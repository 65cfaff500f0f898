// The plain-text form of a resource database, one text a line:
//
//   # comment; blank lines are ignored
//   en-US 1000 Logical drive
//   de-DE 1000 Logisches Laufwerk
//   en-US-0-7 1000 Text for codes 3 and 4 = 0 and 7
//
// A line is a language tag, a resource number and the text, separated by
// one space or tab each:
//   tag     two-letter language, '-', two- or three-letter country (letters
//           or digits), optionally '-' code 3 '-' code 4 in decimal;
//   number  decimal or 0x-hexadecimal, 0 to 4294967295;
//   text    the rest of the line, byte for byte; none is the empty text.
//           Escapes: \\ \n \r \t and \xHH (any byte); a backslash before
//           anything else is an error. A CR before the line end is dropped.
// The same tag and number twice is an error.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "language_db.h"

namespace lexicontext {

// One line of a source.
struct SourceText {
  Language_C language;
  uint32_t id = 0;
  std::string text;
  std::string where;  // "file:line"
};

// The format as the tool's --help shows it.
extern const char kFormatHelp[];

bool parseTag(const std::string& tag, Language_C& language);
// A decimal or 0x-hexadecimal number of 0 to 4294967295.
bool parseId(const std::string& text, uint32_t& id);
// False when the language's codes cannot be written as a tag.
bool formatTag(const Language_C& language, std::string& tag);

std::string escapeText(const std::string& text);
bool unescapeText(const std::string& escaped, std::string& text, std::string& error);

// Appends every text of a source; false with "name:line: why" on the first
// bad line.
bool parseSource(std::istream& in, const std::string& name, std::vector<SourceText>& texts, std::string& error);
// Adds the texts to a database; false on a tag and number given twice.
bool addTexts(const std::vector<SourceText>& texts, LanguageDB_C& db, std::string& error);
// Writes every text of a database as source lines, languages and numbers
// ascending; false (nothing more written) when a language or table cannot be
// written.
bool writeSource(const LanguageDB_C& db, std::ostream& out, std::string& error);

// Stores the database as the file output: written next to it and renamed,
// so a failed build leaves the old file as it was. The database is unloaded
// afterwards. False with the reason in error.
bool storeReplacing(LanguageDB_C& db, const std::string& output, std::string& error);

}  // namespace lexicontext
