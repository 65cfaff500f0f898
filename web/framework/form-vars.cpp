#include "form-vars.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser-application.h"
#include "file.h"
#include "http-application.h"
#include "http-interface.h"
#include "string-utils.h"

char FormVarArray_C::tempFileSource_A[9] = "aaaaaaaa";

namespace {

constexpr size_t kMinBoundaryLetters = 4;      // a shorter boundary gives no records
constexpr size_t kMaxPartHeaderBytes = 8192;   // one header line of a part; the rest is dropped

// Steps the letters like an odometer, position 0 lowest.
void stepLetters(char* letters, int count) {
  for (int i = 0; i < count; ++i) {
    if (letters[i] < 'z') {
      ++letters[i];
      return;
    }
    letters[i] = 'a';
  }
}

// The value of a header parameter such as name="x": found without regard to
// case, after white space and '='; quoted values run to their closing
// quote, others to ';', white space or the end. With skipAfterE, a match
// preceded by 'e' or 'E' is passed over, so that "filename" is not taken
// for "name". Empty when absent.
std::string dispositionVar(char* text, const char* param, bool skipAfterE) {
  const size_t length = std::strlen(param);
  for (char* p = text; (p = StrIStr(p, param)) != nullptr; p += length) {
    if (skipAfterE && p > text && (p[-1] == 'e' || p[-1] == 'E')) continue;
    const char* v = SkipToNWS(p + length);
    if (*v != '=') continue;
    v = SkipToNWS(v + 1);
    if (*v == '"' || *v == '\'') {
      const char quote = *v++;
      const char* end = std::strchr(v, quote);
      return end != nullptr ? std::string(v, end) : std::string(v);
    }
    const char* end = v;
    while (*end != '\0' && *end != ';' && !IsWhiteSpace(*end)) ++end;
    return std::string(v, end);
  }
  return std::string();
}

// The boundary parameter of a multipart content type; empty when absent.
std::string boundaryOf(const char* contentType) {
  const char* p = StrIStr(contentType, "boundary");
  if (p == nullptr) return std::string();
  p = SkipToNWS(p + 8);
  if (*p != '=') return std::string();
  p = SkipToNWS(p + 1);
  char quote = 0;
  if (*p == '"' || *p == '\'') quote = *p++;
  const char* end = p;
  while (*end != '\0' && *end != '\r' && *end != '\n' && (quote != 0 ? *end != quote : *end != ' ')) ++end;
  return std::string(p, end);
}

// One multipart body: copied to the temporary file, then read back through
// the adapter's body buffer, one byte after the other, finding boundary
// lines with a small state machine and collecting each part's header texts.
class MultipartParser_C {
 public:
  MultipartParser_C(IndexedStringArray_C& strings, HttpInterface_C* iface, BrowserRequest_C* request,
                    File_C* file, const char* fileName)
      : strings_(strings), iface_(iface), request_(request), file_(file), fileName_(fileName) {}

  void GetVars(FormVarArray_C& out);

 private:
  struct Part_S {
    long name = 0;  // string indexes; 0 is the empty text
    long fileName = 0;
    long contentType = 0;
    uint32_t contentOffset = 0;
    uint32_t contentLength = 0;
  };

  bool copyBodyToFile();
  int nextByte();
  uint64_t offsetOfLastByte() const { return windowOffset_ + scan_ - 1; }
  bool findBoundaryLine(int state, bool& last);
  bool readPartHeaders(Part_S& part);
  void takeHeaderLine(std::string& line, Part_S& part);
  long keep(const std::string& text);

  IndexedStringArray_C& strings_;
  HttpInterface_C* iface_;
  BrowserRequest_C* request_;
  File_C* file_;
  const char* fileName_;
  std::string boundary_;
  uint64_t fileBytes_ = 0;     // bytes of the body in the file
  uint64_t windowOffset_ = 0;  // file offset of the window's first byte
  uint64_t readSoFar_ = 0;     // file bytes read into windows so far
  uint32_t windowBytes_ = 0;
  uint32_t scan_ = 0;          // next byte of the window
  uint64_t crOffset_ = 0;      // the carriage return before the last boundary
};

bool MultipartParser_C::copyBodyToFile() {
  // A file left by an earlier failure goes first: the name is only ever
  // created afresh, never opened where it may lead somewhere else.
  File_C::Delete(fileName_);
  if (!file_->OpenNew(fileName_)) return false;
  const uint64_t announced = request_->ContentLength();
  uint64_t written = 0;
  uint32_t delivered = iface_->Delivered();
  for (;;) {
    if (delivered > 0 && file_->Write(iface_->BodyBuffer_P(), delivered) != delivered) break;
    written += delivered;
    if (written >= announced) break;
    iface_->GetNextContent();
    delivered = iface_->Delivered();
    if (delivered == 0) break;  // the body ended early
  }
  fileBytes_ = written;
  return true;
}

// The next body byte from the file, -1 at its end.
int MultipartParser_C::nextByte() {
  if (scan_ == windowBytes_) {
    windowOffset_ += windowBytes_;
    const uint64_t left = fileBytes_ - readSoFar_;
    const uint32_t want = left < iface_->BodyLength() ? uint32_t(left) : iface_->BodyLength();
    windowBytes_ = want == 0 ? 0 : uint32_t(file_->Read(iface_->BodyBuffer_P(), want));
    readSoFar_ += windowBytes_;
    scan_ = 0;
    if (windowBytes_ == 0) return -1;
  }
  return static_cast<unsigned char>(iface_->BodyBuffer_P()[scan_++]);
}

// States: 0 in content, 1 after CR, 2 at a line start, 3 and 4 the two
// dashes, 4 also the boundary's letters, 5 the rest of the boundary line,
// 6 its CR. True at a boundary line; last when it ended with "--".
bool MultipartParser_C::findBoundaryLine(int state, bool& last) {
  size_t matched = 0;
  int dashes = 0;
  bool notEnd = false;
  for (;;) {
    const int b = nextByte();
    if (b < 0) {
      last = true;  // nothing follows either way
      return state == 5 || state == 6;
    }
    if (b == '\r' && state <= 4) {
      state = 1;
      crOffset_ = offsetOfLastByte();
      continue;
    }
    switch (state) {
      case 1:
        state = b == '\n' ? 2 : 0;
        break;
      case 2:
        state = b == '-' ? 3 : 0;
        break;
      case 3:
        state = b == '-' ? 4 : 0;
        matched = 0;
        break;
      case 4:
        if (b != static_cast<unsigned char>(boundary_[matched])) {
          state = 0;
        } else if (++matched == boundary_.size()) {
          state = 5;
        }
        break;
      case 5:
        if (b == '\r') {
          state = 6;
        } else if (b == '-' && dashes < 2) {
          ++dashes;
        } else {
          notEnd = true;
        }
        break;
      case 6:
        if (b == '\n') {
          last = dashes == 2 && !notEnd;
          return true;
        }
        if (b != '\r') state = 5;
        break;
      default:
        break;
    }
  }
}

long MultipartParser_C::keep(const std::string& text) {
  if (text.empty()) return 0;
  strings_.InsertBack(text.c_str());
  return strings_.LastIndex();
}

void MultipartParser_C::takeHeaderLine(std::string& line, Part_S& part) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return;
  line[colon] = '\0';
  char* name = &line[0];
  char* value = &line[colon + 1];
  if (StrIStr(name, "Content-Disposition") != nullptr) {
    part.name = keep(dispositionVar(value, "name", true));
    part.fileName = keep(dispositionVar(value, "filename", false));
  } else if (StrIStr(name, "Content-Type") != nullptr) {
    char* start = SkipToNWS(value);
    RemoveEndWS(start);
    part.contentType = keep(start);
  }
}

// Header lines up to the empty line; false when the body ends first.
bool MultipartParser_C::readPartHeaders(Part_S& part) {
  std::string line;
  bool afterCr = false;
  for (;;) {
    const int b = nextByte();
    if (b < 0) return false;
    if (afterCr && b == '\n') {
      line.pop_back();  // the CR
      if (line.empty()) {
        part.contentOffset = uint32_t(offsetOfLastByte() + 1);
        return true;
      }
      takeHeaderLine(line, part);
      line.clear();
      afterCr = false;
      continue;
    }
    afterCr = b == '\r';
    if (line.size() < kMaxPartHeaderBytes) {
      line += char(b);
    } else if (afterCr) {
      line.back() = '\r';  // keep the line's end visible
    }
  }
}

void MultipartParser_C::GetVars(FormVarArray_C& out) {
  // 1-3. The body into the file; the boundary.
  if (!copyBodyToFile()) return;
  boundary_ = boundaryOf(request_->ContentType_P());
  if (boundary_.size() < kMinBoundaryLetters) return;
  // 4. Read it back from the start.
  file_->SeekBegin(0);
  strings_.InsertBack("");  // index 0: the empty text
  // 5. Boundary, headers, content, boundary, ...
  std::vector<Part_S> parts;
  bool last = false;
  bool inPart = false;
  Part_S part;
  for (int state = 2; findBoundaryLine(state, last); state = 0) {
    if (inPart) {
      part.contentLength = uint32_t(crOffset_ - part.contentOffset);
      parts.push_back(part);
    }
    if (last) break;
    part = Part_S();
    inPart = readPartHeaders(part);
    if (!inPart) break;
  }
  // 6. Texts once the string block no longer moves.
  for (const Part_S& p : parts) {
    FormVar_S v{};
    v.name = strings_[p.name];
    v.value = strings_[p.fileName];
    v.contentType = strings_[p.contentType];
    v.contentLength = p.contentLength;
    v.contentOffset = p.contentOffset;
    out.InsertBack(v);
  }
}

}  // namespace

FormVarArray_C::FormVarArray_C() : ByRefArray_TC<FormVar_S>(0, 160), strings(0, 512, 1) {
  const char* dir = HttpApplication_C::app_P != nullptr ? HttpApplication_C::app_P->GetTempDir() : File_C::curDir_P;
  if (std::strlen(dir) + 8 + 4 < sizeof tempFileName) {
    std::snprintf(tempFileName, sizeof tempFileName, "%s%s.tmp", dir, tempFileSource_A);
  }
  stepLetters(tempFileSource_A, 8);
  // An upload is data for its owner to read and write only, from the
  // moment its file exists.
  tempFile_P = File_C::AllocPrivate();
}

FormVarArray_C::~FormVarArray_C() {
  if (tempFile_P != nullptr) tempFile_P->Close();
  if (tempFileName[0] != '\0' && File_C::Exists(tempFileName)) File_C::Delete(tempFileName);
  delete tempFile_P;
}

void FormVarArray_C::Get(HttpInterface_C* iface, BrowserRequest_C* request) {
  RemoveAll();
  strings.RemoveAll();
  interface_P = iface;
  if (iface->BodyLength() == 0) return;
  if (StrIStr(request->ContentType_P(), "multipart") != nullptr) {
    if (tempFile_P == nullptr || tempFileName[0] == '\0') return;
    MultipartParser_C parser(strings, iface, request, tempFile_P, tempFileName);
    parser.GetVars(*this);
    return;
  }
  if (iface->Delivered() == 0 && request->ContentLength() != 0) iface->GetNextContent();
  getUrlEncodedVars();
}

// Decodes in place: the write position never passes the read position.
void FormVarArray_C::getUrlEncodedVars() {
  char* buf = interface_P->BodyBuffer_P();
  const uint32_t length = interface_P->BodyLength();
  uint32_t in = 0;
  uint32_t out = 0;
  FormVar_S var{};
  var.name = buf;
  while (in < length && buf[in] != '\0') {
    const char c = buf[in];
    if (c == '%') {
      const int hi = in + 1 < length ? HexCharToInt(buf[in + 1]) : 0;
      const int lo = in + 2 < length ? HexCharToInt(buf[in + 2]) : 0;
      const char byte = char(hi * 16 + lo);
      if (byte != 0) buf[out++] = byte;
      in += length - in < 3 ? length - in : 3;
      continue;
    }
    ++in;
    if (c == '&') {
      buf[out++] = '\0';
      InsertBack(var);
      var.Init();
      var.name = buf + out;
    } else if (c == '+') {
      buf[out++] = ' ';
    } else if (c == '=' && var.value == nullptr) {
      buf[out++] = '\0';
      var.value = buf + out;
    } else {
      buf[out++] = c;  // a further '=' belongs to the value
    }
  }
  buf[out] = '\0';
  InsertBack(var);
}

unsigned long FormVarArray_C::ReadVarContent(unsigned long index, unsigned long chunk) {
  if (interface_P == nullptr) return 0;
  interface_P->SetDelivered(0);
  if (!IsValid(long(index)) || tempFile_P == nullptr || !tempFile_P->IsOpen()) return 0;
  const FormVar_S& v = (*this)[long(index)];
  const uint64_t piece = interface_P->BodyLength();
  const uint64_t start = uint64_t(chunk) * piece;
  if (piece == 0 || start >= v.contentLength) return 0;
  const uint64_t want = v.contentLength - start < piece ? v.contentLength - start : piece;
  tempFile_P->SeekBegin(v.contentOffset + start);
  const unsigned long got = tempFile_P->Read(interface_P->BodyBuffer_P(), (unsigned long)want);
  interface_P->SetDelivered(uint32_t(got));
  return got;
}

void FormVarArray_C::Finish() {
  RemoveAll();
  strings.RemoveAll();
  interface_P = nullptr;
  if (tempFile_P != nullptr && tempFile_P->IsOpen()) {
    tempFile_P->Close();
    File_C::Delete(tempFileName);
  }
}
