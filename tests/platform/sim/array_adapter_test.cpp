/*
 * Loads scenario texts into a simulated machine and checks what its array adapters answer through
 * the calls a program makes on a device: open, ioctl, close and a directory listing. Failures come
 * back as negative errno values. Text commands to the machine inject faults, raise events and move
 * disks, and later requests or the machine's own lists show the effect. A FIB is request and
 * answer in one buffer, so it is prepared again before it carries another command. The machine's
 * lists are read under its lock, after the calls that change them.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "fib_record.h"
#include "os/driver_records.h"
#include "private_root.h"
#include "sim_port.h"

namespace sim {
namespace {

using qbx::QbxFib;

// Indented lines belong to the adapter above them. The two adapters are opposites: mxe0 has disks,
// a container and the supplement, while mxe3 has none of these and is paused. The gap between the
// names gives the open test a node, mxe1, that must not exist.
const char kTwoAdapters[] =
    "array-adapter mxe0 kind=2 sub-kind=3 supplement=yes type-name=\"Sim Quad\" pci-bus=4 pci-slot=9\n"
    "  driver-build=3000\n"
    "  disk 0:0:0 size=36G vendor=ACME\n"
    "  disk 0:1:0 size=18G\n"
    "  container 0 type=raid5 members=0:0:0,0:1:0 size=18G label=data\n"
    "array-adapter mxe3 paused=yes\n";

class SimAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(port.start(kTwoAdapters, false, error)) << error;
    fd = port.open("/dev/mxe0", O_RDWR);
    ASSERT_GE(fd, 0);
  }

  // A FIB as the host's driver path prepares it.
  static QbxFib driverFib(uint16_t command, uint16_t size) {
    QbxFib f;
    qbx::fibPrepare(f, qbx::kFibTransferStateDriver, command, size);
    // Set after fibPrepare, so that the preparation cannot replace it. The port refuses a FIB
    // whose sender size is 0, as the "sender size" case below shows.
    f.header.senderSize = htole16(qbx::kFibSenderSize);
    return f;
  }

  testsupport::PrivateRoot root;
  SimPort port;
  int fd = -1;
};

TEST_F(SimAdapter, OpensOnlyTheNodesOfItsAdapters) {
  EXPECT_EQ(port.open("/dev/mxe1", O_RDWR), -ENOENT);
  EXPECT_GE(port.open("/dev/mxe3", O_RDONLY), 0);
  std::vector<std::string> names;
  EXPECT_EQ(port.listDirectory("/dev", names), 2);
  // The comparison includes the order, which here is that of the scenario.
  EXPECT_EQ(names, (std::vector<std::string>{"mxe0", "mxe3"}));
  EXPECT_EQ(port.close(fd), 0);
  EXPECT_EQ(port.close(fd), -EBADF);
  // The FIB itself is valid, so -EBADF can only come from the closed descriptor.
  QbxFib f = driverFib(qbx::IsAdapterPaused, 4);
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &f, nullptr), -EBADF);
}

TEST_F(SimAdapter, AnswersTheFibsOfDiscoveryAndOpen) {
  QbxFib f = driverFib(qbx::CheckRevision, 12);
  qbx::fibSetWord(f, 0, 4);
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &f, nullptr), 0);
  EXPECT_EQ(qbx::fibWord(f, 0), 1u);
  EXPECT_EQ(qbx::fibWord(f, 2), 5698u);

  // The answer to the revision check has overwritten the payload, so the FIB is built anew.
  f = driverFib(qbx::RequestAdapterInfo, 4);
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &f, nullptr), 0);
  // These words repeat kind=2 and sub-kind=3 of the scenario.
  EXPECT_EQ(qbx::fibWord(f, 1), 2u);
  EXPECT_EQ(qbx::fibWord(f, 2), 3u);
  // The capability bit announces what the next request relies on: mxe0 has supplement=yes and
  // answers it, while mxe3 lacks the attribute and refuses the same request at the end of this
  // test.
  EXPECT_NE(qbx::fibWord(f, 20) & qbx::kCapSupplement, 0u);

  f = driverFib(qbx::RequestSupplementInfo, 4);
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &f, nullptr), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(f.payload + 32), "Sim Quad");

  qbx::QbxRevCheck rev{htole32(4), htole32(0x04010400), htole32(5698)};
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_MINIPORT_REV_CHECK, &rev, nullptr), 0);
  EXPECT_EQ(rev.word0, 1u);
  // The build given by driver-build=3000, although the request went in with 5698. The revision
  // check by FIB above answers 5698, so the two must not be mixed up.
  EXPECT_EQ(rev.build, 3000u);

  qbx::QbxPciLocation pci{};
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_PCI_LOCATION, &pci, nullptr), 0);
  EXPECT_EQ(pci.bus, 4u);
  EXPECT_EQ(pci.slot, 9u);

  int paused = port.open("/dev/mxe3", O_RDWR);
  f = driverFib(qbx::IsAdapterPaused, 4);
  ASSERT_EQ(port.ioctl(paused, qbx::QBXCTL_SENDFIB, &f, nullptr), 0);
  EXPECT_EQ(qbx::fibWord(f, 0), 1u);
  f = driverFib(qbx::RequestSupplementInfo, 4);
  EXPECT_EQ(port.ioctl(paused, qbx::QBXCTL_SENDFIB, &f, nullptr), -EINVAL) << "no supplement offered";
}

TEST_F(SimAdapter, RefusesFibsWhoseHeaderTheDriverWouldRefuse) {
  QbxFib good = driverFib(qbx::IsAdapterPaused, 4);
  struct Case {
    const char* what;
    void (*spoil)(QbxFib&);
  } cases[] = {
      {"transfer state", [](QbxFib& f) { f.header.transferState = htole32(33); }},
      {"structure type", [](QbxFib& f) { f.header.structType = 2; }},
      {"sender size", [](QbxFib& f) { f.header.senderSize = 0; }},
      {"size", [](QbxFib& f) { f.header.size = htole16(481); }},
  };
  // Each case starts from a fresh copy of the good FIB, so exactly one field is wrong and the
  // refusal can be put down to it.
  for (const auto& c : cases) {
    QbxFib f = good;
    c.spoil(f);
    EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &f, nullptr), -EINVAL) << c.what;
  }
  // The log is a reference into the machine, so the lock is held while it is read. Refused
  // requests are logged too. The last entry is that of the last case, so "size" with its 481 has
  // to stay at the end of the table.
  std::lock_guard<std::mutex> guard(port.machine().lock());
  const auto& log = port.machine().adapterByName("mxe0")->requests();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().result, -EINVAL);
  EXPECT_EQ(le16toh(log.back().header.size), 481);
}

TEST_F(SimAdapter, InjectedFaultsFailTheirRequestOnly) {
  std::string reply;
  // command=703 narrows the fault to one FIB command: IsAdapterPaused still passes, and
  // RequestAdapterInfo fails with errno 5, seen as -5. count=1 lets the second try through, with
  // the same buffer, so the injected failure must leave the request fit to send again.
  ASSERT_TRUE(port.machine().command("fail mxe0 request=SENDFIB errno=5 command=703 count=1", reply)) << reply;
  QbxFib paused = driverFib(qbx::IsAdapterPaused, 4);
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &paused, nullptr), 0);
  QbxFib info = driverFib(qbx::RequestAdapterInfo, 4);
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &info, nullptr), -5);
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_SENDFIB, &info, nullptr), 0) << "count=1 is used up";

  ASSERT_TRUE(port.machine().command("fail mxe0 request=QBXCTL_MINIPORT_REV_CHECK errno=22", reply));
  qbx::QbxRevCheck rev{};
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_MINIPORT_REV_CHECK, &rev, nullptr), -22);
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_MINIPORT_REV_CHECK, &rev, nullptr), -22) << "no count: for ever";
  // A fault without a count ends only with this command; two failures in a row did not use it up.
  ASSERT_TRUE(port.machine().command("clear-faults mxe0", reply));
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_MINIPORT_REV_CHECK, &rev, nullptr), 0);
}

TEST_F(SimAdapter, AdapterInitiatedFibsReachEveryOpenChannel) {
  uint32_t first = 0, second = 0;
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_OPEN_GET_ADAPTER_FIB, &first, nullptr), 0);
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_OPEN_GET_ADAPTER_FIB, &second, nullptr), 0);
  EXPECT_NE(first, second);

  QbxFib buffer;
  qbx::QbxGetNextAifRequest next{first, 0, 0};
  // An empty channel answers at once with -EAGAIN instead of waiting for an event.
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &next, &buffer), -EAGAIN);

  std::string reply;
  // The three numbers become the payload: three words of four bytes give the size 12, and 0x55
  // ends up in word 2. Both open channels get their own copy.
  ASSERT_TRUE(port.machine().command("raise-aif mxe0 1 3 0x55", reply)) << reply;
  EXPECT_EQ(reply, "queued on 2 channels\n");
  ASSERT_EQ(port.ioctl(fd, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &next, &buffer), 0);
  EXPECT_EQ(qbx::fibCommand(buffer), qbx::AifRequest);
  EXPECT_EQ(qbx::fibSize(buffer), 12);
  EXPECT_EQ(qbx::fibWord(buffer, 2), 0x55u);
  // Reading took the event off the first channel, so it is delivered there once.
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &next, &buffer), -EAGAIN);

  // The channel number itself travels in the pointer argument; it is not the address of a
  // variable.
  auto closeArg = reinterpret_cast<void*>(static_cast<uintptr_t>(second));
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_CLOSE_GET_ADAPTER_FIB, closeArg, nullptr), 0);
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_CLOSE_GET_ADAPTER_FIB, closeArg, nullptr), -EINVAL);
  next.channel = second;
  // A closed channel gives -EINVAL, unlike the -EAGAIN of an open one that is empty. The event
  // still queued on the second channel can no longer be read.
  EXPECT_EQ(port.ioctl(fd, qbx::QBXCTL_GET_NEXT_ADAPTER_FIB, &next, &buffer), -EINVAL);
}

TEST_F(SimAdapter, DisksComeAndGo) {
  std::string reply;
  EXPECT_TRUE(port.machine().command("pull-disk mxe0 0:1:0", reply)) << reply;
  EXPECT_FALSE(port.machine().command("pull-disk mxe0 0:1:0", reply));
  EXPECT_EQ(reply, "no disk at that address");
  // The quotes keep the blank inside the serial, so it arrives as "S 1" and not as two attributes.
  EXPECT_TRUE(port.machine().command("add-disk mxe0 1:4:0 size=9G serial=\"S 1\"", reply)) << reply;
  // The address is taken by the disk just added, while the next command fails earlier, because it
  // names an adapter that is not there.
  EXPECT_FALSE(port.machine().command("add-disk mxe0 1:4:0", reply));
  EXPECT_FALSE(port.machine().command("add-disk mxe9 1:4:0", reply));
  EXPECT_EQ(reply, "no adapter 'mxe9'");
  std::lock_guard<std::mutex> guard(port.machine().lock());
  const auto& disks = port.machine().adapterByName("mxe0")->disks();
  ASSERT_EQ(disks.size(), 2u);
  // G counts in powers of two: 9G is 9 * 2^30 = 9663676416 bytes. The pulled disk has left the
  // list, so the new one has index 1.
  EXPECT_EQ(disks[1].sizeBytes, 9ull << 30);
  EXPECT_EQ(disks[1].serial, "S 1");
}

TEST(SimScenario, RefusesWhatNoModelKnows) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"raid-box mxe0\n", "line 1: unknown object 'raid-box'"},
      {"array-adapter sda\n", "line 1: an array adapter is named by its device name, such as mxe0"},
      {"array-adapter mxe16\n", "line 1: an array adapter is named by its device name, such as mxe0"},
      {"array-adapter mxe0\narray-adapter mxe0\n", "line 2: adapter 'mxe0' is described twice"},
      {"array-adapter mxe0\n  colour=blue\n", "line 2: an array adapter has no attribute 'colour'"},
      {"array-adapter mxe0 kind=two\n", "line 1: 'two' is not a 32-bit number"},
      {"array-adapter mxe0 channels=300\n", "line 1: '300' is larger than 255"},
      {"array-adapter mxe0\n  disk 0:1\n", "line 2: '0:1' is not a bus:target:lun address"},
      {"array-adapter mxe0\n  disk 0:1:0\n  disk 0:1:0\n", "line 3: a disk is already at that address"},
      {"array-adapter mxe0\n  fan 1\n", "line 2: an array adapter holds no 'fan'"},
      {"array-adapter mxe0\n  fault request=BOGUS\n", "line 2: unknown driver request 'BOGUS'"},
      {"array-adapter mxe0\n  disk 0:1:0\n    disk 0:2:0\n", "line 3: 'disk' holds no objects"},
      {"array-adapter mxe0\n  partition 0:1:0 sectors=10\n", "line 2: a partition lies on a disk that is not there"},
      {"array-adapter mxe0\n  partition none kind=raid9\n",
       "line 2: 'raid9' is not a container kind (volume, mirror, stripe, raid5, snapshot, snapshot-source, morph, "
       "pass-through or 0-14)"},
      {"array-adapter mxe0\n  disk 0:1:0\n  partition 0:1:0 in=nowhere\n",
       "line 3: in is 'both', 'adapter' or 'disk'"},
      {"array-adapter mxe0\n  container 1 members=0:2:0\n", "line 2: container 1 names a member without a disk"},
      {"array-adapter mxe0\n  disk-set alpha\n", "line 2: a disk set has a serial= other than 0"},
      {"array-adapter mxe0\n  fault ct=90\n", "line 2: a container-command fault gives status=, total= or vm-status="},
      {"array-adapter mxe0\n  ppi 0:1:0 colour=red\n", "line 2: a ppi entry has no attribute 'colour'"},
      {"array-adapter mxe0 device-info=3\n", "line 1: device-info is 1 (older firmware) or 2"},
  };
  for (const auto& c : cases) {
    // A new machine for each row, as adapters left from the row before would count as described
    // twice.
    Machine m;
    std::string error;
    EXPECT_FALSE(m.load(c.text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(SimScenario, TheSampleScenariosLoad) {
  for (const char* name : {"two-adapters.scn", "jobs-and-events.scn"}) {
    std::ifstream in(std::string(SAMPLE_SCENARIOS) + "/" + name);
    // A scenario that cannot be opened stops the test here; otherwise an empty text would be
    // loaded in its place.
    ASSERT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    Machine m;
    std::string error;
    EXPECT_TRUE(m.load(text.str(), error)) << name << ": " << error;
  }
}

}  // namespace
}  // namespace sim
