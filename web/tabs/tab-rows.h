// Pieces the object tabs share: the cell attributes of their tables, the
// labelled row of a two-column table, the number forms of their cells and
// the answers they write for yes and no.
#pragma once

#include <cstdint>

#include "tabs.h"

class KestChannel_C;
class KestController_C;
class KestDevice_C;
class KestFullContent_C;
class KestManagedObject_C;
class VStream_C;

namespace KestTabRows_NS {

// The texts of a true and a false answer.
constexpr unsigned kYes = 227;
constexpr unsigned kNo = 226;
// What ends a label cell's text.
constexpr char kLabelEnd[] = ":&nbsp;";

// The cell padding, cell spacing and border of a table, in px, written in
// that order into the open start tag.
VStream_C& Cells(VStream_C& s, unsigned padding, unsigned spacing, unsigned border);
// The same three in the order of the enclosure lists: border, cell spacing,
// cell padding.
VStream_C& ListCells(VStream_C& s, unsigned border, unsigned spacing, unsigned padding);

// A labelled row on a new line, written up to its value: the label cell
// with its text and ":&nbsp;", then the value cell and its nobr.
VStream_C& StartRow(VStream_C& s, unsigned long indent, unsigned label);
// The end of the value's nobr, its cell and the row.
VStream_C& EndRow(VStream_C& s);
// A whole row whose value is a text of the database.
void TextRow(VStream_C& s, unsigned long indent, unsigned label, unsigned text);

// Numbers below 10 with a leading '0' ("07"), others as they are.
VStream_C& TwoDigits(VStream_C& s, unsigned long value);
// A count in decimal with the stream's thousands separators.
VStream_C& Grouped(VStream_C& s, uint64_t value);
// "0x" and at least eight lower-case hexadecimal digits.
VStream_C& Hex8(VStream_C& s, uint64_t value);

// The status row of a drive or an array: its value is a nobr of the id
// prefix and the object id, which the status updates replace.
void StatusRow(VStream_C& s, KestFullContent_C& page, unsigned long indent, const char* idPrefix,
               KestDevice_C* device);

// A device's SCSI address: its target id and, after a spacer and the LUN's
// label, its LUN, both of two digits at least.
VStream_C& Address(VStream_C& s, const KestDevice_C* device);

// The object as the device it is, null for any other object.
KestDevice_C* PhysicalOf(KestManagedObject_C* object);
KestDevice_C* LogicalOf(KestManagedObject_C* object);
KestController_C* ControllerOf(KestManagedObject_C* object);
KestChannel_C* ChannelOf(KestManagedObject_C* object);

// A block of five hidden texts, each in a hidden div of its own, on lines
// one step deeper than the block.
void HiddenTexts(VStream_C& s, unsigned long& indent, unsigned long step, const unsigned (&texts)[5]);

}  // namespace KestTabRows_NS
