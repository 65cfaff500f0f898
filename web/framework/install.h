// The web application's installation directories, found once at start from
// the remote-management daemon's link and kept in a process-wide table.
#pragma once

#include "string-array.h"

class Install_C {
 public:
  // Entries of string_A; each ends with '/'.
  enum INSTALL_DIR { ROOT_DIR = 0, ETC_DIR = 1, LIB_DIR = 2, BIN_DIR = 3, TMP_DIR = 4, SBIN_DIR = 5 };

  // The root used when the link gives none.
  static constexpr const char appDefaultDir_P[] = "/opt/velmora/kest/";
  // The search for the root as a shell command: the target of the daemon's
  // link up to its "/sbin", without a leading blank or tab and without the
  // line break. Init reads the link itself, which gives the same text
  // without starting a shell (and works below a private root).
  static constexpr const char appSearchStr_P[] =
      "ls -l /usr/sbin/zelpd 2>/dev/null | cut -f2- -d'>' | sed -e 's,/zelpd$,,' -e 's,/sbin.*,,' "
      "-e 's,^[ \t],,' | tr -d '\n'";

  static IndexedStringArray_C string_A;

  // Empties the table and fills it from the root found now.
  static void Init();

  static const char* RootDir() { return entry(ROOT_DIR); }
  static const char* ConfigDir() { return entry(ETC_DIR); }
  static const char* TempDir() { return entry(TMP_DIR); }

 private:
  static const char* entry(INSTALL_DIR which) { return string_A.IsValid(which) ? string_A[which] : ""; }
};
