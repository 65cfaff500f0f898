// The status word of the last service operation and its user-visible text:
// a resource number of the application's text database for each known
// status, the general text 1000 with the number for any other.
#pragma once

#include <cstdint>

#include "resource_db.h"

class VStream_C;

class KestTVMErrorMap_C {
 public:
  static constexpr unsigned int kGeneralText = 1000;

  KestTVMErrorMap_C() = default;
  // Stores the status; a non-zero status is written to the debug log with
  // its English text.
  KestTVMErrorMap_C& operator=(unsigned long status);
  operator unsigned long() const { return status_; }  // NOLINT: used as the status word
  void Clear() { status_ = 0; }
  bool IsError() const { return status_ != 0; }
  // The text's resource (kGeneralText for an unknown status).
  ResourceID_C Lookup() const;
  // The resource of a status without the debug line.
  static unsigned int ResourceOf(uint32_t status);

 private:
  uint32_t status_ = 0;
};

// Writes the status's text in the stream's language; for an unknown status
// the general text followed by " (0x" and the status in eight hexadecimal
// digits and ")". Nothing for status 0.
VStream_C& operator<<(VStream_C& s, const KestTVMErrorMap_C& map);
