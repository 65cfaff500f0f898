// The message catalogs torvn needs in its start directory: the service's
// own and one per controller family of the family table.
#pragma once

#include <string>

namespace testsupport {

// Copies every catalog into a directory ("/" is added when missing).
void copyServiceCatalogs(const std::string& dir);

}  // namespace testsupport
