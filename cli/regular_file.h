// Small files the program reads that the user names (a password file, a
// key): only a regular file is read. A FIFO, a device or a folder in its
// place is refused at once with the reason, never waited on.
#pragma once

#include <cstddef>
#include <string>

namespace pelkor::cli {

// The whole text of the file at path. Throws UsageError naming `what` (the
// option, e.g. "--password-file") and the path when it cannot be opened, is
// no regular file, or is larger than `most` bytes.
std::string readRegularFile(const std::string &path, const std::string &what, std::size_t most = 1 << 20);

// Reads fd to its end into text, retrying interrupted reads. Returns 0, the
// errno of a failed read, or EFBIG once more than `most` bytes came.
int readAll(int fd, std::string &text, std::size_t most);

} // namespace pelkor::cli
