/*
 * Reads a small file whole into a string. The type and size checks are made on the opened
 * descriptor, not on the path, so the file that was checked is the one that gets read. Size is
 * tested twice, from fstat before reading and again as the bytes arrive, because a file can grow
 * in between. The read loop leaves the descriptor open; whoever opened it closes it.
 */
#include "regular_file.h"

#include "supply.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelkor::cli {

std::string readRegularFile(const std::string &path, const std::string &what, std::size_t most) {
    auto refuse = [&](const std::string &why) { return UsageError(what + " " + path + ": " + why); };
    // without waiting: a FIFO would block the open until a writer came
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        throw refuse(std::strerror(errno));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw refuse(std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw refuse(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file (a FIFO, a device or a socket)");
    }
    if (static_cast<unsigned long long>(st.st_size) > most) {
        ::close(fd);
        throw refuse("larger than " + std::to_string(most) + " bytes");
    }
    std::string text;
    const int error = readAll(fd, text, most);
    ::close(fd);
    if (error == EFBIG) {
        throw refuse("larger than " + std::to_string(most) + " bytes");
    }
    if (error != 0) {
        throw refuse(std::strerror(error));
    }
    return text;
}

int readAll(int fd, std::string &text, std::size_t most) {
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) {
            return 0;
        }
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        // Tested before the append, so text never grows past most; a file of exactly most bytes
        // passes.
        if (text.size() + static_cast<std::size_t>(n) > most) {
            return EFBIG;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

} // namespace pelkor::cli
