/*
 * Supplies heap blocks, checked 32-bit size arithmetic and the exceptions raised when either
 * fails. Callers check a size, ask for a block and, on null, raise the failure for their site,
 * which selects the table row. errno carries the cause from the failing step to the exception, so
 * nothing may change it before the throw.
 */
#include "container-alloc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "exceptions.h"

// In the order of KestAllocSite.
const KestAllocSiteRow kKestAllocSites[5] = {
    {"Dynamic buffer allocation error: 2", "byref-array", 217},        // byRefArray
    {"Dynamic buffer allocation error: 3", "byval-array", 219},        // byValArray
    {"Dynamic buffer allocation error: 4", "indexed-var-array", 110},  // indexedVarArray
    {"Dynamic buffer allocation error: 5", "dynbuff", 78},             // dynBuffAlloc
    {"Dynamic buffer allocation error: 6", "dynbuff", 121},            // dynBuffPreserve
};
static_assert(sizeof kKestAllocSites / sizeof kKestAllocSites[0] == static_cast<int>(KestAllocSite::dynBuffPreserve) + 1,
              "one row per site");

namespace {
// Static TLS: the module is loaded by dlopen into the web server, and the
// leak checker cannot walk the dynamic TLS blocks of such a library.
__attribute__((tls_model("initial-exec"))) thread_local int allocationsToFail = 0;
}

void KestFailNextAllocations(int count) { allocationsToFail = count; }

void* KestAllocBlock(size_t bytes) {
  // The counter is per thread, so failures forced on one thread leave the others alone. After a
  // count of 2, two calls return null and the third reaches malloc.
  if (allocationsToFail > 0) {
    --allocationsToFail;
    errno = ENOMEM;
    return nullptr;
  }
  return std::malloc(bytes);
}

void KestFreeBlock(void* block) { std::free(block); }

void KestThrowAllocFailure(KestAllocSite site, const char* function) {
  const KestAllocSiteRow& row = kKestAllocSites[static_cast<int>(site)];
  throw MemAllocException_C(row.message, GetOsError(), row.source, row.line, function);
}

void KestThrowSizeOverflow(KestAllocSite site, const char* function) {
  // Set before the throw because the exception takes its OS error from errno.
  errno = EOVERFLOW;
  KestThrowAllocFailure(site, function);
}

void KestThrowBadIndex(long, const char* function) {
  errno = EINVAL;
  throw InvalidParamException_C("Index out of range", GetOsError(), KestSourceName(__FILE__), __LINE__, function);
}

uint32_t KestCheckedSize(unsigned long bytes, KestAllocSite site, const char* function) {
  if (bytes > UINT32_MAX) KestThrowSizeOverflow(site, function);
  return static_cast<uint32_t>(bytes);
}

uint32_t KestCheckedAdd(uint64_t a, uint64_t b, KestAllocSite site, const char* function) {
  // Testing a first keeps the subtraction from wrapping, and comparing b with the remainder keeps
  // a huge b from wrapping the sum back into range.
  if (a > UINT32_MAX || b > UINT32_MAX - a) KestThrowSizeOverflow(site, function);
  return static_cast<uint32_t>(a + b);
}

uint32_t KestRoundUp(uint64_t bytes, uint32_t step, KestAllocSite site, const char* function) {
  // With step 160, 161 bytes become 320 and 0 stays 0. The sum can wrap for a huge bytes, so bytes
  // itself is tested below as well as the result.
  uint64_t rounded = (bytes + step - 1) / step * step;
  if (bytes > UINT32_MAX || rounded > UINT32_MAX) KestThrowSizeOverflow(site, function);
  return static_cast<uint32_t>(rounded);
}

KestSafeSource_C::KestSafeSource_C(const void* data, size_t length, const char* block, size_t blockSize,
                                   KestAllocSite site, const char* function)
    : source_(data) {
  auto* bytes = static_cast<const char*>(data);
  // The start address decides: in a block of 100 bytes, offsets 0 to 99 lead to a copy and offset
  // 100 does not.
  if (data == nullptr || length == 0 || block == nullptr || bytes < block || bytes >= block + blockSize) return;
  copy_ = KestAllocBlock(length);
  if (copy_ == nullptr) KestThrowAllocFailure(site, function);
  std::memcpy(copy_, data, length);
  source_ = copy_;
}
