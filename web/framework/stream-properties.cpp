// Resource numbers written as localized text.
#include "stream-properties.h"

#include <exception>

#include "language.h"
#include "language_db.h"

void BasicStreamProperties_C::CopyCode(char (&to)[kCodeSize], const char* from) {
  uint32_t n = 0;
  for (; from != nullptr && n + 1 < kCodeSize && from[n] != 0; ++n) to[n] = from[n];
  for (; n < kCodeSize; ++n) to[n] = 0;
}

VStream_C& operator<<(VStream_C& s, const KestString_C& text) {
  if (text.Str_P() != nullptr) s << text.Str_P();
  return s;
}

VStream_C& operator<<(VStream_C& s, const ResourceID_C& id) {
  const BasicStreamProperties_C* properties = s.StreamProperties_P();
  const LangRes_C* text = nullptr;
  try {
    // Null codes give the default language.
    const Language_C language(properties != nullptr ? properties->Language_P() : nullptr,
                               properties != nullptr ? properties->Country_P() : nullptr, 0, 0);
    text = &LanguageDB_C::GetGlobalResource(language, id);
  } catch (const ResourceError&) {
    return s;  // a missing text never aborts a page
  } catch (const std::exception&) {
    return s;
  }
  return s << text->c_str();
}
