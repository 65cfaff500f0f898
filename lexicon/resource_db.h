// Resource numbers, texts, and the table of texts of one language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class File_C;

// One resource number; 0 means no resource. Converts to and from unsigned,
// and orders by its number through that conversion.
class ResourceID_C {
 public:
  ResourceID_C(unsigned int id = 0) : id_(id) {}  // NOLINT: numbers are resource ids
  operator unsigned int() const { return id_; }   // NOLINT
  bool Load(File_C* file);
  bool Store(File_C* file) const;

 private:
  uint32_t id_;
};

// One text: a byte string that may hold any byte.
class LangRes_C {
 public:
  LangRes_C() = default;
  LangRes_C(const char* text) : text_(text != nullptr ? text : "") {}  // NOLINT: null gives ""
  LangRes_C(std::string text) : text_(std::move(text)) {}              // NOLINT
  LangRes_C& operator=(const char* text) {
    text_ = text != nullptr ? text : "";
    return *this;
  }

  const std::string& str() const { return text_; }
  operator const std::string&() const { return text_; }  // NOLINT: usable as a string
  const char* c_str() const { return text_.c_str(); }
  const char* data() const { return text_.data(); }
  size_t size() const { return text_.size(); }
  size_t length() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](size_t i) const { return text_[i]; }
  bool operator==(const LangRes_C& other) const { return text_ == other.text_; }
  bool operator!=(const LangRes_C& other) const { return text_ != other.text_; }

  // u32 length, then the bytes; a length of 0 is an empty text. A short
  // read leaves the text empty and answers false.
  bool Load(File_C* file);
  bool Store(File_C* file) const;

 private:
  std::string text_;
};

inline std::ostream& operator<<(std::ostream& out, const LangRes_C& text) { return out << text.str(); }

// The texts of one language, ascending by identifier. Look-ups go through
// an open-addressed index beside the ordered entries, so that a hit costs
// about what a hash map's does.
class ResourceDB_C {
 public:
  using Entry = std::pair<ResourceID_C, LangRes_C>;
  using const_iterator = std::vector<Entry>::const_iterator;

  // u32 count, then the entries; a repeated identifier keeps the later
  // text. A failure empties the table and answers false.
  bool Load(File_C* file);
  bool Store(File_C* file) const;
  void Unload();

  // Throws ResourceError NO_TEXT when the identifier is absent.
  const LangRes_C& operator[](const ResourceID_C& id) const;
  // Null when the identifier is absent.
  const LangRes_C* Find(const ResourceID_C& id) const {
    if (index_.empty()) return nullptr;
    uint32_t key = id;
    uint32_t mask = static_cast<uint32_t>(index_.size() - 1);
    for (uint32_t at = (key * kHashMultiplier) >> indexShift_;; at = (at + 1) & mask) {
      const Slot& slot = index_[at];
      if (slot.position == kEmptySlot) return nullptr;
      if (slot.id == key) return &entries_[slot.position].second;
    }
  }
  // Replaces the text of an existing identifier or adds an entry; true.
  bool AddResource(const ResourceID_C& id, const LangRes_C& text);
  bool AddString(const ResourceID_C& id, const std::string& text) { return AddResource(id, LangRes_C(text)); }

  size_t Count() const { return entries_.size(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  struct Slot {
    uint32_t id;
    uint32_t position;  // index into entries_, kEmptySlot when free
  };
  static constexpr uint32_t kEmptySlot = 0xFFFFFFFFu;
  // Multiplier of Fibonacci hashing (2^32 / golden ratio).
  static constexpr uint32_t kHashMultiplier = 2654435769u;

  void rebuildIndex();
  void indexEntry(uint32_t position);

  std::vector<Entry> entries_;
  std::vector<Slot> index_;
  uint32_t indexShift_ = 32;
};
