// The wire protocol between libzelp and zelpd: length-prefixed frames over
// one TCP connection. Framing and field decoding are pure functions over a
// buffer, so every rule is tested and fuzzed without a socket.
//
// Frame (little-endian):
//   off  size  field
//     0     4  frame length in bytes, these 16 header bytes included
//     4     2  kind (ZelpKind); an answer carries kind | kZelpAnswerBit
//     6     2  reserved, must be zero
//     8     4  request id: chosen by the sender of a request and echoed by
//              its answer; 0 in an event
//    12     4  status word of an answer (a service status); 0 in a request
//    16     -  body, laid out per kind with the field encoding below
//
// Field encoding inside a body, in order, no padding:
//   u8, u16, u32   little-endian numbers
//   text           u16 length, then the bytes; length 0xFFFF stands for a
//                  null text (no bytes follow); no terminator is sent
//   bytes          u32 length, then the bytes
//
// Bodies:
//   kLogin      text user, text password, text other, text client name;
//               answer: u8 access bits (kZelpGuest, kZelpFull)
//   kNop        empty; answer empty
//   kCall       u16 call (ZelpCall), u16 service, bytes record;
//               answer: bytes record
//   kEvents     u8 1 to receive events, 0 to stop; answer empty
//   kEvent      bytes event record (256), daemon to client, no answer
//   kTreeOwn    empty: the sender serves a configuration tree; answer empty
//   kTreeOp     u8 op (ZelpTreeOp), u32 owner, u32 node, u32 second node,
//               text first, text second; answer: u32 owner, u32 node,
//               u8 flags (kZelpTopLevel), text
//               The same kind travels from a client to the daemon and, with
//               owner 0, from the daemon to the client that owns the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelp {

constexpr size_t kFrameHeaderBytes = 16;
// Largest frame either side accepts (bytes); a longer length is invalid.
constexpr size_t kMaxFrameBytes = 64 * 1024;
// Longest text field (bytes); 0xFFFF itself marks a null text.
constexpr size_t kMaxTextBytes = 4096;
constexpr uint16_t kNullTextLength = 0xFFFF;

constexpr uint16_t kZelpAnswerBit = 0x8000;

enum ZelpKind : uint16_t {
  kZelpLogin = 1,
  kZelpNop = 2,
  kZelpCall = 3,
  kZelpEvents = 4,
  kZelpEvent = 5,
  kZelpTreeOwn = 6,
  kZelpTreeOp = 7,
};

// Access bits of a log-in answer.
constexpr uint8_t kZelpGuest = 1;
constexpr uint8_t kZelpFull = 2;

// Operations on a served configuration tree. Node 0 stands for the level
// above the served nodes (the tops of every tree the daemon serves).
enum ZelpTreeOp : uint8_t {
  kTreeFirstChild = 1,   // node's first child
  kTreeNextSibling = 2,  // node's next sibling
  kTreeGetKey = 3,
  kTreeGetContent = 4,
  kTreeSetContent = 5,   // first text: the content
  kTreeAddChild = 6,     // first text: key, second: content; answers the child
  kTreeRemoveChild = 7,  // node: the parent, second node: the child
};
constexpr uint8_t kLastTreeOp = kTreeRemoveChild;
// True for the operations that change a tree.
inline bool TreeOpWrites(uint8_t op) { return op >= kTreeSetContent && op <= kTreeRemoveChild; }

// Flag of a tree answer: the node answered lies at the top of its tree.
constexpr uint8_t kZelpTopLevel = 1;

enum class FrameStatus { Complete, Incomplete, Invalid };

struct FrameView {
  uint16_t kind = 0;
  uint32_t id = 0;
  uint32_t status = 0;
  const uint8_t* body = nullptr;
  size_t bodyBytes = 0;
  size_t frameBytes = 0;  // header and body
  bool IsAnswer() const { return (kind & kZelpAnswerBit) != 0; }
  uint16_t BaseKind() const { return static_cast<uint16_t>(kind & ~kZelpAnswerBit); }
};

// Looks at the bytes at the start of buf. Complete: out describes the first
// frame (its body points into buf). Incomplete: more bytes are needed.
// Invalid: the bytes can never start a valid frame.
FrameStatus ParseFrame(const uint8_t* buf, size_t len, FrameView& out);

// Builds one frame: the header is written by Finish.
class FrameWriter {
 public:
  FrameWriter(uint16_t kind, uint32_t id, uint32_t status = 0);
  FrameWriter& U8(uint8_t v);
  FrameWriter& U16(uint16_t v);
  FrameWriter& U32(uint32_t v);
  // A null pointer is sent as a null text; longer texts are cut.
  FrameWriter& Text(const char* text);
  FrameWriter& Text(const std::string& text) { return Text(text.c_str()); }
  FrameWriter& Bytes(const void* data, size_t size);
  // The whole frame; false when it grew beyond kMaxFrameBytes.
  bool Finish(std::vector<uint8_t>& out);

 private:
  std::vector<uint8_t> buf_;
};

// Reads the fields of a body in order. Every read checks the bytes left;
// a failed read sets the reader's failure and answers a zero value.
class FieldReader {
 public:
  FieldReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t U8();
  uint16_t U16();
  uint32_t U32();
  // A text; isNull tells a null text from an empty one.
  std::string Text(bool* isNull = nullptr);
  // Bytes with their length; the view points into the body.
  const uint8_t* Bytes(size_t* size);
  bool Ok() const { return ok_; }
  // True when every byte was read and no read failed.
  bool Done() const { return ok_ && at_ == size_; }

 private:
  bool take(size_t n);
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  bool ok_ = true;
};

}  // namespace zelp
