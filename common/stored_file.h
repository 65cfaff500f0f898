// Opening the files a program keeps its state in. A FIFO, a directory or a
// device node put in place of such a file must neither block the program
// (a FIFO without a writer would hold an open for ever) nor be read or
// written as if it were the file, so every open goes through here.
#pragma once

#include <sys/types.h>

#include <string>

namespace storedfile {

// open(2) of a state file with O_CLOEXEC added. The open itself never
// waits; the descriptor returned is blocking again. A path that is not a
// regular file (with O_NOFOLLOW in flags: also a link) gives -1 with errno
// EINVAL; any other failure gives -1 with the open's errno.
int open(const std::string& path, int flags, mode_t mode = 0);

// What lies at a path, without following a link.
enum class Kind { Missing, Regular, Other };
Kind kindOf(const std::string& path);

}  // namespace storedfile
