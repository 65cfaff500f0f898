// The display options file "kestopt.conf": one file for the installation,
// read by every session as it opens and written by the options page.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "file.h"
#include "install.h"
#include "kest.h"
#include "string-utils.h"
#include "vstream.h"

namespace {

constexpr size_t kNameBytes = 32;  // longer names match none of ours
constexpr size_t kValueBytes = 16;

// Saves of every session of this process go one at a time: each writes the
// whole file anew and renames it over the old one.
std::mutex saveMutex;

// The lower-cased text from..to, cut to size - 1 characters.
void lowerCopy(char* out, size_t size, const char* from, const char* to) {
  size_t n = 0;
  for (const char* p = from; p < to && n + 1 < size; ++p) out[n++] = *p;
  out[n] = '\0';
  strlwr(out);
}

bool startsYes(const char* value) { return value[0] == 'y' || value[0] == '1'; }
bool startsNo(const char* value) { return value[0] == 'n' || value[0] == '0'; }

uint32_t number(const char* value) {
  const unsigned long n = std::strtoul(value, nullptr, 10);
  return n > 0xffffffffUL ? 0xffffffffu : uint32_t(n);
}

void apply(KestDisplayOptions_S& options, const char* name, const char* value) {
  if (std::strcmp(name, "showseclevel") == 0) {
    if (startsYes(value)) options.showSecLevel = 1;
  } else if (std::strcmp(name, "bkgdfreq") == 0) {
    // No poll interval at all would have the pages reload without pause.
    const uint32_t freq = number(value);
    options.bkgdFreq = freq != 0 ? freq : KestDisplayOptions_S::kDefaultBkgdFreq;
  } else if (std::strcmp(name, "hionmouseover") == 0) {
    if (startsNo(value)) options.hiOnMouseover = 0;
  } else if (std::strcmp(name, "popuptips") == 0) {
    const uint32_t tips = number(value);
    options.popupTips = tips > KestDisplayOptions_S::kMaxPopupTips ? KestDisplayOptions_S::kMaxPopupTips : tips;
  } else if (std::strcmp(name, "forcelimitcapacityon") == 0) {
    if (startsYes(value)) options.forceLimitCapacityOn = 1;
  }
}

}  // namespace

KestDisplayOptions_S KestParseOptions(const char* text) {
  KestDisplayOptions_S options;
  const char* p = text;
  while (true) {
    p = SkipToNWS(p);
    const char* equals = std::strchr(p, '=');
    if (equals == nullptr) break;
    const char* nameEnd = equals;
    while (nameEnd > p && IsWhiteSpace(nameEnd[-1])) --nameEnd;
    const char* value = SkipToNWS(equals + 1);
    const char* valueEnd = SkipToWS(value);
    char name[kNameBytes];
    char lowered[kValueBytes];
    lowerCopy(name, sizeof name, p, nameEnd);
    lowerCopy(lowered, sizeof lowered, value, valueEnd);
    // A name cut to fit must not match a shorter one.
    if (size_t(nameEnd - p) < sizeof name) apply(options, name, lowered);
    p = valueEnd;
  }
  return options;
}

void KestFormatOptions(const KestDisplayOptions_S& options, VStream_C& s) {
  s << "ShowSecLevel=" << (options.showSecLevel != 0 ? "yes" : "no") << "\r\n";
  s << "BkgdFreq=" << (unsigned long)options.bkgdFreq << "\r\n";
  s << "HiOnMouseover=" << (options.hiOnMouseover != 0 ? "yes" : "no") << "\r\n";
  s << "PopupTips=" << (unsigned long)options.popupTips;
  if (options.forceLimitCapacityOn != 0) s << "\r\nForceLimitCapacityOn=yes";
}

void KestSession_C::ReadOptions() {
  options = KestDisplayOptions_S();
  VStream_C path(256);
  OptionsPath(path);
  if (!optionsFile_P->OpenRead(path.Buffer_P())) return;
  char text[kOptionsReadBytes + 1];
  const unsigned long n = optionsFile_P->Read(text, kOptionsReadBytes);
  optionsFile_P->Close();
  text[n <= kOptionsReadBytes ? n : 0] = '\0';
  options = KestParseOptions(text);
}

void KestSession_C::SaveOptions(VStream_C& scratch) {
  OptionsPath(scratch);
  const std::string path = scratch.Buffer_P();
  const std::string fresh = path + "." + std::to_string(long(::getpid())) + ".new";
  scratch.Discard();
  scratch << VStream_NS::no1000sep << VStream_NS::base10;
  KestFormatOptions(options, scratch);
  std::lock_guard<std::mutex> lock(saveMutex);
  if (!optionsFile_P->OpenTrunc(fresh.c_str())) return;
  const bool written = optionsFile_P->Write(scratch.Buffer_P(), scratch.PutOffset()) == scratch.PutOffset();
  optionsFile_P->Close();
  // Readers see the old file or the new one, never a part of either.
  if (!written || std::rename(fresh.c_str(), path.c_str()) != 0) File_C::Delete(fresh.c_str());
}
