#include "lexicon_text.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <istream>
#include <map>
#include <ostream>
#include <utility>

namespace lexicontext {

const char kFormatHelp[] =
    "Source text: one text a line, blank lines and lines starting with '#' ignored:\n"
    "\n"
    "  en-US 1000 Logical drive\n"
    "  de-DE 1000 Logisches Laufwerk\n"
    "  en-US 1001\n"
    "  en-US-0-7 1000 text for code 3 = 0, code 4 = 7\n"
    "\n"
    "Each line holds a language tag, a resource number and the text, separated by\n"
    "one space or tab each:\n"
    "  tag     two-letter language, '-', two- or three-letter country (letters or\n"
    "          digits), optionally followed by '-' code 3 '-' code 4 in decimal\n"
    "  number  decimal or 0x-hexadecimal, 0 to 4294967295\n"
    "  text    the rest of the line, byte for byte (leading spaces are kept); no\n"
    "          text is the empty text. Escapes: \\\\ backslash, \\n newline,\n"
    "          \\r carriage return, \\t tab, \\xHH any byte; a backslash before any\n"
    "          other character is an error. A CR before the end of a line is dropped.\n"
    "The same tag and number twice is an error. A dump writes this form back,\n"
    "languages and numbers ascending, escaping control bytes, backslashes and\n"
    "trailing blanks; a language without any text has no line and is left out.\n";

namespace {

bool isCodeChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

bool isCode(const std::string& text, size_t minLength, size_t maxLength) {
  if (text.size() < minLength || text.size() > maxLength) return false;
  for (char c : text) {
    if (!isCodeChar(c)) return false;
  }
  return true;
}

// A whole u32 of digits of its base only: strtoull alone would also take
// blanks, a sign and a second 0x prefix.
bool parseNumber(const std::string& text, int base, uint32_t& value) {
  if (text.empty()) return false;
  for (char c : text) {
    unsigned char digit = static_cast<unsigned char>(c);
    if (base == 16 ? std::isxdigit(digit) == 0 : std::isdigit(digit) == 0) return false;
  }
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts(1);
  for (char c : text) {
    if (c == separator) {
      parts.emplace_back();
    } else {
      parts.back().push_back(c);
    }
  }
  return parts;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct Escape {
  char letter;
  char byte;
};
constexpr Escape kEscapes[] = {{'\\', '\\'}, {'n', '\n'}, {'r', '\r'}, {'t', '\t'}};

// Splits "tag number[ text]" into its fields.
bool splitLine(const std::string& line, std::string& tag, std::string& number, std::string& escaped) {
  size_t tagEnd = 0;
  while (tagEnd < line.size() && !isBlank(line[tagEnd])) ++tagEnd;
  if (tagEnd == line.size()) return false;
  size_t numberEnd = tagEnd + 1;
  while (numberEnd < line.size() && !isBlank(line[numberEnd])) ++numberEnd;
  tag = line.substr(0, tagEnd);
  number = line.substr(tagEnd + 1, numberEnd - tagEnd - 1);
  escaped = numberEnd < line.size() ? line.substr(numberEnd + 1) : std::string();
  return true;
}

}  // namespace

bool parseId(const std::string& text, uint32_t& id) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return parseNumber(text.substr(2), 16, id);
  }
  return parseNumber(text, 10, id);
}

bool parseTag(const std::string& tag, Language_C& language) {
  std::vector<std::string> parts = split(tag, '-');
  if (parts.size() != 2 && parts.size() != 4) return false;
  if (!isCode(parts[0], 2, 2) || !isCode(parts[1], 2, 3)) return false;
  uint32_t code3 = 0;
  uint32_t code4 = 0;
  if (parts.size() == 4 && (!parseId(parts[2], code3) || !parseId(parts[3], code4))) return false;
  return language.SetLang(parts[0].c_str(), parts[1].c_str(), code3, code4);
}

bool formatTag(const Language_C& language, std::string& tag) {
  std::string lang = language.LanguageText();
  std::string country = language.CountryText();
  if (!isCode(lang, 2, 2) || !isCode(country, 2, 3)) return false;
  // Letters after a zero byte would be lost in the text form.
  if (Language_C::StringToU32(lang.c_str()) != language.Language() ||
      Language_C::StringToU32(country.c_str()) != language.Country()) {
    return false;
  }
  tag = lang + "-" + country;
  if (language.Code3() != 0 || language.Code4() != 0) {
    tag += "-" + std::to_string(language.Code3()) + "-" + std::to_string(language.Code4());
  }
  return true;
}

std::string escapeText(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  size_t keepBlanksBefore = text.size();
  while (keepBlanksBefore > 0 && isBlank(text[keepBlanksBefore - 1])) --keepBlanksBefore;
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    const Escape* named = nullptr;
    for (const Escape& e : kEscapes) {
      if (e.byte == static_cast<char>(c)) named = &e;
    }
    // Trailing blanks are escaped so that editors that strip them do no harm.
    bool trailingBlank = i >= keepBlanksBefore;
    if (named != nullptr) {
      out += '\\';
      out += named->letter;
    } else if (c < 0x20 || c == 0x7F || trailingBlank) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool unescapeText(const std::string& escaped, std::string& text, std::string& error) {
  text.clear();
  for (size_t i = 0; i < escaped.size(); ++i) {
    char c = escaped[i];
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i == escaped.size()) {
      error = "backslash at the end of the text";
      return false;
    }
    char letter = escaped[i];
    if (letter == 'x') {
      int high = i + 1 < escaped.size() ? hexValue(escaped[i + 1]) : -1;
      int low = i + 2 < escaped.size() ? hexValue(escaped[i + 2]) : -1;
      if (high < 0 || low < 0) {
        error = "\\x needs two hexadecimal digits";
        return false;
      }
      text += static_cast<char>(high * 16 + low);
      i += 2;
      continue;
    }
    bool known = false;
    for (const Escape& e : kEscapes) {
      if (e.letter == letter) {
        text += e.byte;
        known = true;
      }
    }
    if (!known) {
      error = std::string("unknown escape \\") + letter;
      return false;
    }
  }
  return true;
}

bool parseSource(std::istream& in, const std::string& name, std::vector<SourceText>& texts, std::string& error) {
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string where = name + ":" + std::to_string(number);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    SourceText text;
    text.where = where;
    std::string tag, id, escaped, why;
    if (!splitLine(line, tag, id, escaped)) {
      error = where + ": expected a language tag, a resource number and a text";
      return false;
    }
    if (!parseTag(tag, text.language)) {
      error = where + ": bad language tag \"" + tag + "\" (expected e.g. en-US or en-US-0-7)";
      return false;
    }
    if (!parseId(id, text.id)) {
      error = where + ": bad resource number \"" + id + "\"";
      return false;
    }
    if (!unescapeText(escaped, text.text, why)) {
      error = where + ": " + why;
      return false;
    }
    texts.push_back(std::move(text));
  }
  if (in.bad()) {
    error = name + ": read error";
    return false;
  }
  return true;
}

bool addTexts(const std::vector<SourceText>& texts, LanguageDB_C& db, std::string& error) {
  std::map<std::pair<Language_C, uint32_t>, std::string> seen;
  for (const SourceText& text : texts) {
    auto [it, added] = seen.emplace(std::make_pair(text.language, text.id), text.where);
    if (!added) {
      std::string tag;
      formatTag(text.language, tag);
      error = text.where + ": " + tag + " " + std::to_string(text.id) + " given again (first at " + it->second + ")";
      return false;
    }
    db.AddString(text.language, text.id, text.text);
  }
  return true;
}

bool writeSource(const LanguageDB_C& db, std::ostream& out, std::string& error) {
  bool first = true;
  for (const Language_C& language : db.Languages()) {
    std::string tag;
    if (!formatTag(language, tag)) {
      error = "a language's codes cannot be written as a tag";
      return false;
    }
    const ResourceDB_C* table = nullptr;
    if (!db.GetResourceDB(language, table)) {
      error = "the table of " + tag + " is damaged";
      return false;
    }
    if (!first) out << '\n';
    first = false;
    for (const auto& entry : *table) {
      out << tag << ' ' << static_cast<unsigned>(entry.first);
      if (!entry.second.empty()) out << ' ' << escapeText(entry.second.str());
      out << '\n';
    }
  }
  return true;
}

bool storeReplacing(LanguageDB_C& db, const std::string& output, std::string& error) {
  const std::string temporary = output + ".tmp";
  if (!db.Store(temporary.c_str())) {
    File_C::Delete(temporary.c_str());
    error = output + ": cannot be written";
    return false;
  }
  db.Unload();
  if (std::rename(temporary.c_str(), output.c_str()) != 0) {
    error = output + ": cannot be replaced: " + std::strerror(errno);
    File_C::Delete(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace lexicontext
