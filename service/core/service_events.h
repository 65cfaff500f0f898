// The service event queue: numbers and stamps every service event, keeps
// the newest 99 in a ring, keeps the generation stamp in "torvn.evt",
// appends each event to the service log and signals the registered client
// processes. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "event_bus.h"
#include "service_event_record.h"

constexpr int kEventRingSlots = 99;
constexpr uint32_t kLastSequence = 0x7fffffff;
constexpr uint16_t kServiceVersionMajor = 5;
constexpr uint16_t kServiceVersionMinor = 0;

// Empties the ring, subscribes the controller-event translation to the bus
// for every class, restarts the numbering and reads directory + "torvn.evt".
void EventQueueStart(const std::string& directory);
// The same in the start directory, signalling the clients of the IPC server.
void EventQueueStart();
void EventQueueStop();

uint32_t PostServiceEvent(EVMSG* event, bool logOnly);
// Request 8: in, the last number the client has (0 for none); out, the one
// returned.
uint32_t NextServiceEvent(uint32_t* sequence, EVMSG* out);
// Request 9: the newest event.
uint32_t LastServiceEvent(uint32_t* sequence, EVMSG* out);
uint32_t TranslateControllerEvent(EventBusSubscriber* slot);

// Hooks set at start-up.
void EventQueueSetClientSignal(uint32_t (*signalClients)());
// The service start time every event carries (read at each post).
void EventQueueSetStartTimeSource(uint32_t (*startTime)());
// Look-ups of client handles by location, answered by the family back-ends;
// each answers 0 when there is no such object.
struct EventLocator {
  uint32_t (*objectAt)(uint8_t kind, uint8_t slot, uint8_t adapter, uint8_t channel, uint8_t target, uint8_t lun);
  uint32_t (*arrayHandle)(uint8_t slot, uint8_t adapter, uint8_t array);
  uint32_t (*adapterHandle)(uint8_t slot, uint8_t adapter);
};
void EventQueueSetLocator(const EventLocator& locator);
const EventLocator& EventQueueLocator();

// Continues numbering after the given sequence number.
void EventQueueSetSequence(uint32_t last);
uint32_t EventsHandedToClients();
