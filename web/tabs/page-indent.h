// The page's own indentation moved to a tab's for the life of the object:
// the page writers a tab calls write at the page's indentation.
#pragma once

#include <cstdint>

#include "kest-content.h"

class KestPageIndent_C {
 public:
  KestPageIndent_C(KestFullContent_C& page, unsigned long indent) : page_(page), saved_(page.Indent()) {
    page.Indent() = uint32_t(indent);
  }
  ~KestPageIndent_C() { page_.Indent() = saved_; }
  KestPageIndent_C(const KestPageIndent_C&) = delete;
  KestPageIndent_C& operator=(const KestPageIndent_C&) = delete;

 private:
  KestFullContent_C& page_;
  uint32_t saved_;
};
