#include "file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "private_root.h"

namespace {

class FileTest : public ::testing::Test {
 protected:
  std::string path(const char* name) const { return root.path(std::string("/tmp/") + name); }
  testsupport::PrivateRoot root;
  std::unique_ptr<File_C> file{File_C::Alloc()};
};

struct OpenCase {
  File_C::IF_DOESNT_EXIST ifMissing;
  File_C::IF_EXISTS ifPresent;
  bool fileThere;
  bool opens;
  const char* contentAfter;  // nullptr: no file afterwards
};

TEST_F(FileTest, OpenModesByPair) {
  const OpenCase cases[] = {
      {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_OPEN, false, false, nullptr},
      {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_OPEN, true, true, "old"},
      {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_TRUNCATE, false, false, nullptr},
      {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_TRUNCATE, true, true, ""},
      {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_TRUNCATE, false, true, ""},
      {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_TRUNCATE, true, true, ""},
      {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_OPEN, false, true, ""},
      {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_OPEN, true, true, "old"},
      {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_FAIL, true, false, "old"},
      {File_C::DOESNT_EXIST_CREATE, File_C::EXISTS_FAIL, false, true, ""},
      {File_C::DOESNT_EXIST_FAIL, File_C::EXISTS_FAIL, true, true, "old"},  // unlisted pair: plain open
  };
  int n = 0;
  for (const OpenCase& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n));
    std::string name = "f" + std::to_string(n++);
    if (c.fileThere) root.writeFile("/tmp/" + name, "old");
    bool opened = file->Open(path(name.c_str()).c_str(), c.ifMissing, c.ifPresent, File_C::ACCESS_READWRITE,
                             File_C::SHARE_EXCLUSIVE);
    EXPECT_EQ(opened, c.opens);
    EXPECT_EQ(file->IsOpen(), c.opens);
    file->Close();
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(root.exists("/tmp/" + name));
    } else {
      EXPECT_EQ(root.readFile("/tmp/" + name), c.contentAfter);
    }
  }
}

TEST_F(FileTest, CreatedFilesAreOwnerOnly) {
  ASSERT_TRUE(file->OpenTrunc(path("new").c_str()));
  struct stat st{};
  ASSERT_EQ(::stat(path("new").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0600, 0600u);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

TEST_F(FileTest, ReadOnlyAccessRefusesWrites) {
  root.writeFile("/tmp/ro", "abc");
  ASSERT_TRUE(file->OpenRead(path("ro").c_str()));
  EXPECT_EQ(file->Write("x", 1), 0u);
  char buffer[8] = {};
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 3u);
  EXPECT_EQ(std::string(buffer, 3), "abc");
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);  // end of file
}

TEST_F(FileTest, SeekPeekWriteRead) {
  ASSERT_TRUE(file->OpenTrunc(path("rw").c_str()));
  EXPECT_EQ(file->Write("0123456789", 10), 10u);
  EXPECT_EQ(file->Peek(), 10u);
  EXPECT_EQ(file->SeekBegin(4), 4u);
  EXPECT_EQ(file->Peek(), 4u);
  EXPECT_EQ(file->SeekCurrent(2), 6u);
  EXPECT_EQ(file->SeekEnd(0), 10u);
  EXPECT_EQ(file->SeekEnd(static_cast<unsigned long long>(-3)), 7u);  // backwards from the end
  char c = 0;
  EXPECT_EQ(file->Read(&c, 1), 1u);
  EXPECT_EQ(c, '7');
  // An offset beyond 32 bits does not land where it was asked for.
  unsigned long long far = (1ull << 32) + 2;
  EXPECT_NE(file->SeekBegin(far), far);
  EXPECT_EQ(file->Seek(0, static_cast<File_C::SEEK_MODE>(7)), 0u);
}

TEST_F(FileTest, ClosedFileMovesNothing) {
  char buffer[4];
  EXPECT_FALSE(file->IsOpen());
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
  EXPECT_EQ(file->Write("ab", 2), 0u);
  EXPECT_EQ(file->SeekBegin(5), 0u);
  EXPECT_EQ(file->Peek(), 0u);
  EXPECT_TRUE(file->Close());
  ASSERT_TRUE(file->OpenTrunc(path("x").c_str()));
  EXPECT_TRUE(file->Close());
  EXPECT_TRUE(file->Close());
  EXPECT_EQ(file->Read(buffer, sizeof buffer), 0u);
}

TEST_F(FileTest, OpenClosesThePreviousFile) {
  root.writeFile("/tmp/a", "A");
  root.writeFile("/tmp/b", "B");
  ASSERT_TRUE(file->OpenRead(path("a").c_str()));
  ASSERT_TRUE(file->OpenRead(path("b").c_str()));
  char c = 0;
  EXPECT_EQ(file->Read(&c, 1), 1u);
  EXPECT_EQ(c, 'B');
  EXPECT_FALSE(file->OpenRead(path("missing").c_str()));
  EXPECT_FALSE(file->IsOpen());
}

TEST_F(FileTest, PathOperations) {
  root.writeFile("/tmp/sized", "12345");
  EXPECT_TRUE(File_C::Exists(path("sized").c_str()));
  EXPECT_TRUE(File_C::Exists(root.path("/tmp").c_str()));  // a directory exists too
  EXPECT_FALSE(File_C::Exists(path("missing").c_str()));
  EXPECT_EQ(File_C::Size(path("sized").c_str()), 5u);
  EXPECT_EQ(File_C::Size(path("missing").c_str()), 0u);
  EXPECT_TRUE(File_C::Delete(path("sized").c_str()));
  EXPECT_FALSE(File_C::Delete(path("sized").c_str()));
  EXPECT_FALSE(File_C::Exists(path("sized").c_str()));
  EXPECT_STREQ(File_C::curDir_P, "./");
  EXPECT_EQ(File_C::pathChar, '/');
}

}  // namespace
