/*
 * Runs the real Linux port on files below a private root, where calls answer with 0, a count or
 * descriptor, or a negated errno. The second test installs no port and sends adapter discovery
 * over an ordinary file that sits where an adapter node would be.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/linux_driver_port.h"
#include "private_root.h"
#include "qbx_adapter_open.h"
#include "qbx_msg_catalog.h"

namespace {

// The real port, on files below the private root.
TEST(LinuxPort, WorksBelowThePrivateRoot) {
  testsupport::PrivateRoot root;
  drvport::LinuxDriverPort port;
  root.writeFile("/proc/scsi/scsi", "Attached devices:\n");
  std::string content;
  // The result is the byte count: 17 characters and the newline.
  EXPECT_EQ(port.readFile("/proc/scsi/scsi", content), 18);
  EXPECT_EQ(content, "Attached devices:\n");
  EXPECT_EQ(port.readFile("/proc/scsi/none", content), -ENOENT);

  EXPECT_EQ(port.writeFile("/proc/scsi/scsi", "scsi add-single-device 0 0 0 0\n"), 31);
  ASSERT_EQ(::symlink(root.path("/etc/target").c_str(), root.path("/proc/scsi/link").c_str()), 0);
  EXPECT_EQ(port.writeFile("/proc/scsi/link", "x"), -ELOOP) << "a planted link is not written through";
  // The link dangles, so a write that followed it could have created the target.
  EXPECT_FALSE(root.exists("/etc/target"));

  EXPECT_EQ(port.makeNode("/dev/fifo", S_IFIFO | 0600, 0), 0);
  drvport::NodeStatus status;
  ASSERT_EQ(port.stat("/dev/fifo", status), 0);
  EXPECT_TRUE(S_ISFIFO(status.mode));
  std::vector<std::string> names;
  EXPECT_EQ(port.listDirectory("/dev", names), 1);
  EXPECT_EQ(names, (std::vector<std::string>{"fifo"}));
  EXPECT_EQ(port.listDirectory("/nowhere", names), -ENOENT);

  int fd = port.open("/proc/scsi/scsi", O_RDONLY);
  ASSERT_GE(fd, 0);
  uint32_t word = 0;
  // An ordinary file does not know the request, hence ENOTTY.
  EXPECT_EQ(port.ioctl(fd, 0x42008, &word, nullptr), -ENOTTY);
  EXPECT_EQ(port.close(fd), 0);
  EXPECT_EQ(port.close(fd), -EBADF);
}

TEST(LinuxPort, ANodeThatIsNoAdapterEndsDiscoveryWith479) {
  testsupport::PrivateRoot root;
  root.writeFile("/dev/mxe2", "");
  QbxMsgCatalogFree();
  QBX_STATUS (*ignore)(QBX_STATUS, QbxAdapterInfo*, void*) = [](QBX_STATUS, QbxAdapterInfo*, void*) -> QBX_STATUS {
    return 1;
  };
  EXPECT_EQ(QbxEnumerateAdaptersMb(nullptr, nullptr, nullptr, ignore), QBX_STS_UX_IOCTL_FAILED);
  char text[kQbxStatusTextBytes] = {0};
  QbxGetStatusText(QBX_STS_UX_IOCTL_FAILED, text);
  // Errno 25 is ENOTTY, the answer of an ordinary file to the ioctl that carries the FIB.
  EXPECT_NE(std::string(text).find("SENDFIB,  25="), std::string::npos) << text;
}

}  // namespace
