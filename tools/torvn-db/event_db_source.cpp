#include "event_db_source.h"

#include <istream>
#include <map>
#include <set>
#include <utility>

#include "event_catalogs.h"
#include "lexicon_text.h"
#include "message_text.h"

namespace eventdb {

namespace {

bool failAt(const std::string& name, int line, const std::string& why, std::string& error) {
  error = name + ":" + std::to_string(line) + ": " + why;
  return false;
}

// The file name of a path.
std::string baseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool resourceOf(const std::string& catalog, int64_t number, uint32_t& resource, std::string& why) {
  const uint32_t catalogNumber = journex::CatalogNumber(catalog.c_str());
  if (catalogNumber == 0) {
    why = "'" + catalog + "' is not a catalog of the event texts";
    return false;
  }
  if (!journex::ResourceOfMessage(catalogNumber, number, resource)) {
    why = "message number " + std::to_string(number) + " lies outside 0.." +
          std::to_string(journex::kCatalogSpan - 1);
    return false;
  }
  return true;
}

bool readLine(std::istream& in, std::string& line) {
  if (!std::getline(in, line)) return false;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// Splits "WORD rest" at the first blank.
bool splitWord(const std::string& text, std::string& word, std::string& rest) {
  const size_t blank = text.find(' ');
  if (blank == std::string::npos || blank == 0) return false;
  word = text.substr(0, blank);
  rest = text.substr(blank + 1);
  return true;
}

}  // namespace

bool parseCatalog(std::istream& in, const std::string& name, std::vector<EventText>& texts, std::string& error) {
  const std::string catalog = baseName(name);
  const Language_C english;
  std::string line;
  for (int n = 1; readLine(in, line); ++n) {
    if (line.empty()) continue;  // as the service: a lone line feed is no message
    int32_t number = 0;
    EventText text;
    if (!ParseCatalogLine(line, &number, &text.text)) return failAt(name, n, "no message number", error);
    std::string why;
    if (!resourceOf(catalog, number, text.resource, why)) return failAt(name, n, why, error);
    text.language = english;
    text.where = name + ":" + std::to_string(n);
    texts.push_back(std::move(text));
  }
  return true;
}

bool parseTranslation(std::istream& in, const std::string& name, std::vector<EventText>& texts, std::string& error) {
  Language_C language;
  bool haveLanguage = false;
  std::string line;
  for (int n = 1; readLine(in, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::string first, rest;
    if (!haveLanguage) {
      if (!splitWord(line, first, rest) || first != "language" || !lexicontext::parseTag(rest, language))
        return failAt(name, n, "the first line must be 'language TAG'", error);
      haveLanguage = true;
      continue;
    }
    std::string number, text;
    if (!splitWord(line, first, rest) || !splitWord(rest + " ", number, text))
      return failAt(name, n, "expected 'CATALOG NUMBER TEXT'", error);
    uint32_t value = 0;
    if (!lexicontext::parseId(number, value)) return failAt(name, n, "'" + number + "' is no message number", error);
    EventText entry;
    std::string why;
    if (!resourceOf(first, value, entry.resource, why)) return failAt(name, n, why, error);
    if (!text.empty()) text.pop_back();  // the blank added for the split
    entry.language = language;
    entry.text = text;
    entry.where = name + ":" + std::to_string(n);
    texts.push_back(std::move(entry));
  }
  if (!haveLanguage) return failAt(name, 1, "no 'language TAG' line", error);
  return true;
}

bool addTexts(const std::vector<EventText>& texts, LanguageDB_C& db, std::string& error,
              std::vector<std::string>& warnings) {
  const Language_C english;
  std::set<uint32_t> messages;  // every resource a catalog gives
  for (const EventText& text : texts)
    if (text.language == english) messages.insert(text.resource);
  std::map<std::pair<Language_C, uint32_t>, std::string> seen;
  for (const EventText& text : texts) {
    auto [at, added] = seen.emplace(std::make_pair(text.language, text.resource), text.where);
    if (!added) {
      error = text.where + ": the same message again (first at " + at->second + ")";
      return false;
    }
    if (messages.count(text.resource) == 0) {
      warnings.push_back(text.where + ": no catalog holds this message; left out");
      continue;
    }
    if (!db.AddString(text.language, ResourceID_C(text.resource), text.text)) {
      error = text.where + ": cannot be added";
      return false;
    }
  }
  return true;
}

}  // namespace eventdb
