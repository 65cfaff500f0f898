// The library's own version and the compatibility rule between the API,
// the application, the adapter software and the driver: each is a
// component number with a build, and one table gives the lowest build of
// the other side that each pair accepts.
#pragma once

#include <cstdint>

constexpr uint32_t kQbxLibraryVersion = 0x04010400;
constexpr uint32_t kQbxLibraryBuild = 5698;

// Component numbers.
constexpr uint32_t kQbxComponentApplication = 1;
constexpr uint32_t kQbxComponentApi = 4;
constexpr uint32_t kQbxComponentDriver = 6;
constexpr uint32_t kQbxComponentAdapter = 7;

struct QbxVersionRecord {
  uint32_t version;
  uint32_t build;
};

// True when 'build' of component B is acceptable to component A: always
// when our own build is below it (the newer side decides for itself),
// else by the first table row for the pair in either order; false without
// a row.
bool QbxVersionCompatible(uint32_t componentA, uint32_t componentB, uint32_t build);

void QbxGetLibraryVersion(QbxVersionRecord* record);
uint32_t QbxGetLibraryVersionNumber();
uint32_t QbxGetLibraryBuild();
