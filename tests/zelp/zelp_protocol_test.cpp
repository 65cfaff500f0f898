// Framing and field decoding of the libzelp wire protocol, without a socket.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zelp_protocol.h"

namespace {

using namespace zelp;

// Finish writes the head for an empty body, so the body is appended by hand and the length, the
// first four bytes, is rewritten to count head and body together. The status is 7 in every frame
// made here.
std::vector<uint8_t> frame(uint16_t kind, uint32_t id, const std::string& body = "") {
  FrameWriter w(kind, id, 7);
  std::vector<uint8_t> out;
  // An ASSERT would not compile here, as it returns without a value.
  EXPECT_TRUE(w.Finish(out));
  out.insert(out.end(), body.begin(), body.end());
  uint32_t length = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &length, 4);
  return out;
}

TEST(ZelpFrame, ParsesCompleteIncompleteAndInvalidHeads) {
  const std::vector<uint8_t> good = frame(kZelpCall, 42, "abc");
  FrameView f;
  ASSERT_EQ(ParseFrame(good.data(), good.size(), f), FrameStatus::Complete);
  EXPECT_EQ(f.kind, kZelpCall);
  EXPECT_EQ(f.id, 42u);
  EXPECT_EQ(f.status, 7u);
  EXPECT_EQ(f.bodyBytes, 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.body), 3), "abc");
  EXPECT_EQ(f.frameBytes, good.size());
  // Every shorter prefix asks for more.
  for (size_t n = 0; n < good.size(); ++n) {
    // From n = 0 on, so even a length field that is cut short counts as incomplete, not invalid.
    EXPECT_EQ(ParseFrame(good.data(), n, f), FrameStatus::Incomplete) << n;
  }

  // Each case spoils one field of the good frame, named by its byte offset: length at 0, kind at
  // 4, reserved at 6.
  struct Case {
    const char* name;
    size_t at;
    uint8_t value;
  } invalid[] = {
      {"length below the header", 0, 15},
      {"reserved byte set", 6, 1},
      {"kind 0", 4, 0},
      {"kind beyond the last", 4, kZelpTreeOp + 1},
  };
  for (const Case& c : invalid) {
    std::vector<uint8_t> bad = good;
    // The length spans four bytes; with all of them cleared, the low byte set next makes it
    // exactly 15.
    if (c.at == 0) std::memset(bad.data(), 0, 4);
    bad[c.at] = c.value;
    EXPECT_EQ(ParseFrame(bad.data(), bad.size(), f), FrameStatus::Invalid) << c.name;
  }
  std::vector<uint8_t> huge = good;
  uint32_t length = kMaxFrameBytes + 1;
  std::memcpy(huge.data(), &length, 4);
  // Only the length is handed over: a frame too large is refused on those four bytes alone, where
  // a good frame's first four ask for more.
  EXPECT_EQ(ParseFrame(huge.data(), 4, f), FrameStatus::Invalid);
  // An answer keeps its base kind.
  std::vector<uint8_t> answer = frame(kZelpLogin | kZelpAnswerBit, 1);
  ASSERT_EQ(ParseFrame(answer.data(), answer.size(), f), FrameStatus::Complete);
  EXPECT_TRUE(f.IsAnswer());
  EXPECT_EQ(f.BaseKind(), kZelpLogin);
}

TEST(ZelpFrame, FieldsRoundTripAndEveryShortReadFails) {
  FrameWriter w(kZelpTreeOp, 1);
  // A null text and an empty one sit side by side because the reader must tell them apart.
  w.U8(9).U16(0xBEEF).U32(0xDEADBEEF).Text("key").Text(nullptr).Text("").Bytes("\x01\x02", 2);
  std::vector<uint8_t> out;
  ASSERT_TRUE(w.Finish(out));
  FrameView f;
  ASSERT_EQ(ParseFrame(out.data(), out.size(), f), FrameStatus::Complete);

  FieldReader r(f.body, f.bodyBytes);
  EXPECT_EQ(r.U8(), 9);
  EXPECT_EQ(r.U16(), 0xBEEF);
  EXPECT_EQ(r.U32(), 0xDEADBEEFu);
  // Starts as true, so the false expected below shows that Text sets the flag.
  bool isNull = true;
  EXPECT_EQ(r.Text(&isNull), "key");
  EXPECT_FALSE(isNull);
  r.Text(&isNull);
  EXPECT_TRUE(isNull);
  EXPECT_EQ(r.Text(&isNull), "");
  EXPECT_FALSE(isNull);
  size_t size = 0;
  const uint8_t* bytes = r.Bytes(&size);
  ASSERT_EQ(size, 2u);
  EXPECT_EQ(bytes[1], 2);
  EXPECT_TRUE(r.Done());

  // Cut anywhere, the same reads fail instead of running past the body.
  for (size_t cut = 0; cut < f.bodyBytes; ++cut) {
    FieldReader s(f.body, cut);
    s.U8();
    s.U16();
    s.U32();
    s.Text();
    s.Text();
    s.Text();
    s.Bytes(&size);
    // Checked once after all the reads: a cut of 0 already fails the first, while a cut one byte
    // short fails only the last.
    EXPECT_FALSE(s.Ok()) << cut;
  }
}

TEST(ZelpFrame, TextsWithAZeroByteOrBeyondTheLimitAreRefused) {
  // The length 3, low byte first, matches the bytes that follow, so the zero in the middle is what
  // gets this text refused.
  const uint8_t zero[] = {3, 0, 'a', 0, 'b'};
  FieldReader r(zero, sizeof zero);
  r.Text();
  EXPECT_FALSE(r.Ok());
  const uint8_t tooLong[] = {0xFE, 0xFF};  // 65534 > the text limit
  FieldReader s(tooLong, sizeof tooLong);
  s.Text();
  EXPECT_FALSE(s.Ok());
  // A frame beyond the limit is never produced.
  FrameWriter w(kZelpCall, 1);
  // The body alone fills the limit, so the head takes the frame over it; the refusal shows in
  // Finish.
  std::vector<uint8_t> big(kMaxFrameBytes, 0);
  w.Bytes(big.data(), big.size());
  std::vector<uint8_t> out;
  EXPECT_FALSE(w.Finish(out));
}

}  // namespace
