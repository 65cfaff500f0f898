// A simulated SAF-TE processor reached directly: an enclosure device's send
// function (SCSI) or pass-through function (the controller API's enclosure
// requests) that hands each request to the model, as a controller would.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "safte_library.h"
#include "safte_processor.h"
#include "scenario.h"
#include "storage/enclosure_records.h"

namespace saftetest {

// A processor from an "enclosure NAME ..." scenario text.
inline std::unique_ptr<sim::SafteProcessor> Processor(const std::string& text) {
  sim::Node root;
  std::string error;
  EXPECT_TRUE(sim::parseScenario(text, root, error)) << error;
  if (root.children.empty()) return nullptr;
  auto p = std::make_unique<sim::SafteProcessor>(root.children[0].name);
  EXPECT_TRUE(p->configure(root.children[0], error)) << error;
  return p;
}

// Two fans, two supplies, three slots (ids 0-2), a door, a speaker and two
// sensors at 30 degrees; warning at 50, critical at 60.
constexpr char kEnclosure[] =
    "enclosure encA vendor=ACME product=\"Bay 3\" revision=2.1\n"
    "  fan 0\n"
    "  fan 1\n"
    "  power-supply 0\n"
    "  power-supply 1\n"
    "  slot 0 id=0\n"
    "  slot 1 id=1\n"
    "  slot 2 id=2\n"
    "  temperature 0 degrees=30\n"
    "  temperature 1 degrees=30\n";

inline sim::SafteProcessor* modelOf(EnclosureDevice* d) { return static_cast<sim::SafteProcessor*>(d->context); }

// The processor is the device's context, so tests that own the device
// keep it there.
inline uint32_t SendToModel(EnclosureDevice* d, SafteScsiRequest* r) {
  return modelOf(d)->scsi(r->cdb, r->cdbLength, r->data, r->dataLength).good ? 0 : 1;
}

// As the array adapter carries it: an answer of the transfer kinds 0 and
// 16384 lands in the record's data area or in the caller's buffer.
inline uint32_t PassToModel(sim::SafteProcessor& p, EnclosureMgtRequest* r, void* buffer, uint32_t bytes) {
  std::vector<uint8_t> out;
  const bool in = (r->subCommand & kEnclosureTransferIn) != 0;
  const bool outward = (r->subCommand & kEnclosureTransferOut) != 0;
  const uint32_t vm = p.enclosureCommand(r->command, r->subCommand, r->param1, static_cast<uint8_t*>(buffer),
                                         outward ? bytes : 0, r->dataSize, out);
  if (vm != 0) return vm;
  if (in) std::memcpy(buffer, out.data(), std::min<size_t>(out.size(), bytes));
  else if (!outward) std::memcpy(r->data, out.data(), std::min<size_t>(out.size(), sizeof r->data));
  return 0;
}
inline uint32_t PassThroughToModel(EnclosureDevice* d, EnclosureMgtRequest* r, void* buffer, uint32_t bytes) {
  return PassToModel(*modelOf(d), r, buffer, bytes);
}

// A device bound to a processor through one of the two paths.
inline void Bind(EnclosureDevice& d, sim::SafteProcessor& p, bool api) {
  d.context = &p;
  d.send = api ? nullptr : SendToModel;
  d.passThrough = api ? PassThroughToModel : nullptr;
}

inline bool Change(sim::SafteProcessor& p, const std::string& words) {
  std::vector<sim::Token> tokens;
  std::string error;
  if (!sim::tokenizeLine(words, tokens, error)) return false;
  std::string reply;
  const bool ok = p.change(tokens, reply);
  EXPECT_TRUE(ok) << words << ": " << reply;
  return ok;
}

}  // namespace saftetest
