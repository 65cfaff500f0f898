// torvn_test: the torvn daemon with the fixture family (fixture_family.h) in
// place of the built-in family rows. Built for tests only, never installed.
//
//   TORVANE_ROOT=<private root> TORVANE_TEST_FAMILY=<fixture file> torvn_test F
//
// started in the directory that holds TORVN.MSG (fixture_torvn.h does all of
// it). The commands the family receives are appended to <fixture file>.log.
#include <cstdio>

#include "family_table.h"
#include "fixture_family.h"
#include "service_main.h"

int main(int argc, char** argv) {
  std::string error;
  if (!fixturefamily::LoadFromEnvironment(error)) {
    std::fprintf(stderr, "torvn_test: fixture not loaded: %s\n", error.c_str());
    return 3;
  }
  FamilyTableUseRows(fixturefamily::Rows());
  return ServiceMain(argc, argv);
}
