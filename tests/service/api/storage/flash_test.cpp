// Firmware image files against the simulated flash, in a private current
// directory: the set a save writes, what a load refuses, and what an
// update writes into the flash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>

#include "storage/qbx_flash.h"
#include "storage/ufi_files.h"
#include "storage_fixture.h"

namespace apitest {
namespace {

using namespace qbx;

// 76 header bytes, one 20-byte image table entry and the 0x440000 bytes of the kernel: 4456544
// bytes. A set with two images has a second entry, so its first image starts at 116 instead of 96.
constexpr uint32_t kSetBytes = 76 + 20 + 0x440000;  // one kernel image of an adapter of type 9

// A file that cannot be opened reads as an empty vector, so a missing file shows up in the
// caller's size check and not as an error here.
std::vector<uint8_t> readAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The file is cut to nothing first, so writing a shorter version leaves no tail of the longer one
// behind.
void writeAll(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Words in these files are little-endian on every host. The copy through memcpy allows an offset
// with no alignment; at + 4 must not pass the end of bytes.
uint32_t wordAt(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return le32toh(v);
}

// The counterpart of wordAt, with the same bound on the offset. It changes the word alone and
// leaves the set's checksum as it was.
void putWord(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  value = htole32(value);
  std::memcpy(bytes.data() + at, &value, 4);
}

// Saves and loads here use relative names, so each test runs in a work directory below root_. The
// current directory belongs to the whole process, so tests of this fixture cannot share a process
// with code running beside them that relies on it.
class FlashTest : public StorageTest {
 protected:
  // The old directory is recorded before the change, because TearDown needs it to get back.
  void SetUp() override {
    ASSERT_NE(getcwd(previous_, sizeof previous_), nullptr);
    dir_ = root_.path("/work");
    testsupport::makeDirs(dir_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
  }
  // The directory is left before the base class cleans up. A failed return is recorded without
  // leaving the function, so that StorageTest::TearDown still runs.
  void TearDown() override {
    if (chdir(previous_) != 0) ADD_FAILURE() << "cannot return to " << previous_;
    StorageTest::TearDown();
  }

  // Loads fw01.ufi.. into buffer_.
  QBX_STATUS load(uint32_t handle, const char* name = "fw01.ufi") {
    // The buffer is zeroed before each load, so a refused load cannot leave an earlier good set
    // behind for an update to find. It is 16 bytes larger than a one-kernel set, so the length of
    // the set has to come from setSize_ and not from the buffer's size.
    buffer_.assign(kSetBytes + 16, 0);
    setSize_ = 0;
    return QbxCreateUFIfromFile(handle, name, buffer_.data(), static_cast<uint32_t>(buffer_.size()), &setSize_);
  }

  char previous_[4096] = {};
  std::string dir_;
  std::vector<uint8_t> buffer_;
  uint32_t setSize_ = 0;
};

// Two adapters of one kind that differ in their build: a set saved from mxe0 is acceptable to
// mxe1, yet its bytes differ from what mxe1 holds.
constexpr const char kType9[] = "array-adapter mxe0 kind=9 flash-build=4600\narray-adapter mxe1 kind=9 flash-build=4700\n";

// The number in fw03.ufi is replaced, giving fw01.ufi, but the 12 of fw12.ufi counts as part of
// the name, giving fw1201.ufi. The ending of fw.bin is dropped while that of a.b stays. The flag
// picks .ufi or .UFI, whatever the case of the given name.
TEST(UfiNamesTest, FileNamesFollowTheSetsForm) {
  struct Case {
    const char* name;
    uint32_t number;
    bool lower;
    const char* file;
  } cases[] = {
      {"fw03.ufi", 1, true, "fw01.ufi"}, {"fw.bin", 1, true, "fw01.ufi"},     {"a.b", 1, true, "a.b01.ufi"},
      {"fw12.ufi", 1, true, "fw1201.ufi"}, {"fw", 3, false, "fw03.UFI"},     {"set07.UFI", 2, false, "set02.UFI"},
  };
  for (const Case& c : cases) EXPECT_EQ(QbxUfiFileName(c.name, c.number, c.lower), c.file) << c.name;
}

TEST_F(FlashTest, ASaveSplitsTheSetIntoFourFilesThatLoadBack) {
  open(kType9);
  uint16_t ids[4];
  ASSERT_EQ(QbxReadControllerIds(handle_, ids), QBX_STS_OK);
  EXPECT_EQ(ids[0], 0x1D2A);
  EXPECT_EQ(ids[3], 0x0200);
  ASSERT_EQ(QbxSaveFlashImage(handle_, "fw", 0), QBX_STS_OK);
  // Files 2 to 4 each start with a 96-byte header of their own that is not part of the set:
  // 1000000 + 2 * (1454080 - 96) + (548672 - 96) = 4456544, which is kSetBytes.
  const uint32_t sizes[] = {1000000, 1454080, 1454080, 548672};
  std::vector<uint8_t> stream;
  for (uint32_t k = 1; k <= 4; ++k) {
    std::vector<uint8_t> file = readAll("fw0" + std::to_string(k) + ".ufi");
    ASSERT_EQ(file.size(), sizes[k - 1]) << "file " << k;
    // The signature is 31 characters with the build number inside it, closed by the byte 0x1a; the
    // zero at offset 31 fills it up to 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()), 31), "Velmora User Flash Image B4600\x1a");
    EXPECT_EQ(file[31], 0);
    EXPECT_EQ(wordAt(file, 56), kSetBytes);
    EXPECT_EQ(wordAt(file, 60), k) << "each file carries its own number";
    EXPECT_EQ(wordAt(file, 64), 4u);
    EXPECT_EQ(wordAt(file, 68), 1u);
    // Only file 1 keeps its header. What is joined here is therefore the set as a load has to
    // return it, and the offsets in the image table count from its start.
    stream.insert(stream.end(), file.begin() + (k == 1 ? 0 : 96), file.end());
  }
  EXPECT_EQ(access("fw05.ufi", F_OK), -1);
  // The image table: the kernel (id 4) right behind it, its checksum and
  // its directory's build; the set checksum covers file 1's header.
  EXPECT_EQ(wordAt(stream, 76), 4u);
  // 96 is 76 + 20: with a single table entry the image starts right after it.
  EXPECT_EQ(wordAt(stream, 80), 96u);
  EXPECT_EQ(wordAt(stream, 84), 0x440000u);
  EXPECT_EQ(wordAt(stream, 92), 4600u);
  const std::vector<uint8_t>& kernel = adapter().kernelImage();
  EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), stream.begin() + 96));
  // The checksum is taken with the stored value at 32 and its complement at 36 still in place, and
  // has to come out as the stored value all the same.
  EXPECT_EQ(QbxUfiChecksum(stream.data(), stream.size()), wordAt(stream, 32));
  EXPECT_EQ(wordAt(stream, 36), ~wordAt(stream, 32));

  ASSERT_EQ(load(handle_), QBX_STS_OK);
  EXPECT_EQ(setSize_, kSetBytes);
  EXPECT_TRUE(std::equal(stream.begin(), stream.end(), buffer_.begin()));
  // The number in the name does not select a file: loading starts from file 1 of the set, here
  // under the stem FW, which a case-sensitive file system keeps apart from fw.
  EXPECT_EQ(load(handle_, "FW03.UFI"), kQbxStsUfiUnreadable) << "neither fw01.ufi nor FW01.UFI is there";
  buffer_.assign(1000, 0);
  // The set was found and is sound; the buffer alone is too short. load() had put setSize_ back to
  // 0 before the previous call.
  EXPECT_EQ(QbxCreateUFIfromFile(handle_, "fw", buffer_.data(), 1000, &setSize_), QBX_STS_BUFFER_TOO_SMALL);
  EXPECT_EQ(setSize_, kSetBytes) << "the caller learns the size it needs";
}

// The last argument of the save is the leave to overwrite: 0 refuses when a file is there, 1
// replaces it. The refusal has to come before the first write, hence the check that the three
// bytes are intact and that no fw02.ufi appeared.
TEST_F(FlashTest, AnExistingFileIsNeverOverwrittenWithoutLeave) {
  open(kType9);
  writeAll("fw01.ufi", {1, 2, 3});
  EXPECT_EQ(QbxSaveFlashImage(handle_, "fw", 0), kQbxStsUfiExists);
  EXPECT_EQ(readAll("fw01.ufi"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(access("fw02.ufi", F_OK), -1);
  EXPECT_EQ(QbxSaveFlashImage(handle_, "fw", 1), QBX_STS_OK);
  EXPECT_EQ(readAll("fw01.ufi").size(), 1000000u);
}

// A FIFO (or a directory) where a set's file should be is refused at once
// by a save and by a load; an open of it would wait for a peer while the
// adapter's locks are held.
TEST_F(FlashTest, SomethingElseThanAFileInPlaceOfASetsFileIsRefusedAtOnce) {
  open(kType9);
  // The same obstacle gives a different status by call: a load reports file 1 as missing, a save
  // with leave reports a failed write, and a save without leave stops earlier because the name is
  // taken.
  const struct {
    const char* what;
    bool fifo;
    std::function<QBX_STATUS()> call;
    QBX_STATUS status;
  } cases[] = {
      {"a load of a FIFO", true, [this] { return load(handle_); }, kQbxStsUfiMissing},
      {"a save over a FIFO", true, [this] { return QbxSaveFlashImage(handle_, "fw", 1); },
       kQbxStsFlashWriteFailed},
      {"a save beside a FIFO", true, [this] { return QbxSaveFlashImage(handle_, "fw", 0); },
       kQbxStsUfiExists},
      {"a load of a directory", false, [this] { return load(handle_); }, kQbxStsUfiMissing},
      {"a save over a directory", false, [this] { return QbxSaveFlashImage(handle_, "fw", 1); },
       kQbxStsFlashWriteFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.fifo ? mkfifo("fw01.ufi", 0600) : mkdir("fw01.ufi", 0700), 0);
    // The call runs on a thread of its own, so one that blocks in the open fails this test after
    // ten seconds instead of hanging the whole run.
    std::future<QBX_STATUS> done = std::async(std::launch::async, c.call);
    bool soon = done.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    // A call stuck in the open of the FIFO is let go: both its ends open.
    int both = soon || !c.fifo ? -1 : ::open("fw01.ufi", O_RDWR | O_NONBLOCK);
    EXPECT_TRUE(soon) << "the call waited for a peer";
    // get() waits for the call to end, so a stuck call has to be released before this point. The
    // descriptor in both stays open until afterwards, or the peer could vanish again while the
    // call is still opening.
    EXPECT_EQ(done.get(), c.status);
    if (both >= 0) ::close(both);
    struct stat st {};
    // lstat looks at the name itself, so a link put in its place would not pass for the FIFO or
    // directory.
    ASSERT_EQ(lstat("fw01.ufi", &st), 0);
    EXPECT_EQ(c.fifo ? S_ISFIFO(st.st_mode) : S_ISDIR(st.st_mode), true) << "left as it was";
    // The name must be free again, because the next row creates its own obstacle there.
    ASSERT_EQ(c.fifo ? unlink("fw01.ufi") : rmdir("fw01.ufi"), 0);
  }
}

TEST_F(FlashTest, ALoadRefusesEveryDamagedSet) {
  open(kType9);
  ASSERT_EQ(QbxSaveFlashImage(handle_, "fw", 0), QBX_STS_OK);
  // The intact files are kept in memory; each row damages a fresh copy, so the damage of one row
  // does not add to that of the next.
  std::vector<std::vector<uint8_t>> saved;
  for (int k = 1; k <= 4; ++k) saved.push_back(readAll("fw0" + std::to_string(k) + ".ufi"));
  using Change = void (*)(std::vector<std::vector<uint8_t>>&);
  // The headers of files 2 to 4 are outside the set and so outside its checksum; build, number and
  // signature there need checks of their own, each with its own status. The bounds are missed by
  // one: an image of 0x440001 bytes at 96 ends one byte past the set, and a size of 95 is one less
  // than the 96 bytes of header and table entry.
  struct Case {
    const char* what;
    Change change;
    QBX_STATUS status;
  } cases[] = {
      {"a flipped data byte", [](auto& f) { f[2][5000] ^= 0x10; }, kQbxStsUfiCorrupt},
      {"a flipped byte in file 1's header", [](auto& f) { f[0][44] ^= 1; }, kQbxStsUfiCorrupt},
      {"file 2 from another build", [](auto& f) { putWord(f[1], 72, 4601); }, kQbxStsUfiOtherBuild},
      {"file 2 carrying number 3", [](auto& f) { putWord(f[1], 60, 3); }, kQbxStsUfiOtherFile},
      {"file 2 without its signature", [](auto& f) { f[1][0] = 'X'; }, kQbxStsUfiMissing},
      {"file 3 missing", [](auto& f) { f[2].clear(); }, kQbxStsUfiUnreadable},
      {"file 4 one byte short", [](auto& f) { f[3].pop_back(); }, kQbxStsUfiCorrupt},
      {"file 4 one byte long", [](auto& f) { f[3].push_back(0); }, kQbxStsUfiCorrupt},
      {"a file count of 3", [](auto& f) { putWord(f[0], 64, 3); }, kQbxStsUfiCorrupt},
      {"an image beyond the set", [](auto& f) { putWord(f[0], 84, 0x440001); }, kQbxStsUfiCorrupt},
      {"more images than the table holds", [](auto& f) { putWord(f[0], 68, 35); }, kQbxStsUfiCorrupt},
      {"a size short of the table", [](auto& f) { putWord(f[0], 56, 95); }, kQbxStsUfiCorrupt},
  };
  for (const Case& c : cases) {
    auto files = saved;
    c.change(files);
    // All four files are written again for each row, which also brings back the one that the row
    // for a missing file has deleted.
    for (int k = 1; k <= 4; ++k) {
      std::string name = "fw0" + std::to_string(k) + ".ufi";
      // An emptied vector stands for a file that is not there, so the name is removed and not
      // written with zero bytes.
      if (files[k - 1].empty()) unlink(name.c_str());
      else writeAll(name, files[k - 1]);
    }
    EXPECT_EQ(load(handle_), c.status) << c.what;
    // One byte of the kernel serves as the sample that shows the flash was not touched by the
    // refused update.
    uint32_t flashBefore = adapter().kernelImage()[100];
    EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 1, handle_), kQbxStsUfiWrongController)
        << c.what << ": a refused set leaves nothing to flash";
    EXPECT_EQ(adapter().kernelImage()[100], flashBefore);
  }
}

TEST_F(FlashTest, ACraftedHeaderIsRefusedBeforeAnyCopy) {
  open(kType9);
  // The sums are chosen to wrap in 32 bits. Offset 0xFFFFFFF0 plus size 0x20 gives 0x10, 96 plus
  // 0xFFFFFFFF gives 95, and 76 + 20 * 0xFFFFFFFF gives 56. Each looks as if it fits into 200
  // bytes, so a check on the plain sum would accept it.
  struct Case {
    uint32_t total, images, entryOffset, entrySize;
    QBX_STATUS status;
  } cases[] = {
      {0xFFFFFFF0u, 1, 96, 16, QBX_STS_BUFFER_TOO_SMALL},  // a size the buffer cannot hold
      {200, 0xFFFFFFFFu, 96, 16, kQbxStsUfiCorrupt},      // a count beyond the image table
      {200, 1, 0xFFFFFFF0u, 0x20, kQbxStsUfiCorrupt},      // an offset that wraps
      {200, 1, 96, 0xFFFFFFFFu, kQbxStsUfiCorrupt},        // a size beyond the set
      {200, 1, 8, 16, kQbxStsUfiCorrupt},                  // an image inside the header
  };
  for (const Case& c : cases) {
    // The file is as long as the total in four of the rows and declares itself the only file of
    // its set, so those rows are not refused for a wrong length.
    std::vector<uint8_t> file(200, 0);
    std::memcpy(file.data(), "Velmora User Flash Image B0001\x1a", 31);
    putWord(file, 56, c.total);
    putWord(file, 64, 1);
    putWord(file, 68, c.images);
    putWord(file, 80, c.entryOffset);
    putWord(file, 84, c.entrySize);
    writeAll("cr01.ufi", file);
    // The call is told of 256 bytes, and the 44 behind them are guards. They hold 0xEE and not 0,
    // so that zero padding written too far would be noticed as well.
    std::vector<uint8_t> out(300, 0xEE);
    uint32_t size = 0;
    EXPECT_EQ(QbxCreateUFIfromFile(handle_, "cr", out.data(), 256, &size), c.status) << c.total << " " << c.images;
    EXPECT_EQ(out[256], 0xEE) << "nothing beyond the caller's buffer";
  }
}

TEST_F(FlashTest, AnUpdateWritesExactlyTheImageAndComparesIt) {
  open(kType9);
  uint32_t other = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &other), QBX_STS_OK);
  ASSERT_EQ(QbxSaveFlashImage(handle_, "fw", 0), QBX_STS_OK);
  // The set comes from mxe0 but is loaded through the handle of mxe1, which has the same
  // controller ids at this point.
  ASSERT_EQ(load(other), QBX_STS_OK);
  const std::vector<uint8_t> image(buffer_.begin() + 96, buffer_.begin() + kSetBytes);
  // If both kernels were equal, the compare and the update below would succeed without proving
  // anything.
  ASSERT_NE(adapter("mxe1").kernelImage(), image) << "mxe1 runs build 4700";
  // The second argument selects the mode: 0 compares the flash with the set, 1 writes it.
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 0, other), kQbxStsFlashDiffers) << "compare only";
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 1, other), QBX_STS_OK);
  EXPECT_EQ(adapter("mxe1").kernelImage(), image);
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 0, other), QBX_STS_OK);

  // Another controller type: a compare only warns, a write is refused.
  command("set mxe1 flash-ids=0x1D2A,0x0100,0x1D2A,0x0201");
  uint32_t before = adapter("mxe1").flashRequests();
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 0, other), QBX_STS_OK);
  // One request identifies the controller and the rest compare up to 224 bytes each. 0x440000 is
  // 4456448, which is 19894 full blocks and one of 192 bytes, so 19895 requests, rounded up by the
  // 223.
  EXPECT_EQ(adapter("mxe1").flashRequests() - before, 1 + (0x440000 + 223) / 224) << "the whole image compared";
  before = adapter("mxe1").flashRequests();
  // Same set and same flash contents as in the compare before; only the ids stand against it, and
  // they must be checked before any flash request.
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 1, other), kQbxStsUfiWrongController);
  EXPECT_EQ(adapter("mxe1").flashRequests() - before, 1u) << "only the identification";
  QbxCloseAdapter(other);
}

TEST_F(FlashTest, OemIdsBuildsAndTwoImageAdapters) {
  // A kernel whose directory names OEM 3 does not load for an OEM 1 adapter;
  // a kernel without a directory saves as build 9999 and skips the check.
  open("array-adapter mxe0 kind=9 flash-oem=3\narray-adapter mxe1 kind=9 flash-build=0\n"
       "array-adapter mxe2 kind=9 flash-build=2000 flash-oem=1\narray-adapter mxe3 kind=5 flash-size=2M\n");
  ASSERT_EQ(QbxSaveFlashImage(handle_, "a", 0), QBX_STS_OK);
  // The set was saved from this same adapter, so even an unchanged round trip is refused when the
  // directory of the kernel names another OEM.
  EXPECT_EQ(load(handle_, "a"), kQbxStsUfiWrongController);
  uint32_t h1 = 0, h2 = 0, h3 = 0;
  ASSERT_EQ(openAdapter("mxe1", QBX_ACC_READ_WRITE, &h1), QBX_STS_OK);
  ASSERT_EQ(openAdapter("mxe2", QBX_ACC_READ_WRITE, &h2), QBX_STS_OK);
  ASSERT_EQ(openAdapter("mxe3", QBX_ACC_READ_WRITE, &h3), QBX_STS_OK);
  ASSERT_EQ(QbxSaveFlashImage(h1, "b", 0), QBX_STS_OK);
  EXPECT_EQ(wordAt(readAll("b01.ufi"), 72), 9999u);
  EXPECT_EQ(load(h1, "b"), QBX_STS_OK);
  // Firmware older than the adapter type takes is compared but not written.
  ASSERT_EQ(QbxSaveFlashImage(h2, "c", 0), QBX_STS_OK);
  // The age of the firmware is no reason to refuse a load; it counts only when the set is to be
  // written.
  ASSERT_EQ(load(h2, "c"), QBX_STS_OK);
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 1, h2), kQbxStsFirmwareTooOld);
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 0, h2), QBX_STS_OK);
  // An adapter of type 7 keeps a BIOS (id 2) and a kernel (id 1); an update
  // starts each with its own request.
  ASSERT_EQ(QbxSaveFlashImage(h3, "d", 0), QBX_STS_OK);
  ASSERT_EQ(load(h3, "d"), QBX_STS_OK);
  // With two images the table has entries at 76 and 96, 20 bytes apart, and each begins with its
  // image id. The BIOS comes first, and the start requests checked below follow the same order.
  EXPECT_EQ(wordAt(buffer_, 68), 2u);
  EXPECT_EQ(wordAt(buffer_, 76), 2u);
  EXPECT_EQ(wordAt(buffer_, 96), 1u);
  EXPECT_EQ(QbxUpdateFlashFromUfi(buffer_.data(), 1, h3), QBX_STS_OK);
  EXPECT_EQ(adapter("mxe3").flashStarts(), (std::vector<uint32_t>{kFlashStartBios, kFlashStartKernel}));
  // Both images keep their full sizes after the update: 64 KiB for the BIOS and the 2 MiB of
  // flash-size for the kernel.
  EXPECT_EQ(adapter("mxe3").biosImage().size(), 65536u);
  EXPECT_EQ(adapter("mxe3").kernelImage().size(), 2097152u);
  for (uint32_t h : {h1, h2, h3}) QbxCloseAdapter(h);
}

}  // namespace
}  // namespace apitest
