#include "string-array.h"

#include <cstring>

#include "container-alloc.h"

unsigned long IndexedStringArray_C::ByteLen(const char* text) { return std::strlen(text) + 1; }

char* IndexedStringArray_C::InsertBack(const char* text) {
  if (text == nullptr) return nullptr;
  return IndexedVarArray_TC<char>::InsertBack(text, ByteLen(text));
}

char* IndexedStringArray_C::Replace(long index, const char* text) {
  if (text == nullptr) return nullptr;
  return IndexedVarArray_TC<char>::Replace(index, text, ByteLen(text));
}

// The string's length, never reaching past its element.
unsigned long IndexedStringArray_C::textLength(long index) { return strnlen(Obj_P(index), Size(index)); }

char* IndexedStringArray_C::StrInsert(long index, const char* text, unsigned long position, unsigned long length) {
  if (!IsValid(index) || text == nullptr) return nullptr;
  unsigned long n = length == kWholeText ? std::strlen(text) : length;
  unsigned long stringLength = textLength(index);
  if (position > stringLength) position = stringLength;
  KestSafeSource_C insert(text, n, Obj_P(0), BufferSize(), KestAllocSite::indexedVarArray, __PRETTY_FUNCTION__);
  if (n > BytesAvailable()) GrowBy(n);
  if (n == 0 || n > BytesAvailable()) return Obj_P(index);
  char* s = IndexedVarArray_C::Replace(index, nullptr, Size(index) + n);
  std::memmove(s + position + n, s + position, stringLength - position + 1);
  std::memcpy(s + position, insert.get(), n);
  return s;
}

char* IndexedStringArray_C::StrRemove(long index, unsigned long position, unsigned long count) {
  if (!IsValid(index)) return nullptr;
  char* s = Obj_P(index);
  unsigned long stringLength = textLength(index);
  if (count == 0 || position >= stringLength) return s;
  if (count > stringLength - position) count = stringLength - position;
  std::memmove(s + position, s + position + count, Size(index) - position - count);
  return IndexedVarArray_C::Replace(index, nullptr, Size(index) - count);
}

void IndexedStringArray_C::StrCatBack(const char* text, unsigned long length) {
  if (NumEntries() == 0 || text == nullptr) return;
  StrInsert(LastIndex(), text, kWholeText, length);
}

void IndexedStringArray_C::CharCatBack(char c) {
  if (NumEntries() == 0) return;
  StrInsert(LastIndex(), &c, kWholeText, 1);
}

void StringPairArray_C::InsertBack(const char* name, const char* value) {
  if (names.InsertBack(name) == nullptr) return;
  try {
    if (values.InsertBack(value) != nullptr) return;
  } catch (...) {
    names.RemoveBack();
    throw;
  }
  names.RemoveBack();
}

void StringPairArray_C::RemoveBack() {
  names.RemoveBack();
  values.RemoveBack();
}

void StringPairArray_C::RemoveAll() {
  names.RemoveAll();
  values.RemoveAll();
}
