// Model of one array-controller adapter behind its driver: the answers to
// the driver requests and to the FIBs the host sends, its disks and
// containers, injected faults, and the queues of adapter-initiated FIBs of
// the channels the host opened.
#pragma once

#include <endian.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "adapter_info_record.h"
#include "fib_record.h"
#include "scenario.h"
#include "storage/ct_packet.h"

namespace sim {

// Adapter events the model raises for the host beside configuration
// changes: a container's state (raised as a new one comes), its identity
// (raised as it goes) and its spare or member list.
constexpr uint32_t kEventContainerState = 15;
constexpr uint32_t kEventContainerIdentity = 16;
constexpr uint32_t kEventSpareList = 11;
// Adapter events of a disk that is lost: the device (e1 its packed id),
// and a container whose members changed (e1 the number, e2 the sub-code).
constexpr uint32_t kEventDevice = 5;
constexpr uint32_t kEventContainer = 7;
constexpr uint32_t kContainerMembersChanged = 12;

// Packed device id of an address: (bus & 63) << 7 | (lun & 7) << 4 | (target & 15).
inline uint32_t simPackedId(uint32_t bus, uint32_t target, uint32_t lun) {
  return ((bus & 63) << 7) | ((lun & 7) << 4) | (target & 15);
}
// A little-endian word into a reply.
inline void simPutWord(uint8_t* at, uint32_t value) {
  uint32_t v = htole32(value);
  std::memcpy(at, &v, 4);
}
// A little-endian 16-bit value into a reply.
inline void simPutHalf(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
inline uint32_t simWord(const uint8_t* at) {
  uint32_t v;
  std::memcpy(&v, at, 4);
  return le32toh(v);
}

class SafteProcessor;
struct SimDisk;
// A comma list of bus:target:lun addresses, appended to out.
bool simAddressList(const std::string& text, std::vector<SimDisk>& out, std::string& error);

struct SimDisk {
  uint32_t bus = 0, target = 0, lun = 0;
  uint64_t sizeBytes = 0;
  std::string vendor, model, serial;
  std::string revision = "1.00";
  uint32_t signature = 0x21956;  // first word of the disk's partition-table header
  uint32_t sliceType = 6;        // slice information word 5
  uint32_t peripheral = 0;       // SCSI peripheral device type
  bool managed = true;           // a disk the controller manages
  bool smart = true;             // answers mode page 0x1C
  uint32_t mrie = 6;
  uint32_t smartStatus = 0;      // the SMART status word
  std::string inquiry;           // inquiry bytes 44-49 ("SAF-TE" of an enclosure processor)
  bool capacityFails = false;    // the capacity query is refused
  bool silent = false;           // answers every query but no read (its light still flashes)
  bool repeats = false;          // the next device after this disk is this disk again
  std::string enclosure;         // the enclosure processor at this address, by name
  SafteProcessor* processor = nullptr;  // that processor, once the machine is loaded
};

// A disk's slice, the space that holds partitions, starts at sector 128,
// behind the sectors the controller keeps its own table in, and ends where
// the disk ends.
constexpr uint32_t kSimSliceFirstSector = 128;
inline uint64_t simDiskSectors(const SimDisk& disk) { return disk.sizeBytes / 512; }
inline uint64_t simSliceSectors(const SimDisk& disk) {
  return simDiskSectors(disk) > kSimSliceFirstSector ? simDiskSectors(disk) - kSimSliceFirstSector : 0;
}

// One partition: on the adapter's configuration, on its disk's partition
// table, or on both. Container partitions of the scenario are built from
// the containers' members.
struct SimPartition {
  uint32_t bus = 0, target = 0, lun = 0;
  bool onDevice = true;          // false: a partition without disk space
  uint32_t start = kSimSliceFirstSector;
  uint32_t sectors = 0;
  uint32_t kind = 1;             // container kind: 1 volume, 2 mirror, 3 stripe, 4 RAID-5, 8 pass-through
  uint32_t container = 0;
  uint32_t secondaryKind = 0;
  uint32_t secondary = 0;
  uint32_t flags = 1;            // bit 0 configured, bit 7 kept apart
  bool inAdapter = true;
  bool onDisk = true;
  uint32_t age = 0;              // age of the entries; 0 the age when it was made
  uint32_t owner = 0;            // owner adapter id; 0 this adapter
  int64_t memberOf = -1;         // the container whose member it is; -1 its primary container
  int32_t entry = -1;            // the configuration entry word; -1: 1 for a container kind
  uint32_t related = 0;          // a further container naming the partition
  uint32_t memberOfContainer() const { return memberOf >= 0 ? static_cast<uint32_t>(memberOf) : container; }
};

// One entry of the table of expected disks.
struct SimPpiEntry {
  uint32_t first = 0, second = 0;
  uint32_t device = 0xFFFF;  // packed device id
  uint32_t group = 1;
  bool missing = true;
  uint32_t kind = 1;
};

// A disk set: the disks one node owns.
struct SimDiskSet {
  std::string name;
  uint64_t serial = 0;
  uint64_t creator = 0;  // 0: this adapter
  uint64_t owner = 0;    // 0: this adapter
  bool ownerless = false;  // owned by no node
  uint64_t stamp = 0;
  bool shared = true;
  bool attached = true;
  uint32_t attributes = 0;
  uint32_t generation = 1;
  std::vector<SimDisk> members;  // addresses only
};

struct SimContainer {
  uint32_t number = 0;
  std::string type;
  uint64_t sizeBytes = 0;
  std::string name;
  std::vector<SimDisk> members;  // addresses only
  uint32_t uniqueId = 0;         // 0: 0x1000 + number
  bool locked = false;           // open or mounted on the host
  bool deleted = false;          // the driver's disk was deleted
  bool unmapped = false;
  // The container information record (service/api/storage/container_record.h).
  uint32_t flags = 0;
  uint32_t subKind = 1;
  uint32_t extendedType = 0;
  uint32_t chunkBytes = 65536;
  uint32_t snapshotOf = 0;
  uint32_t snapshotFrom = 0;
  uint32_t missing = 0;          // members whose disk is gone
  uint32_t memberWord = 0;
  bool cached = true;            // listed among the containers with a cache
  bool pulled = false;           // lost a disk: the adapter no longer reports it
  uint32_t userFlags = 0;
};

// A hot spare: a disk and the container it is kept for (99 all of them).
struct SimSpare {
  uint32_t device = 0;  // packed device id
  uint32_t container = 99;
};

// A job the adapter runs; it moves on the simulation's clock.
struct SimJob {
  uint32_t id = 0;
  uint32_t description = 101;  // job description code
  uint32_t object = 0;         // container number or packed device id
  uint32_t status = 102;       // 102 running, 101 suspended, 99 or below: ended
  uint32_t total = 1000;       // work of the whole job
  uint32_t done = 0;
  uint32_t rate = 100;         // work done per second while running
  uint32_t step = 100;         // progress reported every this much work
  uint32_t reported = 0;       // work done at the last progress report
  int64_t lastMs = -1;         // clock reading of the last move
  uint64_t partialWork = 0;    // thousandths of a unit of work not done yet
  bool stoppable = true;       // false: a stop is accepted, but the job runs on
  bool announce = false;       // a progress AIF announces the job's start
};

// Non-volatile parameter slot.
struct SimNvSlot {
  uint32_t index = 255;  // 255: free
  uint32_t value = 0;
};

// A driver request that fails on purpose.
struct SimFault {
  uint32_t request = 0;     // driver request code
  int error = 5;            // errno the request fails with
  uint32_t fibCommand = 0;  // for SENDFIB: only this FIB command (0: any)
  int remaining = -1;       // failures left; -1 for ever
};

// The code of a disk-set fault ("ds=SUB status=N"): the sub-command
// answers the firmware status N.
constexpr uint32_t kDiskSetFaultCode = 0xD5000000;

// A container command whose answer is overridden: its CT status, or the
// length of its output (sent in continuation packets).
struct SimCtFault {
  uint32_t code = 0;             // the packet's code word (enclosure packets: command << 16 | sub-command)
  bool overrideStatus = false;
  uint32_t status = 0;
  bool overrideTotal = false;
  uint32_t total = 0;
  bool overrideVm = false;       // the packet itself is refused with this status word
  uint32_t vmStatus = 0;
  int remaining = -1;  // answers left; -1 for ever
};

// Everything the scenario's attributes of an adapter set.
struct AdapterSettings {
  qbx::QbxAdapterInfoReply info{};
  qbx::QbxSupplementReply supplement{};
  uint32_t adapterAccepts = 1;  // CheckRevision word 0: the host library is acceptable
  uint32_t firmwareVersion = 0x04010400;
  uint32_t firmwareBuild = 5698;
  uint32_t driverAccepts = 1;   // revision check word 0: the host library is acceptable
  uint32_t driverVersion = 0x04010400;
  uint32_t driverBuild = 5698;
  uint32_t pciBus = 1;
  uint32_t pciSlot = 3;
  bool supplementOffered = false;  // adds the supplement capability to what is reported
  bool paused = false;
  bool resumeNever = false;     // a release of the I/O pause is taken but never done
  int32_t scsiHost = 0;         // SCSI host number of the adapter's disks (-1: unknown)
  bool accessDenied = false;    // the device node refuses to open (EACCES)
  uint32_t scsiMethod = 1;      // answer of the SCSI method query
  uint32_t oemId = 1;
  uint32_t containerSlots = 64; // container numbers 0 .. slots - 1
  uint32_t hostContainers = 24; // numbers below it are exposed to the host
  uint32_t partitionCapacity = 256;  // partitions the adapter's table holds
  int64_t busCount = -1;        // the bus count the bus information answers; -1: `channels`
  uint32_t deviceInfoVersion = 2;  // 1: older firmware without controls 11 and 12
  uint32_t ppiAge = 1;
  uint32_t configAge = 1;       // the configuration age; every change moves it on
  uint32_t jobRate = 100;       // work per second of the jobs a request starts
  bool oldContainerInfo = false;  // answers only the older container information (CT 5)
  // Container options (CT 73), in bytes.
  uint32_t chunkMinimum = 16384, chunkStep = 16384, chunkMaximum = 1048576;
  uint32_t minimumContainer = 1048576;
  // NVRAM and battery (FIB 300).
  uint32_t nvramState = 0;
  uint32_t batteryKind = 1;
  uint32_t nvramFirst = 0, nvramSecond = 0;
  bool reconditionRefused = false;
  // Flash (array_adapter_flash.cpp): the controller's identification
  // values, the sizes of its kernel and BIOS images, the build word of the
  // kernel's flash directory (0: none) and the OEM id its directory names
  // (256: none).
  uint32_t flashIds[4] = {0x1D2A, 0x0100, 0x1D2A, 0x0200};
  uint32_t flashBytes = 0x440000;
  uint32_t biosBytes = 65536;
  uint32_t flashBuild = 4600;
  uint32_t flashOem = 256;
  // Disk sets (array_adapter_disksets.cpp): the buses on shared channels
  // and the cluster bus id of each bus (none given: the bus's own number).
  std::vector<uint32_t> sharedBuses;
  std::vector<uint32_t> busMap;
};

// What the host sent, kept for tests and for the "requests" command.
struct SimRequestRecord {
  uint32_t request = 0;
  qbx::QbxFibHeader header{};  // SENDFIB only
  uint32_t words[8] = {};      // SENDFIB only: the first payload words as sent
  int result = 0;
};

class ArrayAdapter {
 public:
  explicit ArrayAdapter(const std::string& name);

  // Applies a scenario object (its attributes and children).
  bool configure(const Node& node, std::string& error);
  bool configureChild(const Node& child, std::string& error);
  // Applies attributes given as key=value (scenario keys).
  bool setAttribute(const std::string& key, const std::string& value, std::string& error);

  const std::string& name() const { return name_; }
  std::string nodePath() const { return "/dev/" + name_; }
  bool accessDenied() const { return s_.accessDenied; }

  // One driver request; 0 or the negated errno.
  int request(uint32_t code, void* arg, void* data);

  bool addDisk(const SimDisk& disk, std::string& error);
  bool pullDisk(uint32_t bus, uint32_t target, uint32_t lun, std::string& error);
  // A disk fails: it stays on its bus but answers no read, and every
  // container with a member on it is reported with that member missing.
  bool failDisk(uint32_t bus, uint32_t target, uint32_t lun, std::string& error);
  const std::vector<SimDisk>& disks() const { return disks_; }
  // Binds the disks that name an enclosure processor to it (the machine's
  // processors by name): false with the error when one names none.
  template <typename Find>
  bool bindProcessors(Find find, std::string& error) {
    for (SimDisk& d : disks_)
      if (!d.enclosure.empty() && !carryProcessor(d, find(d.enclosure), error)) return false;
    return true;
  }
  // The disk becomes the processor: its type, inquiry text and identity.
  static bool carryProcessor(SimDisk& disk, SafteProcessor* processor, std::string& error);
  const std::vector<SimContainer>& containers() const { return containers_; }

  void addFault(const SimFault& fault) { faults_.push_back(fault); }
  void clearFaults() {
    faults_.clear();
    ctFaults_.clear();
    ageBumpIn_ = -1;
  }
  bool faultFromAttributes(const std::vector<Token>& tokens, std::string& error);

  // Queues an adapter-initiated FIB on every open channel; answers the
  // number of channels that received it.
  size_t raiseAif(const qbx::QbxFib& fib);
  size_t openChannels() const { return channels_.size(); }

  const std::deque<SimRequestRecord>& requests() const { return requests_; }
  void clearRequests() { requests_.clear(); }
  // Container commands of the request log with that code.
  std::vector<SimRequestRecord> containerCommands(uint32_t code) const;
  std::string describe() const;

  // Firmware side (array_adapter_firmware.cpp).
  bool addJob(const SimJob& job, std::string& error);
  bool jobFromTokens(const std::vector<Token>& tokens, size_t first, SimJob& job, std::string& error);
  bool finishJob(uint32_t id, std::string& error);
  const std::vector<SimJob>& jobs() const { return jobs_; }
  // Moves every running job to the clock's reading; raises progress AIFs.
  void advanceJobs();
  // Queues an adapter event (AIF command 1) with the given words.
  size_t raiseEvent(const std::vector<uint32_t>& words);
  bool addContainer(const SimContainer& container, std::string& error);
  bool removeContainer(uint32_t number, std::string& error);
  bool setContainer(uint32_t number, const std::vector<Token>& tokens, size_t first, std::string& error);
  // Reads of the adapter's disks, by packed device id; rescans asked for.
  uint32_t readsOf(uint32_t packedId) const;
  uint32_t rescans() const { return rescans_; }
  const std::vector<SimNvSlot>& nvSlots() const { return nvSlots_; }

  // Storage side (array_adapter_storage.cpp).
  static bool diskAttribute(SimDisk& disk, const std::string& key, const std::string& value, std::string& error);
  bool addPartition(const SimPartition& partition, std::string& error);
  bool partitionFromNode(const Node& node, SimPartition& p, std::string& error);
  bool ppiFromNode(const Node& node, std::string& error);
  bool diskSetFromNode(const Node& node, std::string& error);
  const std::vector<SimPartition>& partitions() const { return partitions_; }
  uint32_t configAge() const { return s_.configAge; }
  uint32_t nodeId() const { return s_.info.nodeId[0]; }
  uint32_t smartTests() const { return smartTests_; }
  uint32_t smartRequests() const { return smartRequests_; }
  void addCtFault(const SimCtFault& fault) { ctFaults_.push_back(fault); }
  // After this many further requests the configuration age moves on once.
  void bumpAgeAfter(int requests) { ageBumpIn_ = requests; }
  uint32_t reconditions() const { return reconditions_; }
  // Device side of the storage-device control (array_adapter_devices.cpp):
  // whether the disk's light flashes now, and how often it was asked to.
  bool identifying(uint32_t packedId) const;
  uint32_t identifyRequests() const { return identifyRequests_; }
  const std::vector<uint32_t>& deadMarks() const { return deadMarks_; }
  const std::vector<SimDiskSet>& diskSets() const { return diskSets_; }
  const std::vector<SimPpiEntry>& ppi() const { return ppi_; }
  const std::vector<SimSpare>& spares() const { return spares_; }
  bool spareFromNode(const Node& node, std::string& error);
  static bool diskSetAttribute(AdapterSettings& s, const std::string& key, const std::string& value, bool* known,
                               std::string& error);
  // The reasons of the notices the host sent, in order.
  const std::vector<uint32_t>& diskSetNotices() const { return notices_; }
  // The host name the host last told the adapter.
  const std::string& hostName() const { return hostName_; }

  // Flash side (array_adapter_flash.cpp): the images as the adapter holds
  // them, made on first use.
  static bool flashAttribute(AdapterSettings& s, const std::string& key, const std::string& value, bool* known,
                             std::string& error);
  const std::vector<uint8_t>& kernelImage();
  const std::vector<uint8_t>& biosImage();
  uint32_t flashRequests() const { return flashRequests_; }
  // The start requests of the transfers written, in order.
  const std::vector<uint32_t>& flashStarts() const { return flashStarts_; }

 private:
  int sendFib(qbx::QbxFib& fib, void* page);
  int containerCommand(qbx::QbxFib& fib);
  // The reply of a packet: its data in place, or in continuation packets
  // when longer than one packet (or forced); VM status 0.
  void replyPacket(qbx::QbxFib& fib, qbx::CtPacket& p, const std::vector<uint8_t>& out, bool forceLong,
                   bool mayContinue, uint32_t p0, uint32_t p1, uint32_t p2);
  int deviceControl(qbx::QbxFib& fib);
  // A flash request (device control 82 on the flash object): its control
  // status, 0 or 1.
  uint32_t flashRequest(uint8_t* data);
  void makeFlash();
  uint32_t storageDeviceControl(const SimDisk* disk, uint32_t packedId, uint8_t* data);
  // A disk-set sub-command (FIB 550); page is the side page of the list.
  int diskSetCommand(qbx::QbxFib& fib, void* page);
  uint32_t diskSetStep(uint32_t sub, uint8_t* data, void* page);
  SimDiskSet* diskSetByKey(const uint8_t* key);
  uint64_t ownNode() const;
  void diskSetRecord(const SimDiskSet& set, uint8_t* data) const;
  bool sharedBus(uint32_t bus) const;
  // A container command of the storage model: false when it is not one.
  bool storageCommand(uint32_t code, uint32_t& p0, uint32_t& p1, uint32_t& p2, const uint8_t* in,
                      uint32_t outputSize, std::vector<uint8_t>& out);
  bool ctFault(uint32_t code, SimCtFault& fault);
  // The container engine (array_adapter_containers.cpp).
  bool engineCommand(uint32_t code, uint32_t& p0, uint32_t& p1, uint32_t& p2, const uint8_t* in,
                     std::vector<uint8_t>& out);
  bool simpleContainerCommand(uint32_t code, uint32_t& p0, uint32_t& p1, uint32_t& p2, std::vector<uint8_t>& out);
  uint32_t kindOfContainer(const SimContainer& c) const;
  uint64_t containerBytes(const SimContainer& c) const;
  uint32_t startJob(uint32_t description, uint32_t object);
  // A partition on the disk after what it holds already (from sector 128).
  SimPartition partitionAfter(const SimDisk& disk, uint64_t sectors) const;
  // A container as a member of another: a partition without disk space.
  SimPartition levelPartition(const SimContainer& member, uint32_t parent) const;
  // A container the adapter reports (not one that lost a disk).
  SimContainer* reportedContainer(uint32_t number);
  void destroyContainer(uint32_t number);
  void configChanged();
  // The containers with a member on a disk, and the disk's partitions
  // taken off it (they stay in the configuration, without their disk).
  std::vector<uint32_t> containersOnDisk(uint32_t packedId) const;
  SimDisk* diskAt(uint32_t bus, uint32_t target, uint32_t lun, std::string& error);
  void takePartitionsOffDisk(uint32_t packedId);
  void buildContainerPartitions(const SimContainer& container);
  // A container without member partitions gets one without disk space.
  void ensureVirtualPartition(const SimContainer& container);
  std::vector<uint8_t> partitionRecord(const SimPartition& p, uint32_t index, uint32_t age) const;
  std::vector<uint8_t> adapterTable(uint32_t outputSize) const;
  std::vector<uint8_t> diskTable(uint32_t slice) const;
  uint32_t adapterPartitions() const;
  uint32_t diskPartitions(uint32_t slice) const;
  bool sliceOf(const SimPartition& p, uint32_t* slice) const;
  const SimDiskSet* diskSetOf(uint32_t packedId) const;
  bool deviceInformation(const SimDisk& disk, uint8_t* data, bool version2) const;
  void modeSense(const SimDisk& disk, uint8_t* data) const;
  std::vector<uint8_t> containerRecord(const SimContainer& c, uint32_t* kind) const;
  bool containerInformation(uint32_t code, uint32_t& p0, std::vector<uint8_t>& out) const;
  uint32_t adapterIndexOf(size_t partition) const;
  int nvramCommand(qbx::QbxFib& fib);
  int enclosureCommand(qbx::QbxFib& fib);
  std::vector<const SimDisk*> processors() const;
  void countRequest();
  int aifRequest(qbx::QbxFib& fib);
  int queryDisk(void* arg);
  int rawSrb(void* arg, void* data);
  int deleteDisk(void* arg);
  SimJob* findJob(uint32_t id);
  SimContainer* findContainer(uint32_t number);
  const SimDisk* diskOfId(uint32_t packedId, uint32_t* slice) const;
  void raiseJobProgress(const SimJob& job);
  uint32_t reportedCapabilities() const;
  int injectedFailure(uint32_t code, const void* arg);
  SimRequestRecord snapshot(uint32_t code, const void* arg) const;
  void record(SimRequestRecord request, int result);

  std::string name_;
  AdapterSettings s_;

  std::vector<SimDisk> disks_;
  std::vector<SimContainer> containers_;
  std::vector<SimFault> faults_;
  std::map<uint32_t, std::deque<qbx::QbxFib>> channels_;
  uint32_t nextChannel_ = 1;
  std::deque<SimRequestRecord> requests_;
  std::vector<SimJob> jobs_;
  std::vector<SimNvSlot> nvSlots_ = std::vector<SimNvSlot>(3);
  std::map<uint32_t, uint32_t> reads_;  // packed device id -> reads
  uint32_t rescans_ = 0;
  uint8_t optionBlock_[8] = {0x2, 0, 0, 0, 0, 0, 0, 0};  // the alarm is enabled
  uint32_t serial_[2] = {0x5A5A0001, 0};
  // A long container-command output being fetched in chunks.
  std::vector<uint8_t> transfer_;
  uint32_t transferId_ = 0;
  // Storage model.
  std::vector<SimPartition> partitions_;
  std::vector<SimPpiEntry> ppi_;
  std::vector<SimDiskSet> diskSets_;
  std::vector<SimSpare> spares_;
  std::vector<uint32_t> notices_;
  uint32_t failoverOption_ = 0;  // the automatic-rebuild setting (CT 168/169)
  std::string hostName_;
  std::vector<uint32_t> vacated_;  // numbers a container has moved away from or was destroyed at
  std::vector<SimCtFault> ctFaults_;
  uint32_t smartTests_ = 0;
  uint32_t smartRequests_ = 0;
  uint32_t reconditions_ = 0;
  std::vector<uint32_t> deadMarks_;  // partition indexes marked dead
  int ageBumpIn_ = -1;               // requests until the configuration age moves on by itself
  bool configuring_ = false;         // a scenario is being applied
  // Flash model.
  bool flashMade_ = false;
  std::vector<uint8_t> kernel_, bios_;
  std::vector<uint8_t> incoming_;  // the image of a transfer being written
  uint32_t incomingStart_ = 0;     // the start request of that transfer; 0 none
  uint32_t flashRequests_ = 0;
  std::vector<uint32_t> flashStarts_;
  std::map<uint32_t, int64_t> identifyUntil_;  // packed id -> clock reading the light stops at
  uint32_t identifyRequests_ = 0;
};

}  // namespace sim
