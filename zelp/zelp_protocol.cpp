#include "zelp_protocol.h"

#include <cstring>

namespace zelp {

namespace {

uint32_t readU32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

void putU32(std::vector<uint8_t>& buf, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) buf[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

FrameStatus ParseFrame(const uint8_t* buf, size_t len, FrameView& out) {
  if (len < 4) return FrameStatus::Incomplete;
  const uint32_t length = readU32(buf);
  if (length < kFrameHeaderBytes || length > kMaxFrameBytes) return FrameStatus::Invalid;
  if (len < kFrameHeaderBytes) return FrameStatus::Incomplete;
  if (readU16(buf + 6) != 0) return FrameStatus::Invalid;
  const uint16_t kind = readU16(buf + 4);
  const uint16_t base = static_cast<uint16_t>(kind & ~kZelpAnswerBit);
  if (base < kZelpLogin || base > kZelpTreeOp) return FrameStatus::Invalid;
  if (len < length) return FrameStatus::Incomplete;
  out.kind = kind;
  out.id = readU32(buf + 8);
  out.status = readU32(buf + 12);
  out.body = buf + kFrameHeaderBytes;
  out.bodyBytes = length - kFrameHeaderBytes;
  out.frameBytes = length;
  return FrameStatus::Complete;
}

FrameWriter::FrameWriter(uint16_t kind, uint32_t id, uint32_t status) : buf_(kFrameHeaderBytes, 0) {
  buf_[4] = static_cast<uint8_t>(kind);
  buf_[5] = static_cast<uint8_t>(kind >> 8);
  putU32(buf_, 8, id);
  putU32(buf_, 12, status);
}

FrameWriter& FrameWriter::U8(uint8_t v) {
  buf_.push_back(v);
  return *this;
}

FrameWriter& FrameWriter::U16(uint16_t v) {
  buf_.push_back(static_cast<uint8_t>(v));
  buf_.push_back(static_cast<uint8_t>(v >> 8));
  return *this;
}

FrameWriter& FrameWriter::U32(uint32_t v) {
  for (int i = 0; i < 4; ++i) buf_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return *this;
}

FrameWriter& FrameWriter::Text(const char* text) {
  if (text == nullptr) return U16(kNullTextLength);
  size_t n = std::strlen(text);
  if (n > kMaxTextBytes) n = kMaxTextBytes;
  U16(static_cast<uint16_t>(n));
  buf_.insert(buf_.end(), text, text + n);
  return *this;
}

FrameWriter& FrameWriter::Bytes(const void* data, size_t size) {
  U32(static_cast<uint32_t>(size));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (size > 0) buf_.insert(buf_.end(), p, p + size);
  return *this;
}

bool FrameWriter::Finish(std::vector<uint8_t>& out) {
  if (buf_.size() > kMaxFrameBytes) return false;
  putU32(buf_, 0, static_cast<uint32_t>(buf_.size()));
  out = buf_;
  return true;
}

bool FieldReader::take(size_t n) {
  if (!ok_ || size_ - at_ < n) {
    ok_ = false;
    return false;
  }
  return true;
}

uint8_t FieldReader::U8() {
  if (!take(1)) return 0;
  return data_[at_++];
}

uint16_t FieldReader::U16() {
  if (!take(2)) return 0;
  uint16_t v = readU16(data_ + at_);
  at_ += 2;
  return v;
}

uint32_t FieldReader::U32() {
  if (!take(4)) return 0;
  uint32_t v = readU32(data_ + at_);
  at_ += 4;
  return v;
}

std::string FieldReader::Text(bool* isNull) {
  if (isNull != nullptr) *isNull = false;
  const uint16_t n = U16();
  if (!ok_) return std::string();
  if (n == kNullTextLength) {
    if (isNull != nullptr) *isNull = true;
    return std::string();
  }
  if (n > kMaxTextBytes || !take(n)) {
    ok_ = false;
    return std::string();
  }
  std::string text(reinterpret_cast<const char*>(data_ + at_), n);
  at_ += n;
  // A text is used as a C string: an embedded zero would cut it silently.
  if (text.find('\0') != std::string::npos) {
    ok_ = false;
    return std::string();
  }
  return text;
}

const uint8_t* FieldReader::Bytes(size_t* size) {
  *size = 0;
  const uint32_t n = U32();
  if (!ok_ || !take(n)) return nullptr;
  const uint8_t* p = data_ + at_;
  at_ += n;
  *size = n;
  return p;
}

}  // namespace zelp
