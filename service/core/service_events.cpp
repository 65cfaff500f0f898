/*
 * Turns controller events from the bus into numbered service events and holds the newest for
 * clients to fetch. The bus callback translates an internal event and passes it on for posting,
 * which numbers and stamps it, saves the stamp, stores it in the ring, logs it and signals
 * clients. Clients then walk the ring by the last number they received. The queue state is
 * process-wide and unlocked, so calls must not overlap. Starting the queue comes before posting
 * because it sets the stamp file's path.
 */
#include "service_events.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "byte_fields.h"
#include "clock.h"
#include "object_manager.h"
#include "service_log.h"
#include "service_status.h"
#include "stored_file.h"

namespace {

constexpr uint32_t kEvtMagic = 0x5A5A;
constexpr size_t kEvtFileBytes = 20;
constexpr mode_t kEvtMode = 0600;

struct Queue {
  EVMSG ring[kEventRingSlots + 1];  // slots 1..99
  // Ring indices, not sequence numbers; 0 in both means an empty ring, which is why slot 0 holds
  // no event.
  uint32_t oldest = 0;
  uint32_t newest = 0;
  uint32_t sequence = 0;
  uint32_t handedOut = 0;
  uint32_t tag = 0;
  std::string evtPath;
};

Queue gQ;
uint32_t (*gSignal)() = nullptr;
uint32_t (*gStartTime)() = nullptr;

uint32_t noObject(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) { return 0; }
uint32_t noArray(uint8_t, uint8_t, uint8_t) { return 0; }
uint32_t noAdapter(uint8_t, uint8_t) { return 0; }
EventLocator gLocator{noObject, noArray, noAdapter};

// Finds the slot from the number alone: 99 gives 99, 100 gives 1. This matches the push order
// because ring and numbering both begin at 1 after a stop.
uint32_t slotOf(uint32_t sequence) {
  uint32_t k = sequence % kEventRingSlots;
  return k == 0 ? kEventRingSlots : k;
}
uint32_t nextIndex(uint32_t i) { return i >= kEventRingSlots ? 1 : i + 1; }

// Opens without O_CREAT, so a stamp file removed while the service runs is not made again here; a
// failure is silent and posting goes on.
void writeStampFile() {
  int fd = storedfile::open(gQ.evtPath, O_RDWR | O_NOFOLLOW);
  if (fd < 0) return;
  uint8_t buf[kEvtFileBytes] = {};
  bytes::putU32(buf, 4, kEvtMagic);
  bytes::putU32(buf, 8, ObjGenerationStamp());
  (void)!::pwrite(fd, buf, sizeof buf, 0);
  ::close(fd);
}

void createStampFile() {
  int fd = storedfile::open(gQ.evtPath, O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW, kEvtMode);
  if (fd >= 0) {
    ::fchmod(fd, kEvtMode);
    ::close(fd);
  }
  ObjSetGenerationStamp(0);
  writeStampFile();
}

void readStampFile() {
  if (storedfile::kindOf(gQ.evtPath) == storedfile::Kind::Missing) {
    createStampFile();
    return;
  }
  // Anything but a regular file counts as one that cannot be opened.
  int fd = storedfile::open(gQ.evtPath, O_RDWR | O_NOFOLLOW);
  if (fd < 0) return;  // keeps the stamp as it is
  uint8_t buf[kEvtFileBytes] = {};
  ssize_t got = ::read(fd, buf, sizeof buf);
  ::close(fd);
  // A short read or wrong magic makes the content unusable: the file is replaced and the stamp
  // restarts at 0.
  if (got == static_cast<ssize_t>(sizeof buf) && bytes::getU32(buf, 4) == kEvtMagic) {
    ObjSetGenerationStamp(bytes::getU32(buf, 8));
    return;
  }
  ::unlink(gQ.evtPath.c_str());
  createStampFile();
}

// Refuses when the ring is full: with oldest 1 and newest 99, the next index is 1 again.
bool pushOnce(const EVMSG& e) {
  uint32_t next = nextIndex(gQ.newest);
  if (gQ.oldest != 0 && next == gQ.oldest) return false;
  gQ.newest = next;
  gQ.ring[next] = e;
  if (gQ.oldest == 0) gQ.oldest = next;
  return true;
}

void dropOldest() {
  if (gQ.oldest == gQ.newest) {
    gQ.oldest = gQ.newest = 0;
  } else {
    gQ.oldest = nextIndex(gQ.oldest);
  }
}

void push(const EVMSG& e) {
  if (!pushOnce(e)) {
    dropOldest();
    pushOnce(e);
  }
}

uint32_t handOut(uint32_t slot, uint32_t* sequence, EVMSG* out) {
  *out = gQ.ring[slot];
  *sequence = out->sequence;
  ++gQ.handedOut;
  return svcstatus::kOk;
}

// Without a detail record the code and every handle stay 0; the event type decides which handles
// are looked up.
void translate(const InternalEvent& ie, const InternalEventDetail* d, EVMSG* e) {
  e->severity = ie.severity;
  e->eventType = ie.eventType;
  std::memcpy(reinterpret_cast<uint8_t*>(e) + kEventTailOffset,
              reinterpret_cast<const uint8_t*>(&ie) + kInternalEventTailOffset, kEventTailBytes);
  const uint16_t code = d != nullptr ? d->eventCode : 0;
  auto at = [&](uint8_t kind) {
    return d != nullptr ? gLocator.objectAt(kind, d->familySlot, d->adapter, d->channel, d->target, d->lun) : 0;
  };
  auto array = [&] { return d != nullptr ? gLocator.arrayHandle(d->familySlot, d->adapter, d->array) : 0; };
  auto subAndDetail = [&] {
    e->subKind = ie.subKind;
    e->detail = d != nullptr ? d->detailWord : 0;
  };
  switch (ie.eventType) {
    case 0:
      subAndDetail();
      if (code != 53) e->handle = array();
      break;
    case 1:
      subAndDetail();
      if (ie.subKind == 9 && d != nullptr) e->detail2 = d->detailWord2;
      if (code == 14 || code == 15) {
        e->handle = at(10);
        e->handle2 = at(4);
      } else {
        e->handle = array();
      }
      break;
    case 2:
      e->handle = at(7);
      e->handle2 = at(4);
      break;
    case 3:
      e->handle = array();
      break;
    case 4:
      e->subKind = 7;
      e->handle = at(10);
      e->handle2 = at(4);
      break;
    case 7:
      e->handle2 = at(4);
      break;
    case 8:
      subAndDetail();
      break;
    case 13:
      e->handle = at(11);  // the enclosure the event is about
      break;
    case 6:
      if ((code == 45 || code == 46) && d != nullptr) e->handle2 = gLocator.adapterHandle(d->familySlot, d->adapter);
      break;
    default:
      break;
  }
  e->eventCode = code;
}

}  // namespace

void EventQueueStart(const std::string& directory) {
  // A repeated start must first drop the earlier subscription, or each controller event would be
  // posted twice.
  EventQueueStop();
  EventBusSubscriber s;
  s.classFilter = kEventClassAll;
  s.tag = EvtNewTag();
  s.callback = TranslateControllerEvent;
  s.pass = 0;
  EventBusSubscribe(s);
  gQ.tag = s.tag;
  gQ.evtPath = directory + "torvn.evt";
  readStampFile();
}

void EventQueueStop() {
  if (gQ.tag != 0) EventBusUnsubscribe(gQ.tag);
  gQ.oldest = gQ.newest = gQ.sequence = gQ.handedOut = gQ.tag = 0;
  // Reading by number trusts the sequence stored in a slot, so old events left here could be taken
  // for new ones.
  std::memset(gQ.ring, 0, sizeof gQ.ring);
}

uint32_t PostServiceEvent(EVMSG* event, bool logOnly) {
  event->versionMajor = kServiceVersionMajor;
  event->versionMinor = kServiceVersionMinor;
  if (logOnly) {
    LogServiceEvent(*event);
    return svcstatus::kOk;
  }
  // Wraps to 1, not 0, because a client sends 0 to say it has no event yet.
  gQ.sequence = gQ.sequence >= kLastSequence ? 1 : gQ.sequence + 1;
  event->sequence = gQ.sequence;
  event->postedAt = static_cast<uint32_t>(clk::now());
  event->stamp = ObjGenerationStamp();
  writeStampFile();
  event->startTime = gStartTime != nullptr ? gStartTime() : 0;
  push(*event);
  LogServiceEvent(*event);
  // Signalled last, so a client that reacts at once finds the event already in the ring.
  return gSignal != nullptr ? gSignal() : svcstatus::kOk;
}

// With 150 events posted, the ring holds 52 to 150. A client at 10 finds 109 in its slot, has
// fallen behind and resumes at 52; a client at 150 finds 52 in the following slot, not 151, so
// nothing is newer.
uint32_t NextServiceEvent(uint32_t* sequence, EVMSG* out) {
  if (gQ.newest == 0) return svcstatus::kNoNewerEvent;
  const uint32_t n = *sequence;
  const uint32_t held = gQ.ring[slotOf(n)].sequence;
  if (n != 0 && held <= n) {
    if (held != n) return svcstatus::kNoNewerEvent;
    const uint32_t following = slotOf(n + 1);
    if (gQ.ring[following].sequence == n + 1) return handOut(following, sequence, out);
    return svcstatus::kNoNewerEvent;
  }
  return handOut(gQ.oldest, sequence, out);
}

uint32_t LastServiceEvent(uint32_t* sequence, EVMSG* out) {
  if (gQ.newest == 0) {
    *sequence = 0;
    return svcstatus::kNoEvent;
  }
  return handOut(gQ.newest, sequence, out);
}

uint32_t TranslateControllerEvent(EventBusSubscriber* slot) {
  if (slot->event.postFlag != 1) return svcstatus::kOk;
  const InternalEventDetail* d = slot->event.detailRef != 0 ? &slot->detail : nullptr;
  EVMSG e{};
  translate(slot->event, d, &e);
  if (slot->event.eventType == 7) {
    // Also taken when the event has no detail record, since the handle is then 0.
    if (e.handle2 == 0) return svcstatus::kOk;  // no such device: dropped
    const uint32_t words[4] = {7, 0, 0, 0};
    ObjSetUserWords(kObjKindPhysical, e.handle2, words);
  }
  return PostServiceEvent(&e, false);
}

void EventQueueSetClientSignal(uint32_t (*signalClients)()) { gSignal = signalClients; }
void EventQueueSetStartTimeSource(uint32_t (*startTime)()) { gStartTime = startTime; }
void EventQueueSetLocator(const EventLocator& locator) { gLocator = locator; }
const EventLocator& EventQueueLocator() { return gLocator; }
void EventQueueSetSequence(uint32_t last) { gQ.sequence = last; }
uint32_t EventsHandedToClients() { return gQ.handedOut; }
