// An XML-backed configuration store read from any file content: either a
// tree or XML_Exceptions_C, and a tree read is saved and read back equal.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "configuration.h"

namespace {

std::string dump(Configuration_C* node) {
  std::string s;
  for (Configuration_C* c = node->GetChild(); c != nullptr; c = c->GetNextSibling()) {
    s += "[" + c->KeyString() + "=" + c->ContentString() + dump(c) + "]";
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One folder for the run, removed when it ends (a plain array, which is
  // still there when the exit handler runs).
  static char dir[] = "/tmp/xml-fuzz-XXXXXX";
  static const bool made = [] {
    if (mkdtemp(dir) == nullptr) return false;
    std::atexit([] { std::filesystem::remove_all(dir); });
    return true;
  }();
  if (!made) return 0;
  const std::string path = std::string(dir) + "/teller.conf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    std::unique_ptr<XMLConfiguration_C> store(XMLConfiguration_C::Alloc(path.c_str()));
    if (store == nullptr) return 0;
    const std::string before = dump(store.get());
    if (before.empty()) return 0;  // nothing worth the disk write
    if (!store->Save()) std::abort();
    std::unique_ptr<XMLConfiguration_C> again(XMLConfiguration_C::Alloc(path.c_str()));
    if (dump(again.get()) != before) std::abort();
  } catch (const XML_Exceptions_C&) {
  }
  return 0;
}
