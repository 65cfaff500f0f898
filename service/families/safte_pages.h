// Decoders of the pages a SAF-TE processor answers (layouts in
// safte_records.h). Every count and length is checked against the buffer
// it indexes before a byte is read.
#pragma once

#include <cstdint>

#include "safte_records.h"

// The status-page layout a configuration page describes: 0; 0xff040 when
// the page is longer than its buffer or its elements need a longer status
// page than the status buffer holds; 0xff001 when the page is too short or
// a count is beyond its element's limit.
uint32_t SafteDecodeConfiguration(const uint8_t* page, uint32_t length, SafteLayout* layout);

// A status page against its layout: 0; 0xff040 when it is longer than the
// status buffer; 0xff001 when its length is not the layout's or a fan,
// power-supply, door or speaker byte holds a value outside its list.
uint32_t SafteCheckStatusPage(const SafteLayout& layout, const uint8_t* page, uint32_t length);

// The notifications that turn the status page `before` into `after` (both
// checked against the layout), in page order. Each is handed to `emit`.
struct SafteChange {
  uint32_t code;
  uint32_t argument[3];
};
using SafteChangeFn = void (*)(const SafteChange& change, void* context);
void SafteCompareStatus(const SafteLayout& layout, const uint8_t* before, const uint8_t* after, SafteChangeFn emit,
                        void* context);

// Element readers of a checked status page.
uint8_t SafteFanStatus(const SafteLayout& layout, const uint8_t* page, uint32_t fan);
uint8_t SafteSupplyStatus(const SafteLayout& layout, const uint8_t* page, uint32_t supply);
uint8_t SafteSlotId(const SafteLayout& layout, const uint8_t* page, uint32_t slot);
uint8_t SafteSlotState(const SafteLayout& layout, const uint8_t* page, uint32_t slot);
uint8_t SafteSlotHostFlags(const SafteLayout& layout, const uint8_t* page, uint32_t slot);
bool SafteSensorWarning(const SafteLayout& layout, const uint8_t* page, uint32_t sensor);
bool SafteEnclosureTooHot(const SafteLayout& layout, const uint8_t* page);
// True when a fan or power supply has failed or a temperature is out of
// range.
bool SafteElementFault(const SafteLayout& layout, const uint8_t* page);
// The slot whose SCSI id is `id`, or -1.
int SafteSlotOfId(const SafteLayout& layout, const uint8_t* page, uint8_t id);
