// The client operations against a scripted service in the same process:
// every operation's request record as the service reads it, and what it
// takes back from the reply.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "ipc_client.h"
#include "ipc_server.h"
#include "private_root.h"

namespace {

// The byte the scripted service writes at a record offset of every reply
// (never 0, so texts run to their end).
uint8_t pattern(size_t at) { return static_cast<uint8_t>((at * 7 + 3) % 255 + 1); }

// Answers every request with the pattern in its payload and a chosen
// status, and keeps the last request it received.
class ScriptedService {
 public:
  ScriptedService() {
    if (IpcCreate(&header_) != 0) header_ = nullptr;
    if (header_ != nullptr) thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedService() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (header_ != nullptr) IpcDestroy(header_);
  }
  bool ok() const { return header_ != nullptr; }
  void answer(uint32_t status) { status_ = status; }
  IpcRequestRecord last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  void serve() {
    IpcRequestRecord r;
    while (!stop_) {
      if (IpcReceiveRequest(header_, &r, sizeof r) != 0) {
        clk::sleepMilliseconds(1);
        continue;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = r;
      }
      if (r.code != REQ_CONNECT && r.code != REQ_DISCONNECT) {
        for (size_t at = 36; at < sizeof r; ++at) r.bytes()[at] = pattern(at);
        r.status = status_;
      } else {
        r.status = 0;
      }
      r.code |= kIpcReplyCodeBit;
      IpcSendReply(header_, &r, sizeof r);
    }
  }

  IpcSharedHeader* header_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<uint32_t> status_{0};
  std::mutex mutex_;
  IpcRequestRecord last_{};
};

// Bytes an operation must have put into its request.
struct Sent {
  size_t at;
  std::vector<uint8_t> bytes;
};
Sent u8(size_t at, uint8_t v) { return {at, {v}}; }
Sent u16(size_t at, uint16_t v) { return {at, {uint8_t(v), uint8_t(v >> 8)}}; }
Sent u32(size_t at, uint32_t v) { return {at, {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}}; }
Sent raw(size_t at, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return {at, std::vector<uint8_t>(b, b + n)};
}

// Where an operation must have put a reply field: record offset, size,
// and the argument it went to.
struct Taken {
  size_t at;
  size_t size;
  const void* where;
};

struct Case {
  const char* name;
  uint32_t code;
  std::function<uint32_t(uint32_t level)> call;
  std::vector<Sent> sent;
  std::vector<Taken> taken;
};

class IpcClientOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service.ok());
    ASSERT_EQ(IpcClientConnect(nullptr, nullptr), 0u);
    word = 0x1234;
    answer = 0;
    major = 5;
    minor = 9;
    relation = {stamp, 0, 0};
    std::memset(component, 0xc5, sizeof component);
    std::memcpy(component + 6, &stamp, 4);  // the stamp a walk presents
    for (size_t i = 0; i < sizeof create; ++i) reinterpret_cast<uint8_t*>(&create)[i] = uint8_t(i + 1);
    create.kind = 6;
    create.reserved104 = 0;
    job.job = 0x600;
    job.deviceCount = 2;
    job.devices[0] = 31;
    job.devices[1] = 32;
    ext.stamp = stamp;
    ext.memberCount = 2;
    ext.members[0] = 41;
    ext.members[1] = 42;
    entries[0] = {6, 51, {}};
    entries[1] = {4, 52, {}};
    for (size_t i = 0; i < sizeof settings; ++i) settings[i] = uint8_t(0x80 + i);
  }
  void TearDown() override { IpcClientDisconnect(); }

  std::vector<Case> cases();

  testsupport::PrivateRoot root;
  ScriptedService service;
  const uint32_t stamp = 0x5a5a0007;
  uint32_t word = 0x1234;        // cursor, key, sequence number in
  uint32_t answer = 0;           // a result word out
  uint8_t component[kComponentRecordSize];
  uint8_t buffer[kStatisticsAreaSize + kServerLogRecordSize] = {};
  IpcRelationReply relation{stamp, 0, 0};
  IpcJobDescription description{};
  IpcCreateArrayRequest create{};
  IpcSubmitJobRequest job{};
  IpcExtArrayRequest ext{};
  IpcProfilerEntry entries[kProfilerEntriesMax] = {};
  uint8_t settings[kCacheAreaSize];
  char dir[kStartDirectoryTextSize] = {};
  uint16_t major = 5, minor = 9;
};

std::vector<Case> IpcClientOperations::cases() {
  const uint32_t s = stamp;
  auto componentSent = [&](uint32_t w) { return std::vector<Sent>{u32(36, 635), u32(40, w), raw(44, component, 635)}; };
  return {
      {"next logical component", 1, [&](uint32_t l) { return IpcGetNextLogicalComponent(l, &word, component); },
       componentSent(0x1234), {{40, 4, &word}, {44, 635, component}}},
      {"next physical component", 2, [&](uint32_t l) { return IpcGetNextPhysicalComponent(l, &word, component); },
       componentSent(0x1234), {{40, 4, &word}, {44, 635, component}}},
      {"logical component", 6, [&](uint32_t l) { return IpcGetLogicalComponent(l, 77, component); },
       componentSent(77), {{44, 635, component}}},
      {"physical component", 7, [&](uint32_t l) { return IpcGetPhysicalComponent(l, 78, component); },
       componentSent(78), {{44, 635, component}}},
      {"next event", 8, [&](uint32_t l) { return IpcGetNextEvent(l, &word, buffer); },
       {u32(36, 0x1234)}, {{36, 4, &word}, {40, 256, buffer}}},
      {"last event", 9, [&](uint32_t l) { return IpcGetLastEvent(l, &word, buffer); },
       {}, {{36, 4, &word}, {40, 256, buffer}}},
      {"next logical connection", 12, [&](uint32_t l) { return IpcGetNextLogicalConnection(l, &word, &relation); },
       {u32(36, 0x1234), u32(40, s)}, {{36, 4, &word}, {40, 12, &relation}}},
      {"next physical connection", 13, [&](uint32_t l) { return IpcGetNextPhysicalConnection(l, &word, &relation); },
       {u32(36, 0x1234), u32(40, s)}, {{36, 4, &word}, {40, 12, &relation}}},
      {"logical connection", 14, [&](uint32_t l) { return IpcGetLogicalConnection(l, 5, &relation); },
       {u32(36, 5), u32(40, s)}, {{40, 12, &relation}}},
      {"physical connection", 15, [&](uint32_t l) { return IpcGetPhysicalConnection(l, 6, &relation); },
       {u32(36, 6), u32(40, s)}, {{40, 12, &relation}}},
      {"next physical-logical connection", 16,
       [&](uint32_t l) { return IpcGetNextPhysLogConnection(l, &word, &relation); },
       {u32(36, 0x1234), u32(40, s)}, {{36, 4, &word}, {40, 12, &relation}}},
      {"physical-logical connection", 17, [&](uint32_t l) { return IpcGetPhysLogConnection(l, 7, &relation); },
       {u32(36, 7), u32(40, s)}, {{40, 12, &relation}}},
      {"create array", 18, [&](uint32_t l) { return IpcCreateArray(l, create, &answer); },
       {u32(60, 6), raw(44, &create, 16), raw(64, create.settingsTail, 36), u32(100, create.stamp),
        u8(104, 0), u32(105, create.source), raw(109, create.members, 256), u16(365, create.memberCount)},
       {{38, 4, &answer}}},
      {"code 19", 19, [&](uint32_t l) { return IpcRequest19(l); }, {}, {}},
      {"change priority", 20, [&](uint32_t l) { return IpcChangePriority(l, 0x21, 8); },
       {u32(36, 0x21), u8(40, 8)}, {}},
      {"delete job", 21, [&](uint32_t l) { return IpcDeleteJob(l, 0x22); }, {u32(36, 0x22)}, {}},
      {"abort job", 22, [&](uint32_t l) { return IpcAbortJob(l, 0x23); }, {u32(36, 0x23)}, {}},
      {"get job", 23, [&](uint32_t l) { return IpcGetJob(l, 0x24, &description); },
       {u32(36, 0x24)}, {{40, sizeof description, &description}}},
      {"next job", 24, [&](uint32_t l) { return IpcGetNextJob(l, &word, &description); },
       {u32(36, 0x1234)}, {{36, 4, &word}, {40, sizeof description, &description}}},
      {"pause channel", 25, [&](uint32_t l) { return IpcPauseChannelIo(l, 0x25, 255, 1, 5, s); },
       {u32(36, 0x25), u8(40, 255), u8(41, 1), u8(42, 5), u32(43, s)}, {}},
      {"percent complete", 26, [&](uint32_t l) { return IpcPercentComplete(l, 0x26, &answer); },
       {u32(36, 0x26)}, {{40, 4, &answer}}},
      {"blink", 27, [&](uint32_t l) { return IpcBlinkDevices(l, 255, 0x27, 1, s); },
       {u8(36, 255), u32(37, 0x27), u8(43, 1), u32(44, s)}, {}},
      {"submit job", 28, [&](uint32_t l) { return IpcSubmitJob(l, job); },
       {u32(36, 0x600), u32(40, 2), u32(44, 31), u32(48, 32)}, {}},
      {"change alias: 32 characters and a 0", 29,
       [&](uint32_t l) { return IpcChangeAlias(l, 0x29, "a name of forty characters, cut at 32..", s); },
       {u32(36, 0x29), raw(40, "a name of forty characters, cut ", 32), u8(72, 0), u32(73, s)}, {}},
      {"delete array", 32, [&](uint32_t l) { return IpcDeleteArray(l, 0x32, s); }, {u32(36, 0x32), u32(40, s)}, {}},
      {"array change", 34, [&](uint32_t l) { return IpcArrayChange18(l, 0x34, s); }, {u32(36, 0x34), u32(40, s)}, {}},
      {"dedicated spare 11", 35, [&](uint32_t l) { return IpcDedicatedSpare11(l, 0x35, 0x350, s); },
       {u32(36, 0x35), u32(40, 0x350), u32(44, s)}, {}},
      {"dedicated spare 10", 36, [&](uint32_t l) { return IpcDedicatedSpare10(l, 0x36, 0x360, s); },
       {u32(36, 0x36), u32(40, 0x360), u32(44, s)}, {}},
      {"pool spare 13", 37, [&](uint32_t l) { return IpcPoolSpare13(l, 0x37, s); },
       {u32(36, 0x37), u32(40, 0), u32(44, s)}, {}},
      {"pool spare 12", 38, [&](uint32_t l) { return IpcPoolSpare12(l, 0x38, s); },
       {u32(36, 0x38), u32(40, 0), u32(44, s)}, {}},
      {"rescan", 39, [&](uint32_t l) { return IpcRescanAll(l); }, {}, {}},
      {"unit number", 40, [&](uint32_t l) { return IpcChangeArrayUnitNumber(l, 0x40, 3); },
       {u32(36, 0x40), u32(40, 3)}, {}},
      {"down drive", 41, [&](uint32_t l) { return IpcDownDrive(l, 0x41, s); }, {u32(36, 0x41), u32(40, s)}, {}},
      {"time stamp", 42, [&](uint32_t l) { return IpcGetTimeStamp(l, &answer); }, {}, {{36, 4, &answer}}},
      {"next log entry", 43, [&](uint32_t l) { return IpcGetNextServerLogEntry(l, 2, &word, buffer); },
       {u32(36, 2), u32(40, 0x1234)}, {{40, 4, &word}, {44, 421, buffer}}},
      {"log entry", 44, [&](uint32_t l) { return IpcGetServerLogEntry(l, 1, 9, buffer); },
       {u32(36, 1), u32(40, 9)}, {{44, 421, buffer}}},
      {"clear log", 45, [&](uint32_t l) { return IpcClearServerLog(l); }, {}, {}},
      {"log count", 46, [&](uint32_t l) { return IpcGetNumberOfRecordsInServerLog(l, &answer); },
       {}, {{36, 4, &answer}}},
      {"no action", 47, [&](uint32_t l) { return IpcNoAction47(l); }, {}, {}},
      {"check partition", 48, [&](uint32_t l) { return IpcCheckPartition(l, 0x48, 6, s, &answer); },
       {u32(36, 0x48), u32(40, 6), u32(48, s)}, {{44, 4, &answer}}},
      {"start directory", 49, [&](uint32_t l) { return IpcGetInstallationDirectory(l, dir, sizeof dir); },
       {}, {{36, 255, dir}}},
      {"cache info", 50, [&](uint32_t l) { return IpcGetCacheInfo(l, 0x50, 1, buffer); },
       {u32(36, 0x50), u32(40, 1)}, {{44, 64, buffer}}},
      {"set cache info", 51, [&](uint32_t l) { return IpcSetCacheInfo(l, 0x51, 2, settings); },
       {u32(36, 0x51), u32(40, 2), raw(44, settings, 64)}, {}},
      {"cache switch", 52, [&](uint32_t l) { return IpcEnableDisableCache(l, 0x52, 1, 1); },
       {u32(36, 0x52), u32(40, 1), u32(44, 1)}, {}},
      {"cache statistics", 53, [&](uint32_t l) { return IpcGetCacheStatistics(l, 0x53, 1, buffer); },
       {u32(36, 0x53), u32(40, 1)}, {{44, 256, buffer}}},
      {"profiler statistics", 54, [&](uint32_t l) { return IpcProfilerStatistics(l, s, entries); },
       {u32(36, s), u32(52, 6), u32(56, 51), u32(81, 4), u32(85, 52), u32(110, 0)},
       {{52, sizeof entries, entries}}},
      {"check version", 55, [&](uint32_t l) { return IpcCheckVersion(l, &major, &minor); },
       {u16(40, 5), u16(42, 9)}, {{40, 2, &major}, {42, 2, &minor}}},
      {"cache bias", 56, [&](uint32_t l) { return IpcSetCacheBias(l, 0x56, 7); }, {u32(40, 0x56), u32(44, 7)}, {}},
      {"extended array", 57, [&](uint32_t l) { return IpcAddExtArray(l, ext); },
       {u32(36, s), u8(40, 2), u32(44, 41), u32(48, 42)}, {}},
      {"init device", 58, [&](uint32_t l) { return IpcInitQbxDevice(l, 0x58, s); }, {u32(36, s), u32(40, 0x58)}, {}},
      {"enclosure command", 59, [&](uint32_t l) { return IpcEnclosureCommand(l, 0x59, 1, s); },
       {u32(36, s), u32(40, 0x59), u32(44, 1)}, {}},
      {"high availability", 60, [&](uint32_t l) { return IpcHaControl(l, 0x60, 3, s); },
       {u32(36, s), u32(40, 0x60), u32(44, 3)}, {}},
  };
}

TEST_F(IpcClientOperations, EachBuildsItsRecordAndTakesItsResults) {
  std::set<uint32_t> codes;
  uint32_t level = 3;
  for (const Case& c : cases()) {
    SetUp();
    codes.insert(c.code);
    const uint32_t sequence = IpcClientNextSequence();
    ASSERT_EQ(c.call(level), 0u) << c.name;
    const IpcRequestRecord r = service.last();
    EXPECT_EQ(r.accessLevel, level) << c.name;
    EXPECT_EQ(r.sequence, sequence) << c.name;
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_EQ(r.payloadSize, 1920u) << c.name;
    EXPECT_EQ(r.status, 1u) << c.name;
    for (const Sent& s : c.sent) {
      EXPECT_EQ(std::vector<uint8_t>(r.bytes() + s.at, r.bytes() + s.at + s.bytes.size()), s.bytes)
          << c.name << " at " << s.at;
    }
    for (const Taken& t : c.taken) {
      std::vector<uint8_t> expected(t.size);
      for (size_t i = 0; i < t.size; ++i) expected[i] = pattern(t.at + i);
      const uint8_t* got = static_cast<const uint8_t*>(t.where);
      EXPECT_EQ(std::vector<uint8_t>(got, got + t.size), expected) << c.name << " from " << t.at;
    }
    ++level;
  }
  // One operation for each of the 52 client request codes.
  std::set<uint32_t> expected = {1, 2, 6, 7, 8, 9, 32};
  for (uint32_t code = 12; code <= 29; ++code) expected.insert(code);
  for (uint32_t code = 34; code <= 60; ++code) expected.insert(code);
  EXPECT_EQ(codes, expected);
  for (uint32_t code : expected) EXPECT_TRUE(IpcIsClientOperation(code)) << code;
}

TEST_F(IpcClientOperations, AFailedReplyLeavesTheResults) {
  service.answer(0x40006);
  for (const Case& c : cases()) {
    if (c.code == REQ_CHECK_VERSION || c.taken.empty()) continue;
    SetUp();
    std::vector<std::vector<uint8_t>> before;
    for (const Taken& t : c.taken) {
      const uint8_t* p = static_cast<const uint8_t*>(t.where);
      before.emplace_back(p, p + t.size);
    }
    ASSERT_EQ(c.call(2), 0x40006u) << c.name;
    for (size_t i = 0; i < c.taken.size(); ++i) {
      const uint8_t* p = static_cast<const uint8_t*>(c.taken[i].where);
      EXPECT_EQ(std::vector<uint8_t>(p, p + c.taken[i].size), before[i]) << c.name;
    }
  }
  // The version pair comes back from a mismatch too, so it can be shown.
  service.answer(0xa000d);
  EXPECT_EQ(IpcCheckVersion(2, &major, &minor), 0xa000du);
  EXPECT_EQ(major, uint16_t(pattern(40) | pattern(41) << 8));
}

TEST_F(IpcClientOperations, WithoutAConnectionNothingIsSent) {
  ASSERT_EQ(IpcClientDisconnect(), 0u);
  const IpcRequestRecord before = service.last();
  for (const Case& c : cases()) EXPECT_EQ(c.call(3), kStatusTransport) << c.name;
  EXPECT_EQ(service.last().sequence, before.sequence);
}

}  // namespace
