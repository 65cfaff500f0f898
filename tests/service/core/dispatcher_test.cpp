#include <gtest/gtest.h>

#include <cstring>

#include "dispatcher.h"
#include "os_services.h"

namespace {

IpcRequestRecord makeRecord(uint32_t code, uint32_t level) {
  IpcRequestRecord r;
  std::memset(&r, 0, sizeof r);
  r.code = code;
  r.accessLevel = level;
  r.payloadSize = kIpcPayloadSize;
  r.status = 1;
  r.sequence = 77;
  return r;
}

struct DispatchCase {
  uint32_t code;
  uint32_t level;
  uint32_t status;
  uint32_t replyCode;
};

// Codes, levels and the reply the dispatcher alone decides.
const DispatchCase kCases[] = {
    {0, 9, kStatusNotServed, 0},
    {64, 9, kStatusNotServed, 64},
    {0xffffffff, 9, kStatusNotServed, 0xffffffff},
    {3, 9, kStatusNotServed, 3},
    {19, 9, kStatusNotServed, 19},
    {30, 9, kStatusNotServed, 30},
    {33, 9, kStatusNotServed, 33},
    {61, 9, kStatusNotServed, 61},
    {62, 9, kStatusNotServed, 62},
    {REQ_CONNECT, 0, kStatusSuccess, 0x1000a},
    {REQ_DISCONNECT, 0, kStatusSuccess, 0x1000b},
    {REQ_CLEAR_SERVER_LOG, 2, kStatusLevelTooLow, 0x1002d},
    {REQ_CHECK_PARTITION, 1, kStatusLevelTooLow, 0x10030},
    {REQ_GET_NEXT_EVENT, 0, kStatusLevelTooLow, 0x10008},
    {REQ_GET_LAST_EVENT, 0, kStatusLevelTooLow, 9},
    {REQ_GET_NEXT_PHYSICAL_COMPONENT, 1, kStatusLevelTooLow, 0x10002},
    {REQ_GET_INSTALLATION_DIRECTORY, 2, kStatusSuccess, 0x10031},
    {REQ_GET_INSTALLATION_DIRECTORY_63, 2, kStatusSuccess, 0x1003f},
    {REQ_NO_ACTION_47, 2, kStatusLevelTooLow, 0x1002f},
    {REQ_HA_CONTROL, 2, kStatusLevelTooLow, 0x1003c},
    {REQ_GET_TIME_STAMP, 0, kStatusLevelTooLow, 0x1002a},
};

TEST(Dispatcher, CodesLevelsAndReplyCodesTable) {
  for (const DispatchCase& c : kCases) {
    IpcRequestRecord r = makeRecord(c.code, c.level);
    DispatchRequest(r);
    EXPECT_EQ(r.status, c.status) << "code " << c.code << " level " << c.level;
    EXPECT_EQ(r.code, c.replyCode) << "code " << c.code;
    EXPECT_EQ(r.sequence, 77u);
  }
}

TEST(Dispatcher, EveryTableCodeIsServedAndNothingElse) {
  int served = 0;
  for (uint32_t code = 0; code <= 70; ++code) {
    if (FindRequestRow(code) != nullptr) ++served;
  }
  EXPECT_EQ(served, 55);
  EXPECT_EQ(FindRequestRow(REQ_CONNECT)->level, kLevelAny);
  EXPECT_EQ(FindRequestRow(REQ_CLEAR_SERVER_LOG)->level, 2);
}

TEST(Dispatcher, InstallationDirectoryIsCopiedAtPayloadStart) {
  OsRecordStartDirectory();
  IpcRequestRecord r = makeRecord(REQ_GET_INSTALLATION_DIRECTORY, 1 + 1);
  std::memset(r.payload, 'x', sizeof r.payload);
  DispatchRequest(r);
  EXPECT_STREQ(reinterpret_cast<const char*>(r.payload), OsStartDirectory());
  EXPECT_EQ(r.payload[kStartDirectoryMax], 0);
}

struct VersionCase {
  uint16_t major;
  uint16_t minor;
  uint32_t status;
  uint16_t majorOut;
  uint16_t minorOut;
};

TEST(Dispatcher, VersionExchangeTable) {
  const VersionCase cases[] = {
      {5, 0, 0, 5, 0}, {5, 9, 0, 5, 0}, {5, 10, 0, 5, 0}, {6, 0, kStatusVersionMismatch, 5, 0},
      {3, 0, kStatusVersionMismatch, 5, 0}, {4, 7, 0x20001, 4, 7},  // major 4: payload left alone
  };
  for (const VersionCase& c : cases) {
    IpcRequestRecord r = makeRecord(REQ_CHECK_VERSION, 2);
    std::memcpy(r.bytes() + 40, &c.major, 2);
    std::memcpy(r.bytes() + 42, &c.minor, 2);
    DispatchRequest(r);
    EXPECT_EQ(r.status, c.status) << c.major << "." << c.minor;
    uint16_t major = 0, minor = 0;
    std::memcpy(&major, r.bytes() + 40, 2);
    std::memcpy(&minor, r.bytes() + 42, 2);
    EXPECT_EQ(major, c.majorOut);
    EXPECT_EQ(minor, c.minorOut);
  }
}

}  // namespace
