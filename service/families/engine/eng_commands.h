// The command table shared by the engine-driven families: 70 entries indexed
// by command code. The families' own rows put their init, shutdown and
// driver entries over it; a code whose entry is empty answers status 2.
#pragma once

#include <cstdint>

#include "family_command_packet.h"
#include "family_table.h"

using EngineCommandTable = FamilyFunction[kFamilyCommandCount];

// The shared table (read-only); a family copies it and adds its own entries.
const FamilyFunction* EngSharedCommands();
void EngCopySharedCommands(EngineCommandTable& table);

// Code 68: checks a scheduler task (named by the packet's task reference)
// against the array it is bound to; a refused task gets state 0xff.
uint32_t EngValidateParameters(FamilyCommandPacket* packet);
// Handlers that answer status 2, and handlers that leave the status as the
// sender put it.
uint32_t EngNotSupported(FamilyCommandPacket* packet);
uint32_t EngEmptyHandler(FamilyCommandPacket* packet);
