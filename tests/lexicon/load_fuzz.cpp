// Feeds arbitrary bytes to LanguageDB_C::Load as a database file, reads
// every table it names, looks texts up through the fallback chain, and when
// every table could be read, stores the database and checks that loading
// the new file gives the same texts.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "language_db.h"

namespace {

std::string scratchPath(const char* name) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp != nullptr ? tmp : "/tmp") + "/lexicon-fuzz-" + std::to_string(getpid()) + name;
}

void writeFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, out) != size) std::abort();
  std::fclose(out);
}

void lookUp(const LanguageDB_C& db, const Language_C& language, unsigned id) {
  try {
    const LangRes_C& text = db.GetResource(language, id);
    volatile size_t touched = 0;
    for (size_t i = 0; i < text.size(); ++i) touched = touched + static_cast<unsigned char>(text[i]);
  } catch (const ResourceError&) {
  }
}

// Every table of both databases, text for text.
bool sameTexts(const LanguageDB_C& a, const LanguageDB_C& b) {
  if (a.Languages() != b.Languages()) return false;
  for (const Language_C& language : a.Languages()) {
    const ResourceDB_C* ta = nullptr;
    const ResourceDB_C* tb = nullptr;
    if (!a.GetResourceDB(language, ta) || !b.GetResourceDB(language, tb) || ta->Count() != tb->Count()) return false;
    for (auto ia = ta->begin(), ib = tb->begin(); ia != ta->end(); ++ia, ++ib) {
      if (static_cast<unsigned>(ia->first) != static_cast<unsigned>(ib->first) || ia->second != ib->second) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = scratchPath(".db");
  static const std::string stored = scratchPath("-stored.db");
  writeFile(path, data, size);
  LanguageDB_C db;
  if (db.Load(path.c_str())) {
    bool whole = true;
    for (const Language_C& language : db.Languages()) {
      const ResourceDB_C* table = nullptr;
      if (!db.GetResourceDB(language, table)) {
        whole = false;
        continue;
      }
      for (const auto& entry : *table) lookUp(db, language, entry.first);
      lookUp(db, language, 0xFFFFFFFFu);
    }
    lookUp(db, Language_C("de", "AT"), 1);
    lookUp(db, Language_C("fr", "CA"), 2);
    LanguageDB_C copy(db);
    lookUp(copy, Language_C(), 1);
    if (whole) {
      LanguageDB_C reloaded;
      if (!copy.Store(stored.c_str()) || !reloaded.Load(stored.c_str()) || !sameTexts(db, reloaded)) std::abort();
    }
  }
  unlink(path.c_str());
  unlink(stored.c_str());
  return 0;
}
