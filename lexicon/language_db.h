// The resource database: texts by language and resource number, read from
// a resource database file table by table as they are needed, with a
// closest-language fallback that ends at English (United States).
//
// Threads: once loaded, a database may be read from many threads at once;
// the first read of a language's table is serialised inside. Loading,
// adding, storing and unloading are the owner's to keep apart from reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "file.h"
#include "language.h"
#include "resource_db.h"

// Where one language's header and table lie in the file.
class LanguageHeader_C {
 public:
  // With no previous header the header is read at the file's current
  // position; otherwise at the previous header's next offset (false when the
  // seek lands elsewhere).
  bool Load(File_C* file, const LanguageHeader_C* previous);
  // The 32 stored bytes: next, table offset, language.
  bool Store(File_C* file) const;

  uint64_t next = 0;    // offset of the next header; 0 in the last
  uint64_t table = 0;   // offset of this language's table
  uint64_t offset = 0;  // where this header lies (not stored)
  Language_C language;
};

class LanguageDB_C {
 public:
  LanguageDB_C();
  // A copy holds every table of the original in memory and no file of its
  // own, so the two are independent.
  LanguageDB_C(const LanguageDB_C& other);
  LanguageDB_C& operator=(const LanguageDB_C& other);
  ~LanguageDB_C();

  // Forgets everything, then reads the file's marker and language headers;
  // tables are read on demand. False (nothing loaded) on any damage.
  bool Load(const char* path);
  // Opens the file read-only for the on-demand reading of tables.
  bool OpenForRead(const char* path);

  // The language's table, read when needed; false when it cannot be had.
  bool GetResourceDB(const Language_C& language, const ResourceDB_C*& table) const;
  // Throws ResourceError NO_LANGUAGE when the language cannot be had.
  const ResourceDB_C& operator[](const Language_C& language) const;

  // The text in the language or the closest one that has it. Throws the
  // ResourceError of the last language tried when none has it. The text
  // stays valid until the database is changed or unloaded.
  const LangRes_C& GetResource(const Language_C& language, const ResourceID_C& id) const {
    const Slot* slot = slotOf(language);
    if (slot != nullptr && slot->state.load(std::memory_order_acquire) == LOADED) {
      if (const LangRes_C* text = slot->table.Find(id)) return *text;
    }
    return GetFallbackResource(language, id);
  }
  const LangRes_C& GetFallbackResource(const Language_C& language, const ResourceID_C& id) const;
  // The first known language that matches at the lowest relaxation level
  // and is not the language itself; the language itself when none does.
  Language_C FindClosestLang(const Language_C& language) const;

  // Sets a text, adding an empty table for a language that cannot be had.
  bool AddResource(Language_C language, const ResourceID_C& id, const LangRes_C& text);
  bool AddString(Language_C language, const ResourceID_C& id, const std::string& text);

  // Writes the whole database (languages ascending, each header followed by
  // its table), then reopens the new file for reading.
  bool Store(const char* path);
  // Closes the file and forgets every language; true.
  bool Unload();

  // Every language the database knows, ascending.
  std::vector<Language_C> Languages() const;
  // The headers read from the file or written by the last Store.
  std::vector<LanguageHeader_C> Headers() const;

  // The same operations on the process-wide database g_ldbResources.
  static bool LoadGlobalDatabase(const char* path);
  static bool StoreGlobalDatabase(const char* path);
  static bool UnloadGlobalDatabase();
  static const LangRes_C& GetGlobalResource(const Language_C& language, const ResourceID_C& id);
  static bool AddGlobalResource(Language_C language, const ResourceID_C& id, const LangRes_C& text);
  static bool AddGlobalString(Language_C language, const ResourceID_C& id, const std::string& text);

 private:
  // What is known of a table.
  enum TableState : int { UNREAD = 0, LOADED = 1, DAMAGED = 2 };
  // One language: its header when the file has one, and its table. The map
  // of slots keeps its shape while tables are read on demand, so readers on
  // other threads never see it change.
  struct Slot {
    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    bool hasHeader = false;
    LanguageHeader_C header;
    mutable std::atomic<int> state{UNREAD};
    mutable ResourceDB_C table;
  };
  using SlotMap = std::map<Language_C, Slot>;
  // The languages in ascending order, side by side for a quick search.
  struct Known {
    Language_C language;
    const Slot* slot;
  };

  const Slot* slotOf(const Language_C& language) const {
    // A handful of languages is searched fastest one after the other.
    if (known_.size() <= kScanLimit) {
      for (const Known& known : known_) {
        if (known.language == language) return known.slot;
      }
      return nullptr;
    }
    return searchSlot(language);
  }
  const Slot* searchSlot(const Language_C& language) const;
  void reindex();

  const ResourceDB_C* tableOf(const Slot& slot) const;
  bool readTable(const Slot& slot, ResourceDB_C& into) const;
  const LangRes_C* findText(const Language_C& language, const ResourceID_C& id, int& error) const;
  class TriedLanguages;
  Language_C closestUntried(const Language_C& language, const TriedLanguages& tried) const;
  bool readHeaders();
  void copyFrom(const LanguageDB_C& other);
  bool closeFile(bool result);
  bool writeAll();

  // Languages up to which slotOf searches one by one.
  static constexpr size_t kScanLimit = 8;

  SlotMap slots_;
  std::vector<Known> known_;
  std::unique_ptr<File_C> file_;
  // Guards file_'s position while a table is read on demand.
  mutable std::mutex fileMutex_;
};

// The process-wide database, alive while the library is loaded.
extern LanguageDB_C g_ldbResources;
