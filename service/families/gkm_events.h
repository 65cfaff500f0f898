// Controller events of the controller-API family. The family's 5-second
// poll takes each adapter's pending events from the API's next-event call
// (operation 33); each one updates the configuration records, starts or
// finishes scheduler tasks, publishes internal events of the family's
// catalog and, where the configuration changed, rediscovers the slot and
// publishes its objects again. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "internal_event.h"

// One event as the next-event call hands it over: {u32 event bit, u32
// reserved, 320-byte record}. Runs as one busy section of the service.
void GkmControllerEvent(uint8_t adapter, const uint8_t* buffer);

// The common tail of configuration changes: the slot rediscovered, its
// objects published, and a class-5 event (message 14).
void GkmRediscoverAndPublish();

// Task types of the utilities the controller runs, and the task type a
// container job of the API stands for (0 when none).
constexpr uint8_t kGkmTaskRebuild = 1;
constexpr uint8_t kGkmTaskZero = 3;
constexpr uint8_t kGkmTaskVerify = 6;
constexpr uint8_t kGkmTaskExpand = 13;
constexpr uint8_t kGkmTaskScrub = 16;
constexpr uint8_t kGkmTaskFormat = 17;
uint8_t GkmTaskTypeOfJob(uint32_t jobType);

// An event of the family: class, severity, detail code and message of
// "GKM.MSG", its parameters added in order, published once.
class GkmEvent {
 public:
  GkmEvent(uint16_t eventClass, uint8_t severity, uint16_t code, uint32_t message, uint8_t adapter);
  GkmEvent& text(const char* value);
  GkmEvent& number(uint32_t value);
  GkmEvent& character(char value);
  GkmEvent& location(uint8_t channel, uint8_t target, uint8_t lun);
  void publish();

  InternalEvent event{};
  InternalEventDetail detail{};
};

// The adapter's name for events ("" when the adapter is not known).
const char* GkmAdapterName(uint8_t adapter);

// A running task for a utility the controller started: its tag (that of
// the task already running for the array, when there is one), 0 when none
// could be made.
uint32_t GkmStartUtilityTask(uint8_t adapter, uint16_t arrayId, uint8_t type, uint8_t priority);
