// Block allocation for the containers and buffers, with the exception each
// of them throws when a block cannot be had.
#pragma once

#include <cstddef>
#include <cstdint>

// Where an allocation failure is raised; indexes kKestAllocSites.
enum class KestAllocSite : int {
  byRefArray = 0,
  byValArray = 1,
  indexedVarArray = 2,
  dynBuffAlloc = 3,
  dynBuffPreserve = 4,
};

struct KestAllocSiteRow {
  const char* message;
  const char* source;
  unsigned long line;
};

// The texts a MemAllocException_C carries for each site.
extern const KestAllocSiteRow kKestAllocSites[5];

// A block of bytes (bytes > 0) or nullptr with errno set; release with
// KestFreeBlock.
void* KestAllocBlock(size_t bytes);
void KestFreeBlock(void* block);

// Throws the site's MemAllocException_C with the current OS error.
[[noreturn]] void KestThrowAllocFailure(KestAllocSite site, const char* function);
// A size that does not fit the containers' 32-bit counts is refused the
// same way, with EOVERFLOW as its OS error.
[[noreturn]] void KestThrowSizeOverflow(KestAllocSite site, const char* function);
// An index outside the elements held.
[[noreturn]] void KestThrowBadIndex(long index, const char* function);

// bytes as a 32-bit size, or the site's overflow exception.
uint32_t KestCheckedSize(unsigned long bytes, KestAllocSite site, const char* function);
// a + b as a 32-bit size, or the site's overflow exception.
uint32_t KestCheckedAdd(uint64_t a, uint64_t b, KestAllocSite site, const char* function);
// bytes rounded up to a multiple of step (step > 0), or the overflow exception.
uint32_t KestRoundUp(uint64_t bytes, uint32_t step, KestAllocSite site, const char* function);

// The source of a copy into a block: data itself, or a private copy of it
// when it lies inside the block, which a growth or a move would otherwise
// free or overwrite before it is copied.
class KestSafeSource_C {
 public:
  KestSafeSource_C(const void* data, size_t length, const char* block, size_t blockSize, KestAllocSite site,
                   const char* function);
  ~KestSafeSource_C() { KestFreeBlock(copy_); }
  KestSafeSource_C(const KestSafeSource_C&) = delete;
  KestSafeSource_C& operator=(const KestSafeSource_C&) = delete;
  const void* get() const { return source_; }

 private:
  const void* source_ = nullptr;
  void* copy_ = nullptr;
};

// Makes the next count allocations of the calling thread fail, so that
// tests can reach the failure paths.
void KestFailNextAllocations(int count);
