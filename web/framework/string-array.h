// Lists of zero-terminated strings in one block, and lists of name/value
// string pairs built from two of them.
#pragma once

#include "indexed-var-array.h"

class IndexedStringArray_C : public IndexedVarArray_TC<char> {
 public:
  // A length that means "the text up to its terminating zero".
  static constexpr unsigned long kWholeText = 0x7fffffff;

  IndexedStringArray_C(unsigned long initialBytes, unsigned long growByBytes, unsigned long alignment)
      : IndexedVarArray_TC<char>(initialBytes, growByBytes, alignment) {}

  // Bytes a string takes with its zero.
  static unsigned long ByteLen(const char* text);

  // Appends a copy of text (nothing for a null text).
  char* InsertBack(const char* text);
  // Replaces string index by a copy of text.
  char* Replace(long index, const char* text);
  using IndexedVarArray_TC<char>::RemoveBack;

  // In-place edits of one string; each returns the start of the edited
  // string, or nullptr for an invalid index (or a null text).
  char* StrInsert(long index, const char* text, unsigned long position, unsigned long length);
  char* StrRemove(long index, unsigned long position, unsigned long count);
  // Appends to the last string; nothing on an empty list.
  void StrCatBack(const char* text, unsigned long length);
  void CharCatBack(char c);

 private:
  unsigned long textLength(long index);
};

// One column of a name/value list.
class StringPairItem_C : public IndexedStringArray_C {
 public:
  StringPairItem_C(unsigned long initialBytes, unsigned long growByBytes, unsigned long alignment)
      : IndexedStringArray_C(initialBytes, growByBytes, alignment) {}
};

// Entry k is names[k] with values[k]; users read the columns by index.
class StringPairArray_C {
 public:
  StringPairArray_C(unsigned long initialBytes, unsigned long growByBytes)
      : names(initialBytes, growByBytes, 1), values(initialBytes, growByBytes, 1) {}

  // Appends copies of both; when the value cannot be stored the name is
  // taken back, so the columns never fall out of step.
  void InsertBack(const char* name, const char* value);
  void RemoveBack();
  void RemoveAll();
  long NumEntries() const { return names.NumEntries(); }
  long LastIndex() const { return names.LastIndex(); }
  bool IsValid(long index) const { return names.IsValid(index); }

  StringPairItem_C names;
  StringPairItem_C values;
};
