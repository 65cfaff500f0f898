/*
 * Checks the trace log from filter to file: a line is written only when the trace level and the
 * module mask both let it through, and it then lands in a file under a private root. The tests set
 * level, modules and file name through the qbos calls or the debug options, emit lines, and read
 * the file back as text. Those settings are shared by the whole process, so each test begins and
 * ends with a reset. The rest covers the helpers that turn codes, modes and records into the text
 * of such lines.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "os/qbos_trace.h"
#include "private_root.h"
#include "qbx_status.h"
#include "qbx_msg_catalog.h"

namespace {

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qbos_ResetTrace();
    // The status texts used below come from the message catalog, so one loaded by an earlier test
    // is dropped as well.
    QbxMsgCatalogFree();
  }
  void TearDown() override { qbos_ResetTrace(); }
  std::string file() const { return root_.readFile("/tmp/dbg.api"); }

  testsupport::PrivateRoot root_;
};

// The level and modules fields set up the filter, while mask and lineLevel describe the one line
// sent through it.
struct FilterCase {
  int level;
  uint64_t modules;
  uint64_t mask;
  int lineLevel;
  bool written;
  const char* module;  // name column, cut to five characters
};

const FilterCase kFilterCases[] = {
    {3, QBX_TRC_GROUP_INFRA, QBX_TRC_MUTEX, 4, false, "MUTEX"},
    {3, QBX_TRC_GROUP_INFRA, QBX_TRC_LOCK, 2, true, "LOCK "},
    {3, QBX_TRC_GROUP_INFRA, QBX_TRC_FIB, 1, false, "FIB  "},
    {3, QBX_TRC_GROUP_INFRA, QBX_TRC_SIGNAL, 3, true, "SIGNA"},
    {5, QBX_TRC_GROUP_ADAPTER, QBX_TRC_DRIVER, 5, true, "DRIVE"},
    {5, QBX_TRC_GROUP_ADAPTER, QBX_TRC_FIB, 0, false, "FIB  "},
    {5, QBX_TRC_GROUP_ADAPTER, QBX_TRC_FIB, 6, false, "FIB  "},
    {1, QBX_TRC_GROUP_OTHER, QBX_TRC_MISC, 1, true, "MISC "},
    {1, QBX_TRC_GROUP_OTHER, QBX_TRC_LOCK, 1, false, "LOCK "},
    {2, QBX_TRC_LOCK, QBX_TRC_LOCK | QBX_TRC_FIB, 1, true, "???? "},
    {0, ~0ull, QBX_TRC_DEBUG, 1, false, "DEBUG"},
};

TEST_F(TraceTest, LevelAndModuleMaskDecideWhichLinesAreWritten) {
  for (const FilterCase& c : kFilterCases) {
    qbos_ResetTrace();
    // Refused lines are recognised by the file not existing, so the file of the case before must
    // go first.
    std::remove(root_.path("/tmp/dbg.api").c_str());
    qbos_SetTraceLevel(c.level);
    qbos_TraceModuleOn(c.modules);
    qbos_Trace(c.mask, c.lineLevel, "-- probe %d\n", 42);
    std::string text = file();
    SCOPED_TRACE("level " + std::to_string(c.level) + " line level " + std::to_string(c.lineLevel) + " module " +
                 c.module);
    if (!c.written) {
      EXPECT_FALSE(root_.exists("/tmp/dbg.api"));
      continue;
    }
    // "%5d %2d %-5.5s %s": pid, thread, module, message.
    ASSERT_GE(text.size(), 9u);
    // Only the end of the line is compared, as the process and thread numbers in front differ from
    // run to run.
    std::string expected = std::string(c.module) + " -- probe 42\n";
    ASSERT_GE(text.size(), expected.size());
    EXPECT_EQ(text.substr(text.size() - expected.size()), expected);
    // The blank after the process column, which holds as long as the number has at most five
    // digits.
    EXPECT_EQ(text[5], ' ');
  }
}

TEST_F(TraceTest, AtLevelZeroNoFileIsEverOpened) {
  qbos_TraceEnableAll();
  for (int level = 1; level <= 5; ++level) qbos_Trace(QBX_TRC_THROW, level, "-> f\n");
  EXPECT_FALSE(root_.exists("/tmp/dbg.api"));
  // At level 0 the probe answers 6 and, as the next check shows, does not create the file to find
  // out.
  EXPECT_EQ(QbxUxDbgFileInUse(), 6u);
  EXPECT_FALSE(root_.exists("/tmp/dbg.api"));
}

// For these two modules the two arguments are set into a fixed sentence, and the caller's format
// does not decide the wording.
TEST_F(TraceTest, MissedAndPutOffCallsWriteTheirFixedText) {
  qbos_SetTraceLevel(5);
  qbos_TraceEnableOther();
  qbos_Trace(QBX_TRC_MISSED, 1, "%s:%s", "qbux_ctrprep", "qbos_CtrIsSystemBootDevice");
  qbos_Trace(QBX_TRC_LATER, 1, "%s:%s", "qbux_misc", "ResetSemaphore");
  std::string text = file();
  EXPECT_NE(text.find("MISSE -- qbux_ctrprep: qbos_CtrIsSystemBootDevice() is missing\n"), std::string::npos) << text;
  EXPECT_NE(text.find("LATER -- qbux_misc: ResetSemaphore() is put off\n"), std::string::npos) << text;
}

TEST_F(TraceTest, LongMessagesAreCutToTheLineBuffer) {
  qbos_SetTraceLevel(1);
  qbos_TraceModuleOn(QBX_TRC_DEBUG);
  std::string huge(5000, 'x');
  qbos_Trace(QBX_TRC_DEBUG, 1, "%s", huge.c_str());
  std::string text = file();
  // One byte of the buffer goes to the terminator. The count of x comes out at the full rest, so
  // the columns in front of the message take nothing from this limit.
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), 'x')), kQbxTraceLineBytes - 1);
}

struct OptionCase {
  const char* argument;
  int accepted;
};

TEST_F(TraceTest, DebugOptions) {
  // Levels 0 to 5 are accepted and 6 is not, option letters and group names may be in either case,
  // and no blank may follow the letter. A single module such as lock is refused, since only group
  // names are known here.
  const OptionCase cases[] = {
      {"-L6", 0}, {"-L-1", 0}, {"-L", 0}, {"-Lx", 0}, {"-l5", 1}, {"-L0", 1}, {"-MALL", 1}, {"-madapter", 1},
      {"-M ALL", 0}, {"-MNOTHING", 0}, {"-Mlock", 0}, {"-X1", 0}, {"L5", 0}, {"-F/TMP/Trace.LOG", 1},
  };
  for (const OptionCase& c : cases) {
    char buffer[128];
    // The parser takes a writable string, so the literal is copied first.
    std::strcpy(buffer, c.argument);
    EXPECT_EQ(QbxUxParseDebugOption(buffer), c.accepted) << c.argument;
  }
  // This name was left by the last case of the table, in lower case. Another accepted -F option
  // added after it would change what is expected here.
  EXPECT_STREQ(qbos_GetTraceFileName(), "/tmp/trace.log");
  qbos_ResetTrace();
  char level[] = "-l5";
  QbxUxParseDebugOption(level);
  EXPECT_EQ(qbos_GetTraceLevel(), 5);
  char all[] = "-mall";
  QbxUxParseDebugOption(all);
  EXPECT_EQ(qbos_IsTraceModuleOn(QBX_TRC_TEXT), 1);
  EXPECT_EQ(qbos_IsTraceModuleOn(QBX_TRC_SNMP), 1);
  // The level is the number the text begins with.
  char trailing[] = "-L3x";
  EXPECT_EQ(QbxUxParseDebugOption(trailing), 1);
  EXPECT_EQ(qbos_GetTraceLevel(), 3);
  // The slash makes the name one character longer than the allowed kQbxTraceFileNameChars.
  std::string longName = "-F/" + std::string(kQbxTraceFileNameChars, 'a');
  EXPECT_EQ(QbxUxParseDebugOption(&longName[0]), 0);
}

TEST_F(TraceTest, DebugFileProbeReportsAFileThatCannotBeOpened) {
  qbos_SetTraceLevel(1);
  // The probe opens the file itself, so it exists afterwards although no line was traced.
  EXPECT_EQ(QbxUxDbgFileInUse(), 1u);
  EXPECT_TRUE(root_.exists("/tmp/dbg.api"));
  char name[] = "/missing/dir/dbg.api";
  qbos_SetTraceFileName(name);
  EXPECT_EQ(QbxUxDbgFileInUse(), 502u);
  char text[kQbxStatusTextBytes];
  // The text includes the error number and words of the failed open, here 2 for ENOENT, so it is
  // fetched directly after the probe.
  QbxGetStatusText(502, text);
  EXPECT_STREQ(text, "Failed to open debug file,   2=No such file or directory.");
  EXPECT_EQ(QbxUxDbgFileOpenEmptyClose(), 502u);
}

TEST_F(TraceTest, EmptyingTheTraceFile) {
  qbos_SetTraceLevel(1);
  qbos_TraceModuleOn(QBX_TRC_DEBUG);
  qbos_Trace(QBX_TRC_DEBUG, 1, "-- something\n");
  // Without this check the empty file at the end would prove nothing.
  EXPECT_FALSE(file().empty());
  EXPECT_EQ(QbxUxDbgFileOpenEmptyClose(), 1u);
  EXPECT_EQ(file(), "");
}

// Builds the raw 512-byte image of a request: command at byte 4, structure type at 6, size at 8,
// and the first two data words at 32 and 36. Values are copied in the byte order of the machine.
std::string containerFib(uint16_t command, uint16_t size, uint32_t word0, uint32_t word1, uint8_t structType = 1) {
  std::string fib(512, '\0');
  std::memcpy(&fib[4], &command, 2);
  fib[6] = static_cast<char>(structType);
  std::memcpy(&fib[8], &size, 2);
  std::memcpy(&fib[32], &word0, 4);
  std::memcpy(&fib[36], &word1, 4);
  return fib;
}

TEST_F(TraceTest, ContainerCommandNames) {
  // The size picks how the words are read. With 464, word 0 must be 2 and word 1 is the command
  // number, so 11 gives READ_CONFIG_AGE; with 12, word 0 is the command itself. Another command or
  // structure type gives an empty name and no complaint.
  struct Case {
    std::string fib;
    const char* name;
  } cases[] = {
      {containerFib(500, 464, 2, 11), "READ_CONFIG_AGE"},
      {containerFib(500, 464, 2, 193), "[unknown CTCOMMAND:193]"},
      {containerFib(500, 464, 12, 5), "[unknown CTCOMMAND:5]"},
      {containerFib(500, 12, 1, 0), "VM_NameServe"},
      {containerFib(500, 12, 4, 0), "[unknown MNTINFO:VMCOMMAND:4]"},
      {containerFib(500, 100, 2, 11), "[unknown TFib, Header.Size:100]"},
      {containerFib(703, 464, 2, 11), ""},
      {containerFib(500, 464, 2, 11, 2), ""},
  };
  for (const Case& c : cases) {
    qbx::QbxFib fib;
    // The copy takes sizeof fib bytes from a 512-byte string, so QbxFib must not grow beyond that.
    std::memcpy(&fib, c.fib.data(), sizeof fib);
    EXPECT_STREQ(qbos_CtCommandName(fib), c.name);
  }
}

TEST_F(TraceTest, NameFormatters) {
  EXPECT_STREQ(qbos_AccessModeName(9), "QBX_MXE_LL_CLUSTER_MANAGER");
  EXPECT_STREQ(qbos_AccessModeName(10), "unknown");
  EXPECT_STREQ(qbos_AvailabilityName(0), "unknown");
  EXPECT_STREQ(qbos_CtrUsageName(15), "unknown");
  EXPECT_STREQ(qbos_CtrUsageName(16), "QBX_CU_UX_UNMAPPED");
  EXPECT_STREQ(qbos_FibCommandName(106), "unknown FIB_COMMAND");
  EXPECT_STREQ(qbos_StructTypeName(4), "unknown STRUCT_TYPES");
  // Octal 100644 is 0x81a4, a regular file. The next value, 041777, is 0x43ff, a directory with
  // the sticky bit, hence the t and the d.
  EXPECT_STREQ(qbos_ModeText(0100644), " 0x000081a4 --- - rw-r--r--");
  EXPECT_STREQ(qbos_ModeText(0041777), " 0x000043ff t-- d rwxrwxrwx");
  EXPECT_STREQ(qbos_TraceModuleName(QBX_TRC_THREAD), "THREAD");
  EXPECT_STREQ(qbos_TraceModuleName(0), "????");
}

TEST_F(TraceTest, RecordDumpsGoThroughTheCallersModuleAndLevel) {
  qbos_SetTraceLevel(3);
  qbos_TraceModuleOn(QBX_TRC_LOCK);
  // Starting from zero makes the unset l_start and l_pid print as 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  qbos_TraceFlock(QBX_TRC_LOCK, 3, "lockAdapter", 7, F_SETLK, &lock);
  // Level 4 is above the trace level of 3, so this dump must leave no line while the same record
  // at level 3 does.
  qbos_TraceFlock(QBX_TRC_LOCK, 4, "tooDetailed", 7, F_SETLK, &lock);
  qbos_TraceDevNumbers(QBX_TRC_LOCK, 2, "node", 1, 0, 2, 3, 4);
  qbx::QbxFib fib;
  qbx::fibPrepare(fib, 33, qbx::ContainerCommand, 464);
  qbx::fibSetWord(fib, 1, 11);
  qbos_TraceFib(QBX_TRC_LOCK, 1, "send", fib);
  qbx::QbxQueryDisk map{};
  map.container = 3;
  map.instance = 2;
  map.bus = 0;
  map.target = 3;
  map.lun = 0;
  map.valid = 1;
  map.deleted = 1;
  qbos_TraceCtrDeviceMap(QBX_TRC_LOCK, 2, "-- query", map);
  std::string text = file();
  EXPECT_NE(text.find("-- query: ctr=3, Instance=2, Bus=0, Target=3, Lun=0, Valid=TRUE, Locked=FALSE, Deleted=TRUE\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("-- lockAdapter: psd=7, cmd=F_SETLK, l_type=F_WRLCK, l_whence=SEEK_SET, l_start=0, l_len=1, l_pid=0\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("tooDetailed"), std::string::npos);
  EXPECT_NE(text.find("-- node: BN=1, dash=0, type=2, minor=3, major=4\n"), std::string::npos);
  EXPECT_NE(text.find("-- send: Size=464, StructType=TFib, Command=ContainerCommand:READ_CONFIG_AGE\n"), std::string::npos);
}

TEST_F(TraceTest, AThrownStatusIsTracedFirst) {
  qbos_SetTraceLevel(2);
  qbos_TraceModuleOn(QBX_TRC_THROW);
  // The line must already be in the file when the exception reaches the caller.
  EXPECT_THROW(QbxThrow("qbos_WaitForSemaphore", QBX_STS_UX_SEMA_WAIT), QBX_STATUS);
  EXPECT_NE(file().find("THROW -- qbos_WaitForSemaphore: throw QBX_STS_UX_SEMA_WAIT\n"), std::string::npos) << file();
}

TEST_F(TraceTest, CaseConvertersChangeOnlyLetters) {
  // The signs chosen are the direct neighbours of a, z, A and Z in ASCII, so a range that is off
  // by one would change them.
  char upper[] = "`az{@AZ[";
  EXPECT_STREQ(qbos_StrToUpper(upper), "`AZ{@AZ[");
  char lower[] = "`az{@AZ[";
  EXPECT_STREQ(qbos_StrToLower(lower), "`az{@az[");
}

}  // namespace
