// URL-encoded and multipart bodies as tables of cases, uploads larger than
// the body buffer, and the temporary files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "file.h"
#include "framework_fixture.h"

// A change of mode by name, as this test program sees it. While a test
// names a folder here, a call on a temporary file in it first finds a link
// to another file at that name, as anyone who may write the folder could
// arrange between the creation of the file and the change.
namespace {
std::string gSwappedFolder;
std::string gLinkTarget;
}  // namespace

extern "C" int chmod(const char* path, mode_t mode) {
  const std::string name = path;
  if (!gSwappedFolder.empty() && name.rfind(gSwappedFolder, 0) == 0 && name.size() > 4 &&
      name.compare(name.size() - 4, 4, ".tmp") == 0) {
    std::rename(path, (name + ".moved").c_str());
    symlink(gLinkTarget.c_str(), path);
  }
  static auto real = reinterpret_cast<int (*)(const char*, mode_t)>(dlsym(RTLD_NEXT, "chmod"));
  return real(path, mode);
}

namespace kesttest {
namespace {

class FormVarsTest : public FrameworkTest {
 protected:
  // Parses a body through a pooled browser request; one line a record:
  // "name=value" for URL-encoded bodies, "name|file|type|content" for
  // multipart bodies (the content read back piece by piece).
  std::vector<std::string> parse(const std::string& body, const std::string& type, uint32_t bufferBytes = 0,
                                 uint32_t pieceBytes = 0xffffffffu, std::vector<unsigned long>* pieces = nullptr) {
    FakeInterface_C iface;
    iface.SetBody(body, type, bufferBytes, pieceBytes);
    BrowserRequest_C* request = begin(iface);
    std::vector<std::string> lines;
    FormVarArray_C& vars = request->FormVars();
    for (long i = 0; i < long(vars.NumEntries()); ++i) {
      const FormVar_S& v = vars[i];
      if (v.contentType == nullptr) {
        lines.push_back(std::string(v.name) + "=" + (v.value != nullptr ? v.value : "(null)"));
        continue;
      }
      std::string content;
      unsigned long chunk = 0;
      unsigned long got;
      while ((got = vars.ReadVarContent((unsigned long)i, chunk)) > 0) {
        content.append(iface.BodyBuffer_P(), got);
        ++chunk;
      }
      if (pieces != nullptr) pieces->push_back(chunk);
      EXPECT_EQ(content.size(), v.contentLength);
      lines.push_back(std::string(v.name) + "|" + v.value + "|" + v.contentType + "|" + content);
    }
    tempFile_ = vars.TempFileName_P();
    fileWhileOpen_ = File_C::Exists(tempFile_.c_str());
    struct stat st {};
    tempFileMode_ = ::stat(tempFile_.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    end(request);
    return lines;
  }

  BrowserRequest_C* begin(FakeInterface_C& iface) { return beginRequest(*app_, iface); }
  void end(BrowserRequest_C* request) { endRequest(*app_, request); }

  std::string tempFile_;
  bool fileWhileOpen_ = false;
  unsigned tempFileMode_ = 0;  // permission bits of the temporary file while the request runs
};

using Lines = std::vector<std::string>;
const char kForm[] = "application/x-www-form-urlencoded";

TEST_F(FormVarsTest, UrlEncodedBodies) {
  struct Case {
    const char* body;
    Lines records;
  } cases[] = {
      {"a=1&b=x+y&c", {"a=1", "b=x y", "c=(null)"}},
      {"a=&b=", {"a=", "b="}},
      {"a=1&a=2", {"a=1", "a=2"}},
      {"n%41me=v%3d%26%2b", {"nAme=v=&+", }},
      {"x=%00y", {"x=y"}},
      {"a=b=c", {"a=b=c"}},
      {"t=%4", {"t=@"}},
      {"t=%", {"t="}},
      {"t=%zz1", {"t=1"}},
      {"&", {"=(null)", "=(null)"}},
      {"only", {"only=(null)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.body, kForm), c.records) << c.body;
  }
  EXPECT_EQ(parse("", kForm), Lines{});
}

std::string part(const std::string& boundary, const std::string& disposition, const std::string& type,
                 const std::string& content) {
  std::string p = "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
  if (!type.empty()) p += "Content-Type: " + type + "\r\n";
  return p + "\r\n" + content + "\r\n";
}

TEST_F(FormVarsTest, MultipartBodies) {
  const std::string b = "----formBoundary7MA4YWxk";
  const std::string mp = "multipart/form-data; boundary=" + b;
  const std::string two = part(b, "name=\"user\"", "", "admin") + part(b, "name=\"note\"", "", "line1\r\nline2") +
                          part(b, "name=\"upload\"; filename=\"a b.txt\"", " text/plain ", "file\r\n--" + b.substr(0, 8) + "x") +
                          "--" + b + "--\r\n";
  struct Case {
    std::string name;
    std::string body;
    std::string type;
    Lines records;
  } cases[] = {
      {"two fields and a file", two, mp,
       {"user|||admin", "note|||line1\r\nline2", "upload|a b.txt|text/plain|file\r\n--" + b.substr(0, 8) + "x"}},
      {"preamble before the first boundary", "preamble\r\n" + part(b, "name=x", "", "1") + "--" + b + "--", mp,
       {"x|||1"}},
      {"quoted boundary", part("abcd", "name='q'", "", "v") + "--abcd--\r\n", "multipart/form-data; boundary=\"abcd\"",
       {"q|||v"}},
      {"boundary of three letters", part("abc", "name=q", "", "v") + "--abc--\r\n", "multipart/form-data; boundary=abc", {}},
      {"missing boundary", two, "multipart/form-data", {}},
      {"empty value and repeated name", part(b, "name=r", "", "") + part(b, "name=r", "", "2") + "--" + b + "--\r\n", mp,
       {"r|||", "r|||2"}},
      {"truncated body", two.substr(0, two.find("line2")), mp, {"user|||admin"}},
      {"closing boundary at the very end", part(b, "name=z", "", "end") + "--" + b + "--", mp, {"z|||end"}},
      {"filename only, no name", part(b, "filename=\"f\"", "", "c") + "--" + b + "--\r\n", mp, {"|f||c"}},
      {"name in any case", part(b, "NAME=\"u\"; FileName=\"F.bin\"", "application/octet-stream", "\x01\x02") + "--" + b + "--\r\n", mp,
       {"u|F.bin|application/octet-stream|\x01\x02"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.body, c.type), c.records) << c.name;
    // The same body through a small buffer, so the window slides often.
    EXPECT_EQ(parse(c.body, c.type, 7, 5), c.records) << c.name << " (small buffer)";
  }
}

TEST_F(FormVarsTest, UploadLargerThanTheBodyBufferReadsBackInPieces) {
  const std::string b = "xYzBoundary";
  std::string data(5 * 1024 * 1024 + 11, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = char((i * 131) >> 3);
  const std::string body = part(b, "name=\"f\"; filename=\"big.bin\"", "application/octet-stream", data) +
                           part(b, "name=after", "", "tail") + "--" + b + "--\r\n";
  std::vector<unsigned long> pieces;
  const Lines lines = parse(body, "multipart/form-data; boundary=" + b, 2097152, 65536, &pieces);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0] == "f|big.bin|application/octet-stream|" + data) << "content differs";
  EXPECT_EQ(lines[1], "after|||tail");
  EXPECT_EQ(pieces, (std::vector<unsigned long>{3, 1}));  // pieces of 2 MiB
}

// The upload's file is created for its owner alone, whatever the umask,
// and nothing is done to it by name afterwards: a link put in its place
// changes no other file.
TEST_F(FormVarsTest, TheUploadFileIsPrivateFromItsCreation) {
  root_.writeFile("/opt/velmora/kest/tmp/other-file", "data");
  const std::string other = tempDir_ + "other-file";
  ASSERT_EQ(::chmod(other.c_str(), 0644), 0);
  gLinkTarget = other;
  gSwappedFolder = tempDir_;
  const mode_t umaskBefore = ::umask(0);
  const std::string body = part("abcdef", "name=f; filename=x", "", "1") + "--abcdef--\r\n";
  const Lines records = parse(body, "multipart/form-data; boundary=abcdef");
  ::umask(umaskBefore);
  gSwappedFolder.clear();
  EXPECT_EQ(records, Lines{"f|x||1"});
  EXPECT_EQ(tempFileMode_, 0600u) << std::oct << tempFileMode_;
  struct stat st {};
  ASSERT_EQ(::stat(other.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << std::oct << (st.st_mode & 07777);
}

TEST_F(FormVarsTest, EachRequestObjectHasItsOwnTemporaryFileRemovedAfterTheRequest) {
  const std::string body = part("abcdef", "name=a", "", "1") + "--abcdef--\r\n";
  const std::string type = "multipart/form-data; boundary=abcdef";
  EXPECT_EQ(parse(body, type), Lines{"a|||1"});
  EXPECT_EQ(tempFile_, tempDir_ + "aaaaaaaa.tmp");
  EXPECT_TRUE(fileWhileOpen_);
  EXPECT_EQ(tempFileMode_, 0600u) << std::oct << tempFileMode_;  // data, for its owner only
  EXPECT_FALSE(File_C::Exists(tempFile_.c_str()));
  // A second pair in use at once gets the next name.
  FakeInterface_C iface;
  iface.SetBody(body, type);
  BrowserRequest_C* held = begin(iface);
  EXPECT_EQ(parse(body, type), Lines{"a|||1"});
  EXPECT_EQ(tempFile_, tempDir_ + "baaaaaaa.tmp");
  EXPECT_STREQ(held->FormVars().TempFileName_P(), (tempDir_ + "aaaaaaaa.tmp").c_str());
  end(held);
}

TEST_F(FormVarsTest, UploadNeverFollowsALinkAtTheTemporaryName) {
  root_.writeFile("/elsewhere/target", "keep");
  ASSERT_EQ(::symlink(root_.path("/elsewhere/target").c_str(), (tempDir_ + "aaaaaaaa.tmp").c_str()), 0);
  const std::string body = part("abcdef", "name=a", "", "secret") + "--abcdef--\r\n";
  EXPECT_EQ(parse(body, "multipart/form-data; boundary=abcdef"), Lines{"a|||secret"});
  EXPECT_EQ(root_.readFile("/elsewhere/target"), "keep");
  EXPECT_FALSE(File_C::Exists((tempDir_ + "aaaaaaaa.tmp").c_str()));
}

}  // namespace
}  // namespace kesttest
