// A controller family for tests only. Its row in the family table has the
// engine families' real 70-entry command table, with the entries that would
// talk to a controller replaced: discovery fills the configuration records
// from a fixture (a text in the scenario grammar, below), and every command
// the row receives is recorded (in memory and, when set, as one line in a
// log file) and answered 0 unless the fixture names another status. Deleting
// an array removes it from the fixture's model and reports the change;
// scanning for new devices reads the fixture file again, so a test changes
// the configuration by rewriting the file and asking for a rescan.
//
// Fixture text:
//   adapter NAME channels=N [model=TEXT] [version=MAJOR.MINOR] [cache=SIZE]
//                [battery=N] [start=N]
//     drive C:T:L [size=SIZE] [vendor=T] [product=T] [revision=T]
//                 [type=N (3: an enclosure)] [state=N] [logical=yes]
//     array NUMBER name=TEXT raid=raid0|raid1|raid5|volume|raid10|raid50
//                 members=C:T:L,... [absent=C:T:L,...] [spares=C:T:L,...]
//                 [state=optimal|degraded|offline|building] [key=N]
//                 [hidden=yes] [exclusive=yes] [announce=no] [busy=yes]
//       partition NUMBER raid=... members=C:T:L,... [state=...] [size=SIZE]
//     spare C:T:L
//   answer command=CODE status=N      (the row answers that code so)
//
// In a process test: the test-only program `torvn_test` is torvn with this
// row in place of the built-in ones; TORVANE_TEST_FAMILY names the fixture
// file, and the commands go to that path + ".log". See fixture_torvn.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "family_table.h"

namespace fixturefamily {

constexpr uint8_t kFamilyId = 1;
constexpr const char kFamilyName[] = "FIXTURE";
constexpr const char kInterfaceName[] = "FIXTURE";
constexpr const char kCatalog[] = "TORVN.MSG";
constexpr const char kFixtureVariable[] = "TORVANE_TEST_FAMILY";

// Parses a fixture; on failure the model is empty and error reads
// "line N: ...".
bool Load(const std::string& text, std::string& error);
// Reads the file (kept for rescans) and parses it.
bool LoadFile(const std::string& path, std::string& error);
// Loads the file named in TORVANE_TEST_FAMILY and logs to it + ".log";
// true when the variable is unset (no fixture: the row finds no controller).
bool LoadFromEnvironment(std::string& error);

// The row and the closing row, for FamilyTableUseRows.
const ControllerFamily* Rows();

struct Command {
  uint16_t code;
  uint8_t slot;
  uint8_t adapter;
  uint8_t location[4];  // packet bytes 40..43
  uint32_t argument1;
  uint32_t argument2;
  uint32_t taskRef;
  uint32_t status;      // as the row answered
};
const std::vector<Command>& Commands();
void ClearCommands();
// The number of recorded commands with that code.
size_t CountOf(uint16_t code);
// Appends one line per command: "code=8 slot=0 adapter=0 location=5,0,0,0
// status=0".
void SetCommandLog(const std::string& path);
// The status the row answers for a code from now on (0 by default).
void SetAnswer(uint16_t code, uint32_t status);

}  // namespace fixturefamily
