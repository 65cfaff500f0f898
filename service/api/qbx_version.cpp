#include "qbx_version.h"

namespace {

struct CompatibilityRow {
  uint32_t a;
  uint32_t b;
  uint32_t minimumAsA;  // lowest build of B when A asks
  uint32_t minimumAsB;  // lowest build of A when B asks
};

constexpr CompatibilityRow kCompatibility[] = {
    {1, 4, 2120, 2120}, {2, 4, 2120, 2120}, {2, 5, 257, 257},   {2, 6, 257, 257},
    {2, 7, 257, 257},   {4, 5, 2120, 2120}, {4, 6, 2120, 2120}, {4, 7, 2120, 2120},
    {4, 3, 2120, 2120}, {5, 6, 100, 100},   {5, 7, 257, 257},   {6, 7, 257, 257},
    {6, 8, 100, 100},   {4, 3, 2120, 2120}, {4, 9, 2120, 2120}, {3, 9, 2120, 2120},
};
constexpr uint32_t kCompatibilityRows = 16;
static_assert(sizeof kCompatibility / sizeof kCompatibility[0] == kCompatibilityRows, "compatibility rows");

}  // namespace

bool QbxVersionCompatible(uint32_t componentA, uint32_t componentB, uint32_t build) {
  if (kQbxLibraryBuild < build) return true;
  for (uint32_t i = 0; i < kCompatibilityRows; ++i) {
    const CompatibilityRow& row = kCompatibility[i];
    if (row.a == componentA && row.b == componentB) return build >= row.minimumAsA;
    if (row.a == componentB && row.b == componentA) return build >= row.minimumAsB;
  }
  return false;
}

void QbxGetLibraryVersion(QbxVersionRecord* record) {
  if (record != nullptr) *record = QbxVersionRecord{kQbxLibraryVersion, kQbxLibraryBuild};
}

uint32_t QbxGetLibraryVersionNumber() { return kQbxLibraryVersion; }
uint32_t QbxGetLibraryBuild() { return kQbxLibraryBuild; }
