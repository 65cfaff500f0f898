// Containers exposed to the host's SCSI layer: the lines written to the
// private root's "/proc/scsi/scsi", container usage, removal.
#include <gtest/gtest.h>

#include <string>

#include "event_fixture.h"
#include "os/qbux_ctrprep.h"
#include "qbx_msg_catalog.h"

namespace apitest {
namespace {

class ExposureTest : public AdapterTest {
 protected:
  // The file collects every line written during a test, so later expectations have to include the
  // earlier lines.
  std::string captured() const { return root_.readFile("/proc/scsi/scsi"); }

  // Turns a failure raised inside call into its status and a normal return into OK. It is for
  // functions that hand back something other than a status, or nothing, and so can't report a
  // failure by their result.
  template <class Call>
  QBX_STATUS thrown(Call&& call) {
    return QbxCatchStatus([&]() -> QBX_STATUS {
      call();
      return QBX_STS_OK;
    });
  }
};

// The four numbers are host, channel, id and LUN. The host 2 comes from the machine description
// and the id is the container number.
TEST_F(ExposureTest, ExposeAndRemoveWriteTheMidLayerCommands) {
  EXPECT_EQ(qbos_ExposeCtrToOs(context_, 3, 0), QBX_STS_OK);
  EXPECT_EQ(captured(), "scsi add-single-device 2 0 3 0\n");
  EXPECT_EQ(qbos_UnExposeCtrToOs(context_, 3), QBX_STS_OK);
  EXPECT_EQ(captured(), "scsi add-single-device 2 0 3 0\nscsi remove-single-device 2 0 3 0\n");
  EXPECT_EQ(qbux_ExposeCtrToOs(handle_, 0), QBX_STS_OK);
  EXPECT_EQ(qbux_ExposeCtrToOs(0x7777, 0), QBX_STS_INVALID_HANDLE);
  // Only the last line is compared, since the file still holds the earlier ones.
  EXPECT_EQ(captured().substr(captured().rfind("scsi")), "scsi add-single-device 2 0 0 0\n");
}

// Calls for containers 24 and 25 answer OK although they do nothing, so the status alone doesn't
// tell whether a line was written. That the file doesn't exist shows it.
TEST_F(ExposureTest, ContainersBeyondTheLimitWriteNothing) {
  EXPECT_EQ(qbos_ExposeCtrToOs(context_, 24, 0), QBX_STS_OK);
  EXPECT_EQ(qbos_UnExposeCtrToOs(context_, 24), QBX_STS_OK);
  EXPECT_EQ(qbos_ExposeCtrToOs(context_, 25, 0), QBX_STS_OK);
  EXPECT_FALSE(root_.exists("/proc/scsi/scsi"));
  // The buffer starts with text in it to show that a container beyond the limit gets an empty name
  // and not an untouched buffer. Container 3 maps to the fourth letter, sdd.
  char name[32] = "x";
  qbos_GetCtrOsDeviceName(handle_, 0, name, 24);
  EXPECT_STREQ(name, "");
  qbos_GetCtrOsDeviceName(handle_, 0, name, 3);
  EXPECT_STREQ(name, "/dev/sdd");
}

TEST_F(ExposureTest, AnUnknownHostNumberIsWrittenAs99) {
  command("set mxe0 scsi-host=-1");
  qbos_ExposeCtrToOs(context_, 3, 1);
  EXPECT_EQ(captured(), "scsi add-single-device 99 0 3 0\n");
}

// The flags stay set from case to case, so the order of the table matters. The second case sets
// only locked and deleted, and open wins over deleted; in the third, deleted wins over unmapped.
// The fourth relies on locked still being no from the third.
TEST_F(ExposureTest, ContainerUsage) {
  struct Case {
    uint32_t number;
    const char* state;
    uint32_t usage;
  } cases[] = {
      {3, "locked=no deleted=no unmapped=no", QBX_CU_UX_VALID},
      {3, "locked=yes deleted=yes", QBX_CU_UX_OPEN},
      {3, "locked=no deleted=yes unmapped=yes", QBX_CU_UX_DELETED},
      {3, "deleted=no unmapped=yes", QBX_CU_UX_UNMAPPED},
      {5, nullptr, QBX_CU_UX_UNKNOWN},
      {24, nullptr, QBX_CU_NONE},
  };
  for (const Case& c : cases) {
    // Containers 5 and 24 have no state to set: the first is not on the adapter and the second
    // lies beyond the limit.
    if (c.state != nullptr) command("set-container mxe0 " + std::to_string(c.number) + " " + c.state);
    EXPECT_EQ(qbos_CtrGetUsage(context_, c.number), c.usage) << c.number << " " << (c.state ? c.state : "");
  }
}

TEST_F(ExposureTest, RemovingAnOpenContainerNeedsForce) {
  command("set-container mxe0 3 locked=yes");
  EXPECT_EQ(thrown([&] { qbos_PrepareCtrForRemoval(context_, 3, 1, 0); }), QBX_STS_UX_DISK_OPEN);
  // The last argument is the force flag. The token it returns has to be passed on to the
  // completion call, which deletes the disk and writes the remove line.
  QbxRemovalToken token = qbos_PrepareCtrForRemoval(context_, 3, 1, 1);
  ASSERT_TRUE(token.present);
  EXPECT_EQ(thrown([&] { qbos_CtrRemovalComplete(context_, 3, 0, token); }), QBX_STS_OK);
  EXPECT_EQ(captured(), "scsi remove-single-device 2 0 3 0\n");
  // Open hides deleted in the usage answer, so the container has to be unlocked before the
  // deletion can be seen.
  command("set-container mxe0 3 locked=no");
  EXPECT_EQ(qbos_CtrGetUsage(context_, 3), QBX_CU_UX_DELETED) << "the driver deleted its disk";
}

TEST_F(ExposureTest, DriverFailuresBecome479WithTheRequestNamed) {
  // The token is built by hand for container 9, which the adapter doesn't have, so the delete
  // request itself fails.
  QbxRemovalToken token{true, 9, 0};
  EXPECT_EQ(thrown([&] { qbos_CtrRemovalComplete(context_, 9, 0, token); }), QBX_STS_UX_IOCTL_FAILED);
  char text[kQbxStatusTextBytes] = {0};
  QbxGetStatusText(QBX_STS_UX_IOCTL_FAILED, text);
  EXPECT_NE(std::string(text).find("DELETE_DISK"), std::string::npos) << text;
  // With count=1 the failure is used up by the one usage query that follows.
  command("fail mxe0 request=QUERY_DISK errno=5 count=1");
  EXPECT_EQ(thrown([&] { qbos_CtrGetUsage(context_, 3); }), QBX_STS_UX_IOCTL_FAILED);
  EXPECT_FALSE(root_.exists("/proc/scsi/scsi"));
}

// The first three cases are refused as bad parameters: a 17-byte command where 16 is the most,
// sense wanted without a buffer, and a data direction without data. A missing disk is no error of
// the call; it answers OK and shows up in the request status and the sense data.
TEST_F(ExposureTest, RawScsiRequests) {
  DeviceAddress disk{0, 0, 1, 0, 0, adapterId()}, missing{0, 1, 9, 0, 0, adapterId()};
  uint8_t cdb[16] = {0x28};
  uint8_t data[512] = {};
  uint8_t sense[32] = {};
  uint32_t moved = 0, senseCount = 0, request = 9;
  struct Case {
    const DeviceAddress* address;
    uint32_t cdbLength, direction;
    void* data;
    bool wantSense;
    uint8_t* senseBuffer;
    QBX_STATUS status;
  } cases[] = {
      {&disk, 17, 0, nullptr, false, nullptr, QBX_STS_BAD_PARAMETER},
      {&disk, 10, 0, nullptr, true, nullptr, QBX_STS_BAD_PARAMETER},
      {&disk, 10, 1, nullptr, false, nullptr, QBX_STS_BAD_PARAMETER},
      {&disk, 10, 1, data, true, sense, QBX_STS_OK},
      {&missing, 6, 0, nullptr, true, sense, QBX_STS_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qbos_SendScsiCommand(context_, c.address, c.cdbLength, cdb, &moved, c.data, sizeof data, c.direction,
                                   c.wantSense, &senseCount, c.senseBuffer, sizeof sense, &request),
              c.status);
  }
  // These values are left over from the last case, so the missing disk has to stay at the end of
  // the table.
  EXPECT_EQ(request, 2u) << "the missing disk";
  EXPECT_EQ(senseCount, 18u);
  EXPECT_EQ(sense[0], 0x70);
  qbos_SendScsiCommand(context_, &disk, 10, cdb, &moved, data, sizeof data, 1, false, nullptr, nullptr, 0, &request);
  EXPECT_EQ(moved, 512u);
  EXPECT_EQ(data[511], 0xA5);
  command("fail mxe0 request=QBXCTL_SEND_RAW_SRB errno=19 count=1");
  EXPECT_EQ(qbos_SendScsiCommand(context_, &disk, 6, cdb, &moved, nullptr, 0, 0, false, nullptr, nullptr, 0, &request),
            QBX_STS_UX_IOCTL_FAILED);
}

TEST_F(ExposureTest, SnapshotModesOtherThanTheSplitsAreRefused) {
  EXPECT_EQ(thrown([&] { qbux_snapshot(context_, 1, 0, 3, 4); }), QBX_STS_NOT_SUPPORTED);
  EXPECT_EQ(qbos_CtrIsSystemDevice(context_, 3), 0u);
  EXPECT_EQ(qbos_OpenPnpWindow(context_), 1u);
  // Starts at a nonzero value so that the zero written along with the -1 can be seen.
  uint64_t most = 9;
  EXPECT_EQ(qbos_GetMaxExtensionForFileSys(context_, 3, &most), -1);
  EXPECT_EQ(most, 0u);
}

}  // namespace
}  // namespace apitest
