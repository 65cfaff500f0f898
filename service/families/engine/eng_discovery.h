// Discovery of one host-RAID family slot in four steps, each a direct call
// on a copy of the packet: the controller information (adapters and their
// channels), the configuration read (drives and spares), the arrays and
// their members, and the adapters' capabilities. Every step talks to the
// controller with MODE SENSE(10) vendor pages (eng_pages.h) and INQUIRY
// through CMD_SEND_TO_DRIVER.
#pragma once

#include <cstdint>

#include "config_records.h"
#include "family_command_packet.h"

uint32_t EngGetControllerInfo(FamilyCommandPacket* packet);          // code 24
uint32_t EngReadConfiguration(FamilyCommandPacket* packet);          // code 25
uint32_t EngDiscoverDevicesAndArrays(FamilyCommandPacket* packet);
void EngReadAdapterCapabilities(uint8_t slot);
void EngParseAdapterCapabilities(AdapterRecord* adapter, const uint8_t* page);
void EngAdapterHook(AdapterRecord* adapter, FamilyCommandPacket* packet);
// The adapter's default block as a reset leaves it.
void EngResetAdapterDefaults(AdapterRecord* adapter);

// The text a drive that does not answer its INQUIRY is shown with.
constexpr char kNotResponding[] = "                NOT RESPONDING      ";

// Page codes and lengths of the discovery requests.
constexpr uint8_t kPageConfiguration = 0;
constexpr uint8_t kPageUnits = 1;
constexpr uint8_t kPageCapabilities = 3;
constexpr uint16_t kPageRequestBytes = 2048;
