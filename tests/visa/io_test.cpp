// The I/O layer through its C API against scripted peers on a real
// pseudo-terminal and a real TCP socket on 127.0.0.1.
#include "driver_settings.h"
#include "loopback_port.h"
#include "scripted_peer.h"
#include "visa.h"
#include "visa_ports.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <arpa/inet.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>
#include <vector>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using pelkor::test::PtyPeer;
using pelkor::test::TcpPeer;

namespace {

// Owns a resource manager session for the length of a test. Tests may leave their sessions open,
// because closing the manager closes them too. Declared after the peer, it is destroyed first, so
// the sessions end while the peer still exists.
struct Rm {
    ViSession rm = VI_NULL;
    Rm() { EXPECT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS); }
    ~Rm() { viClose(rm); }
    // Opens with a 100 ms open time-out and checks the status. It does not stop the test on a
    // mismatch, and after a failed open the caller gets VI_NULL.
    ViSession open(const std::string &name, ViStatus expected = VI_SUCCESS) const {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm, name.c_str(), VI_NULL, 100, &vi), expected) << name;
        return vi;
    }
};

// Some texts carry details of the latest failed open, so call this right after the viOpen it
// should explain.
std::string desc(ViStatus status) {
    char text[256];
    viStatusDesc(VI_NULL, status, text);
    return text;
}

// Sets an environment variable for one scope and then restores the earlier state, so that one
// test's setting does not leak into the next.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            // The old value is copied, because the pointer from getenv may become invalid when
            // setenv changes the variable.
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        // A variable that was unset before is removed again, not left behind as an empty string,
        // which getenv would report as set.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals passed
    // in these tests do.
    const char *name_;
    // Empty means that the variable did not exist before.
    std::optional<std::string> old_;
};

} // namespace

// ---- status texts ----------------------------------------------------------------

TEST(StatusDesc, EveryCodeOfTheLayerHasItsOwnText) {
    const ViStatus codes[] = {VI_SUCCESS,
                              VI_SUCCESS_TERM_CHAR,
                              VI_SUCCESS_MAX_CNT,
                              VI_WARN_NULL_OBJECT,
                              VI_WARN_NSUP_BUF,
                              VI_ERROR_SYSTEM_ERROR,
                              VI_ERROR_INV_OBJECT,
                              VI_ERROR_RSRC_NFOUND,
                              VI_ERROR_INV_RSRC_NAME,
                              VI_ERROR_INV_ACC_MODE,
                              VI_ERROR_TMO,
                              VI_ERROR_NSUP_ATTR,
                              VI_ERROR_NSUP_ATTR_STATE,
                              VI_ERROR_ATTR_READONLY,
                              VI_ERROR_ALLOC,
                              VI_ERROR_INV_MASK,
                              VI_ERROR_IO,
                              VI_ERROR_INV_FMT,
                              VI_ERROR_NSUP_FMT,
                              VI_ERROR_NLISTENERS,
                              VI_ERROR_NCIC,
                              VI_ERROR_RSRC_BUSY,
                              VI_ERROR_INV_PARAMETER,
                              VI_ERROR_LIBRARY_NFOUND,
                              VI_ERROR_INTF_NUM_NCONFIG,
                              VI_ERROR_CONN_LOST,
                              VI_ERROR_NPERMISSION,
                              VI_ERROR_FMT_MISMATCH,
                              VI_ERROR_ABORT,
                              VI_ERROR_FAIL_ID_QUERY,
                              VI_ERROR_PARAMETER2,
                              VI_WARN_NSUP_SELF_TEST};
    // insert reports false in its second member when the text is already in the set, which exposes
    // two codes sharing one description.
    std::set<std::string> seen;
    for (ViStatus code : codes) {
        char text[256];
        // The filler contains no zero byte, so the end of the string has to come from viStatusDesc
        // itself.
        std::memset(text, 0x55, sizeof text);
        EXPECT_EQ(viStatusDesc(VI_NULL, code, text), VI_SUCCESS) << std::hex << code;
        EXPECT_LT(std::strlen(text), 256u);
        EXPECT_TRUE(seen.insert(text).second) << "shared text: " << text;
    }
    char text[256];
    // An unknown code yields a warning, not an error, and the buffer is still filled with a text
    // that holds the code's hex digits.
    EXPECT_EQ(viStatusDesc(VI_NULL, VI_STATUS(0xBFFF0ABC), text), VI_WARN_UNKNOWN_STATUS);
    EXPECT_NE(std::string(text).find("BFFF0ABC"), std::string::npos);

    // The texts that tell the user what to do.
    EXPECT_NE(desc(VI_ERROR_NPERMISSION).find("dialout"), std::string::npos);
    EXPECT_NE(desc(VI_ERROR_LIBRARY_NFOUND).find("GPIB needs linux-gpib"), std::string::npos);
    EXPECT_NE(desc(VI_ERROR_RSRC_BUSY).find("another program"), std::string::npos);
    EXPECT_NE(desc(VI_ERROR_FMT_MISMATCH).find("did not match"), std::string::npos);
}

// ---- opening ---------------------------------------------------------------------

TEST(Open, BadNamesAndMissingResourcesFailWithTheirOwnStatus) {
    Rm rm;
    // Nothing listens on this port, so the connect is refused. The test expects the same status
    // for that as for a missing serial device.
    const std::string refused = "TCPIP::127.0.0.1::" + std::to_string(loopback::unusedPort()) + "::SOCKET";
    const struct {
        std::string name;
        ViStatus status;
    } cases[] = {
        {"GPIB0::31::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"USB0::0x1234::0x5678::SN::INSTR", VI_ERROR_INV_RSRC_NAME},
        {"TCPIP::127.0.0.1::SOCKET", VI_ERROR_INV_RSRC_NAME},
        {"ASRL/dev/pelkor-no-such-port::INSTR", VI_ERROR_RSRC_NFOUND},
        {"ASRL/dev/null::INSTR", VI_ERROR_RSRC_NFOUND}, // exists, but is no serial port
        {refused, VI_ERROR_RSRC_NFOUND},
    };
    for (const auto &c : cases) {
        // Starts with a value other than VI_NULL, so the check below proves that a failed viOpen
        // resets the output handle.
        ViSession vi = 123;
        EXPECT_EQ(viOpen(rm.rm, c.name.c_str(), VI_NULL, 100, &vi), c.status) << c.name;
        EXPECT_EQ(vi, VI_NULL) << c.name;
    }
    ViSession vi = VI_NULL;
    // These three calls name ASRL1 whether or not the computer has such a port: the expected
    // statuses are about the bad handle, access mode and output pointer, so the arguments must be
    // judged before the device is opened.
    EXPECT_EQ(viOpen(rm.rm + 7777, "ASRL1::INSTR", VI_NULL, 100, &vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viOpen(rm.rm, "ASRL1::INSTR", 2, 100, &vi), VI_ERROR_INV_ACC_MODE);
    EXPECT_EQ(viOpen(rm.rm, "ASRL1::INSTR", VI_NULL, 100, nullptr), VI_ERROR_INV_PARAMETER);
}

// Whether the terminal is still for exclusive use: an open fails as busy, or (for root, whom
// the flag does not stop) the flag reads as set.
namespace {
// For an ordinary user the failed open with EBUSY is the answer. Any other open error counts as
// "not exclusive", so a missing path also gives false.
bool exclusiveUse(const std::string &path) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal, and
    // O_NONBLOCK keeps the open from waiting for the line.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return errno == EBUSY;
    }
    int set = 0;
    ::ioctl(fd, TIOCGEXCL, &set);
    ::close(fd);
    return set != 0;
}
} // namespace

TEST(Open, PortHeldByAnotherProgramIsBusyUntilReleased) {
    PtyPeer peer;
    Rm rm;
    // The port goes through three states: held by the first session, refused to a second open, and
    // free again after viClose. The second open must not clear the exclusive flag on its way out,
    // or a third program could slip in.
    const ViSession first = rm.open(peer.resource());
    rm.open(peer.resource(), VI_ERROR_RSRC_BUSY);
    EXPECT_TRUE(exclusiveUse(peer.path())) << "the failed open left the holder's claim alone";
    viClose(first);
    const ViSession again = rm.open(peer.resource());
    viClose(again);

    // Another program's lock on the device file counts the same.
    const int other = ::open(peer.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // A flock belongs to the open file description, not to the process, so this lock conflicts
    // with viOpen just as one held by another program would.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    rm.open(peer.resource(), VI_ERROR_RSRC_BUSY);

    // Within its open time-out, viOpen waits for the other program to let go.
    std::thread release([other] {
        // Let go after 50 ms, far inside the 10000 ms that viOpen is given below, so the open has
        // to retry or wait to succeed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(other);
    });
    ViSession vi = VI_NULL;
    // An EXPECT, not an ASSERT: the function must go on to join(), since destroying a thread that
    // is still joinable terminates the program.
    EXPECT_EQ(viOpen(rm.rm, peer.resource().c_str(), VI_NULL, 10000, &vi), VI_SUCCESS);
    release.join();
}

TEST(Open, PortTheUserMayNotOpenSaysWhatToDo) {
    // The far end of a fresh pseudo-terminal belongs to root with mode 0620; an unprivileged
    // user may not open it. As root, the check runs in a child that drops to "nobody".
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    // Copied into a string because ptsname returns a static buffer.
    std::string path = ::ptsname(master);
    std::string file;
    // For an ordinary user grantpt hands the far end to that same user, who could then open it. A
    // file without any permission bits gives the refusal instead.
    if (::geteuid() != 0) {
        file = std::filesystem::temp_directory_path() / ("pelkor-noperm-" + std::to_string(::getpid()));
        std::ofstream(file).put('x');
        std::filesystem::permissions(file, std::filesystem::perms::none);
        path = file;
    }
    // The child reports through its exit code: 0 for the expected status, 1 for any other status,
    // 2 when root could not be given up.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes before the user, as the process may not change its group once it is no
        // longer root.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        // The child opens its own resource manager after dropping its rights, so the whole open
        // runs as the unprivileged user.
        ViSession rm = VI_NULL, vi = VI_NULL;
        viOpenDefaultRM(&rm);
        const ViStatus status = viOpen(rm, ("ASRL" + path + "::INSTR").c_str(), VI_NULL, 100, &vi);
        ::_exit(status == VI_ERROR_NPERMISSION ? 0 : 1);
    }
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    // WIFEXITED comes first, because the exit code has a meaning only if the child ended normally
    // and not by a signal.
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus;
    ::close(master);
    // The name is set only on the path without root; as root no file was created.
    if (!file.empty()) {
        std::filesystem::remove(file);
    }
}

TEST(Open, GpibWithoutLinuxGpibSaysWhatToInstall) {
    const struct {
        const char *library, *why;
    } cases[] = {
        {"/nonexistent/libgpib.so.0", "Loading failed: /nonexistent/libgpib.so.0: cannot open shared object file"},
        {"libm.so.6", "Loading failed: libm.so.6 lacks the linux-gpib calls"}, // a library, but not linux-gpib
    };
    for (const auto &c : cases) {
        // The variable has to be set before the open that loads the library. The first case fails
        // to load at all; the second loads, but lacks the functions, and must be refused as well.
        ScopedEnv env("PELKOR_GPIB_LIBRARY", c.library);
        Rm rm;
        rm.open("GPIB0::5::INSTR", VI_ERROR_LIBRARY_NFOUND);
        // Read after the failed open, because the reason comes from that open and differs between
        // the two cases.
        const std::string text = desc(VI_ERROR_LIBRARY_NFOUND);
        EXPECT_NE(text.find("GPIB needs linux-gpib installed"), std::string::npos) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
    }
}

// ---- sessions and attributes -------------------------------------------------------

TEST(Sessions, SerialDefaultsAndAttributesWriteOnlyTheirOwnSize) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());

    // Reads an attribute into a patterned 16-byte area and checks that the bytes after its
    // declared size still hold 0xAA. With size 2, bytes 2 to 15 must be untouched. The low bytes
    // are then widened to 32 bits, which suits a little-endian machine. Strings do not fit here,
    // so the resource name is read separately below.
    const auto get = [vi](ViAttr attr, std::size_t size) -> std::uint32_t {
        unsigned char bytes[16];
        std::memset(bytes, 0xAA, sizeof bytes);
        EXPECT_EQ(viGetAttribute(vi, attr, bytes), VI_SUCCESS) << std::hex << attr;
        for (std::size_t i = size; i < sizeof bytes; ++i) {
            EXPECT_EQ(bytes[i], 0xAA) << "attribute " << std::hex << attr << " wrote past its size";
        }
        std::uint32_t value = 0;
        std::memcpy(&value, bytes, size);
        return value;
    };
    // The expected values are the state of a session before anything is set. END_IN is TERMCHAR
    // although TERMCHAR_EN is off, so a serial read ends at the line feed by default. The write
    // mode keeps formatted output back until the buffer is full or flushed.
    EXPECT_EQ(get(VI_ATTR_INTF_TYPE, 2), VI_INTF_ASRL);
    EXPECT_EQ(get(VI_ATTR_TMO_VALUE, 4), 2000u);
    EXPECT_EQ(get(VI_ATTR_TERMCHAR, 1), 0x0Au);
    EXPECT_EQ(get(VI_ATTR_TERMCHAR_EN, 2), VI_FALSE);
    EXPECT_EQ(get(VI_ATTR_SEND_END_EN, 2), VI_TRUE);
    EXPECT_EQ(get(VI_ATTR_ASRL_BAUD, 4), 9600u);
    EXPECT_EQ(get(VI_ATTR_ASRL_DATA_BITS, 2), 8u);
    EXPECT_EQ(get(VI_ATTR_ASRL_PARITY, 2), VI_ASRL_PAR_NONE);
    EXPECT_EQ(get(VI_ATTR_ASRL_STOP_BITS, 2), VI_ASRL_STOP_ONE);
    EXPECT_EQ(get(VI_ATTR_ASRL_FLOW_CNTRL, 2), VI_ASRL_FLOW_NONE);
    EXPECT_EQ(get(VI_ATTR_ASRL_END_IN, 2), VI_ASRL_END_TERMCHAR);
    EXPECT_EQ(get(VI_ATTR_ASRL_END_OUT, 2), VI_ASRL_END_NONE);
    EXPECT_EQ(get(VI_ATTR_WR_BUF_OPER_MODE, 2), VI_FLUSH_WHEN_FULL);
    EXPECT_EQ(get(VI_ATTR_RD_BUF_OPER_MODE, 2), VI_FLUSH_DISABLE);

    char name[256];
    ASSERT_EQ(viGetAttribute(vi, VI_ATTR_RSRC_NAME, name), VI_SUCCESS);
    EXPECT_EQ(std::string(name), peer.resource());

    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 115200), VI_SUCCESS);
    // Read back to show that the new rate is what the session reports, not just that the call was
    // accepted.
    EXPECT_EQ(get(VI_ATTR_ASRL_BAUD, 4), 115200u);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_TWO), VI_SUCCESS);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_RTS_CTS), VI_SUCCESS);
}

TEST(Sessions, RefusedAttributeSettings) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    // The three statuses tell the reasons apart: NSUP_ATTR_STATE for a known attribute with a
    // value the layer does not take, ATTR_READONLY for one that cannot be set, and NSUP_ATTR for
    // one that this serial session does not have. TERMCHAR 256 is the first value that does not
    // fit into a byte.
    const struct {
        ViAttr attr;
        ViAttrState value;
        ViStatus status;
    } cases[] = {
        {VI_ATTR_ASRL_BAUD, 12345, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_DATA_BITS, 9, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_PARITY, 7, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_STOP_BITS, VI_ASRL_STOP_ONE5, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_FLOW_CNTRL, VI_ASRL_FLOW_DTR_DSR, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_END_IN, VI_ASRL_END_BREAK, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR, 256, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR_EN, 2, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_DISABLE, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL, VI_ERROR_NSUP_ATTR_STATE},
        {VI_ATTR_INTF_TYPE, VI_INTF_GPIB, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_RSRC_NAME, 0, VI_ERROR_ATTR_READONLY},
        {VI_ATTR_GPIB_PRIMARY_ADDR, 5, VI_ERROR_NSUP_ATTR},
        {VI_ATTR_TCPIP_NODELAY, VI_TRUE, VI_ERROR_NSUP_ATTR},
        {0x3FFF0FFFu, 1, VI_ERROR_NSUP_ATTR},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(viSetAttribute(vi, c.attr, c.value), c.status) << std::hex << c.attr << " = " << c.value;
    }
    // A refused line setting leaves the previous one in force.
    ViUInt32 baud = 0;
    // The table tried 12345 baud, so 9600, the value of a fresh session, shows that the refusal
    // changed nothing.
    viGetAttribute(vi, VI_ATTR_ASRL_BAUD, &baud);
    EXPECT_EQ(baud, 9600u);
}

TEST(Sessions, BufferMasksAndSizes) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    // A mask must name a buffer, and one unknown bit spoils the whole mask even if a valid bit is
    // set beside it. A size of 0 is an error, while the low-level input buffer gives just a
    // warning.
    EXPECT_EQ(viSetBuf(vi, 0, 100), VI_ERROR_INV_MASK);
    EXPECT_EQ(viSetBuf(vi, VI_READ_BUF | 0x400, 100), VI_ERROR_INV_MASK);
    EXPECT_EQ(viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 0), VI_ERROR_ALLOC);
    EXPECT_EQ(viSetBuf(vi, VI_IO_IN_BUF, 100), VI_WARN_NSUP_BUF);
    EXPECT_EQ(viSetBuf(vi, VI_READ_BUF | VI_WRITE_BUF, 4000), VI_SUCCESS);
    ViUInt32 size = 0;
    // Only the read size is read back, though the successful call above named both buffers in one
    // mask.
    viGetAttribute(vi, VI_ATTR_RD_BUF_SIZE, &size);
    EXPECT_EQ(size, 4000u);
    // Asking for both the plain and the discarding operation on the same buffer is refused. One
    // operation for the read side together with one for the write side is valid, as the last call
    // shows.
    EXPECT_EQ(viFlush(vi, VI_READ_BUF | VI_READ_BUF_DISCARD), VI_ERROR_INV_MASK);
    EXPECT_EQ(viFlush(vi, VI_WRITE_BUF | VI_WRITE_BUF_DISCARD), VI_ERROR_INV_MASK);
    EXPECT_EQ(viFlush(vi, 0x100), VI_ERROR_INV_MASK);
    EXPECT_EQ(viFlush(vi, VI_READ_BUF_DISCARD | VI_WRITE_BUF), VI_SUCCESS);
}

TEST(Sessions, ClosingTheResourceManagerClosesItsSessions) {
    PtyPeer peer;
    // Declared outside the block so that the handle value is still at hand after its manager has
    // gone.
    ViSession vi = VI_NULL;
    {
        Rm rm;
        vi = rm.open(peer.resource());
        ViUInt16 type = 0;
        EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_SUCCESS);
    }
    ViUInt16 type = 0;
    // The stale handle must be recognized and refused, not followed. Closing it again is an error
    // as well, whereas closing VI_NULL is just a warning.
    EXPECT_EQ(viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(vi), VI_ERROR_INV_OBJECT);
    EXPECT_EQ(viClose(VI_NULL), VI_WARN_NULL_OBJECT);
    Rm rm; // the port was released
    viClose(rm.open(peer.resource()));
}

// ---- raw reads and writes ---------------------------------------------------------

TEST(Read, EndsOnEndTermCharOrCountWithTheMatchingCode) {
    // One case sends its bytes once and reads twice. The second read shows what the first left
    // behind: bytes after the end of a message must stay in the session, not be lost.
    struct Case {
        const char *what;
        bool termCharEn;
        ViUInt16 endIn;
        ViUInt32 count;
        std::string wire;
        ViStatus status1;
        std::string data1;
        ViStatus status2;
        std::string data2;
    };
    // END is tested first, then the termination character, then the count. With count 4 and
    // "abc\r" both limits fall on the CR and the character wins. With count 2 the first read stops
    // at "ab", and the second, "c\r", again meets both at once. For LAST_BIT, 0xC3 has bit 7 set
    // and ends the message, while "zz" has no such byte and runs into the time-out.
    const Case cases[] = {
        {"serial END_IN TERMCHAR: the CR is END, what follows is kept", false, VI_ASRL_END_TERMCHAR, 64, "abc\rdef\r",
         VI_SUCCESS, "abc\r", VI_SUCCESS, "def\r"},
        {"END_IN TERMCHAR wins over an enabled termination character", true, VI_ASRL_END_TERMCHAR, 64, "abc\rx\r",
         VI_SUCCESS, "abc\r", VI_SUCCESS, "x\r"},
        {"termination character without END_IN", true, VI_ASRL_END_NONE, 64, "abc\rdef\r", VI_SUCCESS_TERM_CHAR,
         "abc\r", VI_SUCCESS_TERM_CHAR, "def\r"},
        {"termination character and count on the same byte", true, VI_ASRL_END_NONE, 4, "abc\rdef\r",
         VI_SUCCESS_TERM_CHAR, "abc\r", VI_SUCCESS_TERM_CHAR, "def\r"},
        {"count before the termination character", true, VI_ASRL_END_NONE, 2, "abc\r", VI_SUCCESS_MAX_CNT, "ab",
         VI_SUCCESS_TERM_CHAR, "c\r"},
        {"END_IN LAST_BIT: a byte with bit 7 set is END", false, VI_ASRL_END_LAST_BIT, 64, "ab\xC3zz", VI_SUCCESS,
         "ab\xC3", VI_ERROR_TMO, "zz"},
        {"nothing ends it: time-out delivers what arrived", false, VI_ASRL_END_NONE, 64, "abc", VI_ERROR_TMO, "abc",
         VI_ERROR_TMO, ""},
    };
    // A new peer and session per case, so that bytes left over by one case cannot reach the next.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer;
        Rm rm;
        const ViSession vi = rm.open(peer.resource());
        viSetAttribute(vi, VI_ATTR_TERMCHAR, '\r');
        viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, c.termCharEn);
        viSetAttribute(vi, VI_ATTR_ASRL_END_IN, c.endIn);
        // Bounds the cases that end in a time-out to 300 ms per read.
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 300);
        peer.send(c.wire);
        char buf[64];
        ViUInt32 got = 0;
        EXPECT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf), c.count, &got), c.status1);
        // The string is built from the returned count, so it depends neither on a terminating NUL
        // nor on what an earlier read left in the buffer.
        EXPECT_EQ(std::string(buf, got), c.data1);
        EXPECT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf), c.count, &got), c.status2);
        EXPECT_EQ(std::string(buf, got), c.data2);
    }
}

// Checks the exact bytes on the line for combinations of end mode, END switch, flush mode and
// buffer size.
TEST(Write, EndOfMessageOnTheWire) {
    struct Case {
        const char *what;
        ViUInt16 endOut;
        bool sendEnd;
        ViUInt16 wrMode;
        ViUInt32 bufSize;
        // Does the writing of the case on a session that the loop below has already configured.
        std::function<void(ViSession)> action;
        std::string wire;
    };
    // END belongs to the end of a message and not to each transfer. Ten characters overflow the
    // 4-byte buffer, yet there is one CR, after the "J". A line feed sends END itself, and the
    // flush at the end of the same call must not add another. LAST_BIT sets bit 7 of the last
    // byte: 'b' is 0x62, so 0xE2 goes out.
    const Case cases[] = {
        {"the driver's command: exactly one CR", VI_ASRL_END_TERMCHAR, true, VI_FLUSH_ON_ACCESS, 4000,
         [](ViSession vi) { EXPECT_EQ(viPrintf(vi, "VSET %lf", 12.5), VI_SUCCESS); }, "VSET 12.500000\r"},
        {"a line feed in the format sends END once", VI_ASRL_END_TERMCHAR, true, VI_FLUSH_ON_ACCESS, 4000,
         [](ViSession vi) { EXPECT_EQ(viPrintf(vi, "OUT 1\n"), VI_SUCCESS); }, "OUT 1\n\r"},
        {"END_OUT NONE adds nothing", VI_ASRL_END_NONE, true, VI_FLUSH_ON_ACCESS, 4000,
         [](ViSession vi) { EXPECT_EQ(viPrintf(vi, "OUT 1"), VI_SUCCESS); }, "OUT 1"},
        {"flush when full waits for viFlush", VI_ASRL_END_TERMCHAR, true, VI_FLUSH_WHEN_FULL, 4000,
         [](ViSession vi) {
             // The two calls form one message: the text collects in the buffer, and the single
             // viFlush sends it with a single CR.
             EXPECT_EQ(viPrintf(vi, "RE"), VI_SUCCESS);
             EXPECT_EQ(viPrintf(vi, "M ON"), VI_SUCCESS);
             EXPECT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
         },
         "REM ON\r"},
        {"a full buffer goes out without END", VI_ASRL_END_TERMCHAR, true, VI_FLUSH_WHEN_FULL, 4,
         [](ViSession vi) {
             EXPECT_EQ(viPrintf(vi, "ABCDEFGHIJ"), VI_SUCCESS);
             EXPECT_EQ(viFlush(vi, VI_WRITE_BUF), VI_SUCCESS);
         },
         "ABCDEFGHIJ\r"},
        {"viWrite applies END_OUT", VI_ASRL_END_TERMCHAR, true, VI_FLUSH_ON_ACCESS, 4000,
         [](ViSession vi) {
             ViUInt32 n = 0;
             EXPECT_EQ(viWrite(vi, reinterpret_cast<ViConstBuf>("ID?"), 3, &n), VI_SUCCESS);
             EXPECT_EQ(n, 3u);
         },
         "ID?\r"},
        {"SEND_END off: no terminator", VI_ASRL_END_TERMCHAR, false, VI_FLUSH_ON_ACCESS, 4000,
         [](ViSession vi) { viWrite(vi, reinterpret_cast<ViConstBuf>("XY"), 2, nullptr); }, "XY"},
        {"END_OUT LAST_BIT marks the last byte", VI_ASRL_END_LAST_BIT, true, VI_FLUSH_ON_ACCESS, 4000,
         [](ViSession vi) { viWrite(vi, reinterpret_cast<ViConstBuf>("ab"), 2, nullptr); }, "a\xE2"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtyPeer peer;
        Rm rm;
        const ViSession vi = rm.open(peer.resource());
        // TERMCHAR is also the byte that END_OUT TERMCHAR appends, so it is set to CR although
        // these cases read nothing.
        viSetAttribute(vi, VI_ATTR_TERMCHAR, '\r');
        viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, c.endOut);
        viSetAttribute(vi, VI_ATTR_SEND_END_EN, c.sendEnd);
        viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, c.wrMode);
        viSetBuf(vi, VI_WRITE_BUF, c.bufSize);
        c.action(vi);
        // A sentinel written raw marks the end of what the case sent.
        viSetAttribute(vi, VI_ATTR_SEND_END_EN, VI_FALSE);
        // SEND_END is off by now, so the '#' goes out without a terminator or a marked bit.
        viWrite(vi, reinterpret_cast<ViConstBuf>("#"), 1, nullptr);
        // Waits for the expected bytes plus the sentinel. A surplus terminator would arrive before
        // the '#' and make the comparison fail, which waiting for the expected length alone would
        // miss.
        const std::string got = peer.waitReceived(c.wire.size() + 1);
        EXPECT_EQ(got, c.wire + "#");
    }
}

// ---- formatted I/O ------------------------------------------------------------------

TEST(FormattedWrite, ConversionsTheDriverUses) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    // Sets the framing and flush mode that the expected text relies on: each successful viPrintf
    // below goes out at once and ends with one CR.
    configureLikeDriver(vi);
    const short s = -5;
    // Here "%ld" takes a 32-bit ViInt32, although a C long has 64 bits on 64-bit Linux, so the
    // rules of the C library's printf do not carry over.
    const ViInt32 l = 70000;
    const ViReal64 d = 60.0;
    EXPECT_EQ(viPrintf(vi, "FOLD %hd", s), VI_SUCCESS);
    EXPECT_EQ(viPrintf(vi, "CMODE %ld", l), VI_SUCCESS);
    EXPECT_EQ(viPrintf(vi, "VMAX %Lf", d), VI_SUCCESS); // a 64-bit real, as "%lf"
    EXPECT_EQ(viPrintf(vi, "MASK %s", "CV,OV"), VI_SUCCESS);
    // Width, precision, left alignment and zero padding follow C: 3.14159 with "%5.2f" gives "
    // 3.14", and 7 gives "7   " with "%-4d" and "007" with "%03d".
    EXPECT_EQ(viPrintf(vi, "%5.2f|%-4d|%03d|%x|%c|%e|%d%%", 3.14159, 7, 7, 255, 'A', 12.5, 50), VI_SUCCESS);
    // The '*' takes the width from the arguments, so 4 and 9 give "   9"; the precision in "%.3s"
    // cuts the text after "abc".
    EXPECT_EQ(viPrintf(vi, "%*d|%.3s", 4, 9, "abcdef"), VI_SUCCESS);
    // Bad formats send nothing.
    EXPECT_EQ(viPrintf(vi, "VSET %q", 1.0), VI_ERROR_INV_FMT);
    // An unknown conversion and a known one that is not supported have different statuses. In
    // both, the text in front of the conversion must be held back too, or "VSET " or "DATA " would
    // show up before "OUT 1" in the comparison.
    EXPECT_EQ(viPrintf(vi, "DATA %b", 1), VI_ERROR_NSUP_FMT);
    EXPECT_EQ(viPrintf(vi, "OUT 1"), VI_SUCCESS);
    const std::string expected = "FOLD -5\rCMODE 70000\rVMAX 60.000000\rMASK CV,OV\r"
                                 " 3.14|7   |007|ff|A|1.250000e+01|50%\r   9|abc\rOUT 1\r";
    EXPECT_EQ(peer.waitReceived(expected.size()), expected);
}

// Checks both the value and how many bytes viScanf stores, since a conversion that writes too much
// would damage the caller's neighbouring variables.
TEST(FormattedRead, NumbersInTheFormsInstrumentsSend) {
    enum class Type { I16, I32, F64 };
    // The expected values are doubles for every type, which holds these numbers exactly. 40000
    // does not fit a signed 16-bit integer: its bits are kept and read back as 40000 - 65536 =
    // -25536. Integer conversions also accept decimal, exponent and "#H" forms, so "+1.50E+01"
    // gives 15 and "#H1F" gives 31.
    const struct {
        const char *reply;
        const char *format;
        Type type;
        double expected;
    } cases[] = {
        {"VOUT 12.5\r", "VOUT %lf", Type::F64, 12.5},
        {"VOUT 1.25E+01\r", "VOUT %Lf", Type::F64, 12.5}, // "%Lf" stores a 64-bit real
        {"VSET 5\r", "VSET %lf", Type::F64, 5.0},
        {"ERR 5\r", "ERR %hd", Type::I16, 5},
        {"STS 513\r", "STS %hd", Type::I16, 513},
        {"STS 40000\r", "STS %hd", Type::I16, static_cast<std::int16_t>(40000)}, // the bits survive
        {"ASTS 70000\r", "ASTS %ld", Type::I32, 70000},                          // "%ld" stores 32 bits
        {"ERR +1.50E+01\r", "ERR %d", Type::I32, 15},
        {"FOLD 2.5\r", "FOLD %hd", Type::I16, 3}, // a decimal reply rounds half away from zero
        {"FOLD -2.5\r", "FOLD %hd", Type::I16, -3},
        {"X #H1F\r", "X %d", Type::I32, 31},
        {"  VOUT   -0.25\r", " VOUT %lf", Type::F64, -0.25},
    };
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        peer.send(c.reply);
        // Aligned for a double and larger than the widest stored value, so that at least 8
        // patterned bytes follow it.
        alignas(8) unsigned char slot[16];
        std::memset(slot, 0xAA, sizeof slot);
        ASSERT_EQ(viScanf(vi, c.format, slot), VI_SUCCESS);
        std::size_t size = 0;
        double value = 0;
        // The type decides how the slot is read and from which byte on the pattern must be intact.
        switch (c.type) {
        case Type::I16:
            size = 2, value = *reinterpret_cast<std::int16_t *>(slot);
            break;
        case Type::I32:
            size = 4, value = *reinterpret_cast<std::int32_t *>(slot);
            break;
        case Type::F64:
            size = 8, value = *reinterpret_cast<double *>(slot);
            break;
        }
        EXPECT_EQ(value, c.expected);
        for (std::size_t i = size; i < sizeof slot; ++i) {
            EXPECT_EQ(slot[i], 0xAA) << "stored past the argument";
        }
    }
}

TEST(FormattedRead, TextConversionsNeverOverrunTheBuffer) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);

    // Longer than the destination on purpose: of 300 characters, 255 are stored and a NUL goes
    // into text[255], which fills exactly the 256 bytes named by the width.
    const std::string rom(300, 'R');
    peer.send(rom + "\r");
    char text[260];
    std::memset(text, 0x55, sizeof text);
    ASSERT_EQ(viScanf(vi, "%256[^\r]", text), VI_SUCCESS);
    EXPECT_EQ(std::string(text), rom.substr(0, 255)); // width is the buffer size, NUL included
    // The last four bytes of the array lie beyond the stated width and serve as a guard.
    for (std::size_t i = 256; i < sizeof text; ++i) {
        EXPECT_EQ(text[i], 0x55);
    }

    // The 45 characters that did not fit must be gone by now, or they would stand in front of "ID"
    // and the next scan would fail.
    peer.send("ID ZMA12-100 Version 1.14TR\r");
    // Sizes and widths match: "%5s" stores at most four characters and a NUL in model[5], and
    // "%31s" at most 31 bytes in word[32].
    char model[5], word[32];
    ASSERT_EQ(viScanf(vi, "ID %5s %31s", model, word), VI_SUCCESS);
    EXPECT_STREQ(model, "ZMA1"); // the rest of the word is read and dropped
    EXPECT_STREQ(word, "Version");

    peer.send("ASTS 12\r");
    // The '*' reads the number without storing it, so the call must not look for an argument.
    EXPECT_EQ(viScanf(vi, "ASTS %*hd"), VI_SUCCESS);
}

// A mismatch must be reported as such, and must not shift the replies that follow by one.
TEST(FormattedRead, ReplyNotMatchingTheFormatIsAnError) {
    const struct {
        const char *reply;
        const char *format;
    } cases[] = {
        {"IOUT 1.0\r", "VOUT %lf"},                      // wrong header
        {"VOUT abc\r", "VOUT %lf"},                      // no number
        {"VOUT\r", "VOUT %lf"},                          // the message ended early
        {"ERR\r", "ERR %hd"},       {"\r", "%256[^\r]"}, // nothing for the scan set
    };
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply);
        peer.send(c.reply);
        double value = -1;
        char text[256];
        // The scan set may store up to 256 bytes and needs the text buffer. The numeric formats
        // fit into the double, which is the largest type they store.
        void *arg = std::strchr(c.format, '[') ? static_cast<void *>(text) : static_cast<void *>(&value);
        EXPECT_EQ(viScanf(vi, c.format, arg), VI_ERROR_FMT_MISMATCH);
        // The broken reply is gone: the next exchange reads its own answer.
        peer.send("VOUT 2.5\r");
        // If the remains of the bad reply were still buffered, this call would read them instead
        // and fail too.
        ASSERT_EQ(viScanf(vi, "VOUT %lf", &value), VI_SUCCESS);
        EXPECT_EQ(value, 2.5);
    }
}

TEST(FormattedRead, FlushOnAccessDropsLeftoversButKeepsTheNextMessage) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    // With both replies in one chunk, the second may already sit in the read-ahead when the first
    // call finishes. The flush may drop " extra\r" but has to stop at that CR.
    peer.send("VOUT 1.5 extra\rIOUT 2.5\r"); // both replies arrive in one chunk
    double v = 0, i = 0;
    ASSERT_EQ(viScanf(vi, "VOUT %lf", &v), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi, "IOUT %lf", &i), VI_SUCCESS);
    EXPECT_EQ(v, 1.5);
    EXPECT_EQ(i, 2.5);

    // Without flush-on-access the rest of a message stays for the next call.
    viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE);
    // Two numbers in one message: the first call takes the 7, and the second must find the 8
    // without any new data from the peer.
    peer.send("7 8\r");
    short a = 0, b = 0;
    ASSERT_EQ(viScanf(vi, "%hd", &a), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi, "%hd", &b), VI_SUCCESS);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 8);
}

TEST(FormattedRead, TimeoutDiscardsThePartialReply) {
    // Short time-outs poll; long ones wait on the serial line's own timer. Both end the same way.
    for (ViUInt32 tmo : {200u, 1000u}) {
        SCOPED_TRACE(tmo);
        PtyPeer peer;
        Rm rm;
        const ViSession vi = rm.open(peer.resource());
        configureLikeDriver(vi);
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, tmo);
        double value = 0;
        EXPECT_EQ(viScanf(vi, "VOUT %lf", &value), VI_ERROR_TMO); // no answer at all
        // Without a terminator the number might still continue ("1" could become "12"), so it
        // cannot be accepted when the time runs out.
        peer.send("VOUT 1");                                      // an answer that never ends
        EXPECT_EQ(viScanf(vi, "VOUT %lf", &value), VI_ERROR_TMO);
        // Had the partial reply been kept, the next scan would see "VOUT 1VOUT 2.5" and return 1
        // or an error instead of 2.5.
        peer.send("VOUT 2.5\r");
        ASSERT_EQ(viScanf(vi, "VOUT %lf", &value), VI_SUCCESS);
        EXPECT_EQ(value, 2.5);
    }
}

TEST(FormattedIo, NumbersIgnoreADecimalCommaLocale) {
    // The locale applies to the whole process. A machine without this locale skips the test, since
    // it would otherwise pass without testing anything.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "de_DE.UTF-8 is not generated; scripts/setup generates it";
    }
    char local[32];
    // Shows that the C library really prints a comma now. This is what viPrintf and viScanf must
    // not pick up.
    std::snprintf(local, sizeof local, "%f", 12.5);
    ASSERT_STREQ(local, "12,500000") << "the locale is not in effect";

    PtyPeer peer;
    // The script gets a message without its terminator, hence "VSET?" here and "VSET?\r" in the
    // received bytes below. nullopt leaves the setting command unanswered.
    peer.setScript([](const std::string &message) -> std::optional<std::string> {
        if (message == "VSET?") {
            return "VSET 12.5\r";
        }
        return std::nullopt;
    });
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    EXPECT_EQ(viPrintf(vi, "VSET %lf", 12.5), VI_SUCCESS);
    EXPECT_EQ(viPrintf(vi, "VSET?"), VI_SUCCESS);
    double value = 0;
    EXPECT_EQ(viScanf(vi, "VSET %lf", &value), VI_SUCCESS);
    EXPECT_EQ(value, 12.5);
    // No waiting is needed: the reply to the query has been read, so the peer has seen both
    // messages.
    EXPECT_EQ(peer.received(), "VSET 12.500000\rVSET?\r");
    // Back to the locale a C program starts in, as later tests run in the same process.
    std::setlocale(LC_ALL, "C");
}

TEST(FormattedIo, ClearDropsEverythingPending) {
    // Both ways of clearing run through the same steps and must leave the session in the same
    // state.
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "viClear" : "viFlush of the read buffers");
        PtyPeer peer;
        Rm rm;
        const ViSession vi = rm.open(peer.resource());
        configureLikeDriver(vi);
        // These modes keep data in both buffers between calls. With flush on access, "HALF" would
        // be sent and "STALE 2" dropped before the clearing was tested.
        viSetAttribute(vi, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_WHEN_FULL);
        viSetAttribute(vi, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_DISABLE);
        peer.send("STALE 1\rSTALE 2\r");
        short stale = 0;
        ASSERT_EQ(viScanf(vi, "STALE %hd", &stale), VI_SUCCESS); // "STALE 2" now waits in the read-ahead
        EXPECT_EQ(viPrintf(vi, "HALF"), VI_SUCCESS);             // and "HALF" in the write buffer
        if (clear) {
            EXPECT_EQ(viClear(vi), VI_SUCCESS);
        } else {
            EXPECT_EQ(viFlush(vi, VI_READ_BUF_DISCARD | VI_WRITE_BUF_DISCARD), VI_SUCCESS);
        }
        // Sent after the clearing, since a reply already waiting would have been discarded with
        // the rest. A remaining "STALE 2" would make the next scan fail on its header.
        peer.send("VOUT 1.5\r");
        double value = 0;
        ASSERT_EQ(viScanf(vi, "VOUT %lf", &value), VI_SUCCESS);
        EXPECT_EQ(value, 1.5);
        EXPECT_EQ(viPrintf(vi, "OUT 1\n"), VI_SUCCESS);
        // Seven bytes are the five of "OUT 1", the line feed from the format and the CR. A "HALF"
        // left in the write buffer would come out in front of them.
        EXPECT_EQ(peer.waitReceived(7), "OUT 1\n\r"); // nothing of "HALF"
    }
}

// ---- broken links -------------------------------------------------------------------

TEST(BrokenLinks, SerialLineClosedByTheOtherSideEndsAReadAtOnce) {
    PtyPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000); // a hang would show as a time-out
    peer.drop();
    char buf[16];
    ViUInt32 got = 0;
    // A serial line that hangs up gives VI_ERROR_IO, unlike a closed TCP connection, which gives
    // VI_ERROR_CONN_LOST in the next test.
    EXPECT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf), sizeof buf, &got), VI_ERROR_IO);
}

TEST(BrokenLinks, TcpConnectionClosedByThePeer) {
    TcpPeer peer;
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 60000);
    EXPECT_EQ(viPrintf(vi, "VOUT?\n"), VI_SUCCESS);
    // Waits until the peer has taken all six bytes, so that it does not close with unread data,
    // which would make TCP reset the connection instead of ending it in order.
    peer.waitReceived(6);
    peer.drop();
    char buf[16];
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf), sizeof buf, &got), VI_ERROR_CONN_LOST);
    // Writing into the closed connection fails too, and never raises SIGPIPE.
    ViStatus status = VI_SUCCESS;
    // The first write after the close may still succeed, because the kernel just queues the bytes
    // and learns of the closed peer from its answer. The loop therefore repeats until a status is
    // negative, at most 50 times.
    for (int i = 0; i < 50 && status >= 0; ++i) {
        status = viWrite(vi, reinterpret_cast<ViConstBuf>("VOUT?\n"), 6, nullptr);
    }
    EXPECT_EQ(status, VI_ERROR_CONN_LOST);
}

// ---- TCP sockets ---------------------------------------------------------------------

TEST(Tcp, SocketTakesSerialFramingAsAnExtension) {
    TcpPeer peer;
    // Answers the one query and stays silent on everything else.
    peer.setScript([](const std::string &message) -> std::optional<std::string> {
        return message == "VOUT?" ? std::optional<std::string>("VOUT 5.000000\r") : std::nullopt;
    });
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    // endIn starts at 99 because the expected VI_ASRL_END_NONE is 0: a variable that was never
    // written would otherwise pass. noDelay starts as false for the same reason.
    ViUInt16 type = 0, port = 0, endIn = 99;
    ViBoolean noDelay = VI_FALSE;
    char cls[256], addr[256];
    viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
    viGetAttribute(vi, VI_ATTR_TCPIP_PORT, &port);
    viGetAttribute(vi, VI_ATTR_TCPIP_NODELAY, &noDelay);
    viGetAttribute(vi, VI_ATTR_RSRC_CLASS, cls);
    viGetAttribute(vi, VI_ATTR_TCPIP_ADDR, addr);
    viGetAttribute(vi, VI_ATTR_ASRL_END_IN, &endIn);
    EXPECT_EQ(type, VI_INTF_TCPIP);
    EXPECT_EQ(port, peer.port());
    EXPECT_EQ(noDelay, VI_TRUE);
    EXPECT_STREQ(cls, "SOCKET");
    EXPECT_STREQ(addr, "127.0.0.1");
    EXPECT_EQ(endIn, VI_ASRL_END_NONE); // a plain socket adds and expects no terminator
    // The framing attributes work on a socket, but settings of a physical serial line, such as the
    // baud rate, are refused.
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_BAUD, 9600), VI_ERROR_NSUP_ATTR);

    // From here on CR ends messages in both directions, without which the scan below would find no
    // end to the reply.
    configureLikeDriver(vi);
    double value = 0;
    EXPECT_EQ(viPrintf(vi, "VOUT?"), VI_SUCCESS);
    EXPECT_EQ(viScanf(vi, "VOUT %lf", &value), VI_SUCCESS);
    EXPECT_EQ(value, 5.0);
    EXPECT_EQ(peer.received(), "VOUT?\r");
}

// ---- aliases --------------------------------------------------------------------------

class Aliases : public ::testing::Test {
protected:
    // Points the configuration folder at a private directory, so that the user's own alias file
    // has no influence. PELKOR_ASRL2 is removed because the environment takes precedence over the
    // file.
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder.
        dir_ = std::filesystem::temp_directory_path() / ("pelkor-alias-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_ / "pelkor");
        xdg_.emplace("XDG_CONFIG_HOME", dir_.string());
        ::unsetenv("PELKOR_ASRL2");
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    // Replaces the whole alias file; the stream is closed before the function returns, so the next
    // lookup reads the new text.
    void writeAliases(const std::string &text) { std::ofstream(dir_ / "pelkor" / "ports") << text; }
    // Returns the text for failures too, as it then holds the explanation that the tests look
    // into.
    std::string resolve(ViUInt16 n, ViStatus expected = VI_SUCCESS) {
        char text[256];
        EXPECT_EQ(pelkorResolveSerialPort(n, text), expected);
        return text;
    }

    std::filesystem::path dir_;
    // Optional because the folder name is known only in SetUp. The variable gets its old value
    // back when the fixture is destroyed, after TearDown.
    std::optional<ScopedEnv> xdg_;
};

TEST_F(Aliases, PortNumbersReachDevicesAndTcpEndpoints) {
    PtyPeer pty;
    TcpPeer tcp;
    // The lines vary the grammar: a comment line, leading blanks, no blanks around '=', a comment
    // after the value, and a name that is no device here.
    writeAliases("# serial ports of the bench\n"
                 "2 = " +
                 pty.path() +
                 "\n"
                 "  3=tcp:127.0.0.1:" +
                 std::to_string(tcp.port()) +
                 "   # gateway\n"
                 "4 = COM4\n");
    // The text names the target and, in brackets, where it came from, so a user can tell an alias
    // from a default.
    EXPECT_EQ(resolve(2), pty.path() + " (alias in " + (dir_ / "pelkor" / "ports").string() + ")");
    // rfind with start position 0 can match only at the very beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(resolve(3).rfind("tcp:127.0.0.1:" + std::to_string(tcp.port()), 0), 0u);
    // Without an alias, port 1 is /dev/ttyS0: port numbers start at 1 and device numbers at 0.
    // Port 0 therefore has no device and fails below.
    EXPECT_EQ(resolve(1), "/dev/ttyS0 (default)");
    EXPECT_NE(resolve(4, VI_ERROR_RSRC_NFOUND).find("COM4"), std::string::npos);
    resolve(0, VI_ERROR_RSRC_NFOUND);

    Rm rm;
    for (const char *name : {"ASRL2::INSTR", "ASRL3::INSTR"}) {
        SCOPED_TRACE(name);
        const ViSession vi = rm.open(name);
        ViUInt16 type = 0, num = 0;
        viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
        viGetAttribute(vi, VI_ATTR_INTF_NUM, &num);
        EXPECT_EQ(type, VI_INTF_ASRL); // a gateway still reaches a serial resource
        // name[4] is the digit after "ASRL", so '2' - '0' gives 2. The session keeps the number
        // from the name although an alias led elsewhere.
        EXPECT_EQ(num, name[4] - '0');
        configureLikeDriver(vi);
        EXPECT_EQ(viPrintf(vi, "OUT 1"), VI_SUCCESS);
        viClose(vi);
    }
    // The same command must reach the pseudo-terminal and the TCP endpoint with the same framing,
    // CR included.
    EXPECT_EQ(pty.waitReceived(6), "OUT 1\r");
    EXPECT_EQ(tcp.waitReceived(6), "OUT 1\r");
    rm.open("ASRL4::INSTR", VI_ERROR_RSRC_NFOUND);
}

TEST_F(Aliases, AliasFileThatCannotBeReadFailsTheOpenAndSaysWhy) {
    // An alias file that exists but cannot be read must fail the open. Falling back to the default
    // port could send commands to a different instrument.
    const std::string file = (dir_ / "pelkor" / "ports").string();
    // there, but no file one can read (also for root); a FIFO must not hang the open
    const struct {
        const char *what;
        // A plain function pointer is enough, as the lambdas in the table capture nothing and get
        // the path as an argument.
        void (*make)(const std::string &);
        const char *why;
    } cases[] = {
        {"folder", [](const std::string &f) { std::filesystem::create_directory(f); }, "Is a directory"},
        {"fifo", [](const std::string &f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        c.make(file);
        const std::string told = resolve(2, VI_ERROR_RSRC_NFOUND);
        EXPECT_NE(told.find("cannot read the port alias file " + file), std::string::npos) << told;
        EXPECT_NE(told.find(c.why), std::string::npos) << told;
        Rm rm;
        rm.open("ASRL2::INSTR", VI_ERROR_RSRC_NFOUND); // not /dev/ttyS1 in its place
        // The general description of the status now includes the path, so a program that shows
        // just the status text still tells the user which file to look at.
        EXPECT_NE(desc(VI_ERROR_RSRC_NFOUND).find(file), std::string::npos);
        // The explanation belongs to that open only.
        PtyPeer peer;
        // A successful open in between must clear the detail, or a later, unrelated failure would
        // be blamed on the alias file.
        viClose(rm.open(peer.resource()));
        EXPECT_EQ(desc(VI_ERROR_RSRC_NFOUND).find(file), std::string::npos);
        // Removes the empty folder or the FIFO, so that the next case can create its own object
        // under the same name.
        std::filesystem::remove(file);
    }
}

TEST_F(Aliases, EnvironmentOverridesTheFile) {
    // Two peers, so that the test shows not just where the command arrived but also that nothing
    // went to the port named in the file.
    PtyPeer inFile, inEnv;
    writeAliases("2 = " + inFile.path() + "\n");
    ScopedEnv env("PELKOR_ASRL2", inEnv.path());
    EXPECT_EQ(resolve(2), inEnv.path() + " (environment PELKOR_ASRL2)");
    Rm rm;
    const ViSession vi = rm.open("ASRL2::INSTR");
    configureLikeDriver(vi);
    EXPECT_EQ(viPrintf(vi, "OUT 0"), VI_SUCCESS);
    EXPECT_EQ(inEnv.waitReceived(6), "OUT 0\r");
    EXPECT_EQ(inFile.received(), "");
}

// ---- I/O trace -------------------------------------------------------------------------

TEST(Trace, EnvironmentVariableLogsEveryOperationOfTheSessionsOpenedUnderIt) {
    const std::string file = ::testing::TempDir() + "pelkor-visa-trace-" + std::to_string(::getpid()) + ".log";
    // The number of lines is compared exactly, so lines from an older file must not get in.
    std::filesystem::remove(file);
    PtyPeer peer;
    peer.setScript([](const std::string &message) -> std::optional<std::string> {
        return message == "VOUT?" ? std::optional<std::string>("VOUT 5.000000\r") : std::nullopt;
    });
    Rm rm;
    {
        // Ends with this block. The open that fails inside it must be traced as well, while the
        // open after it must add no lines.
        ScopedEnv trace("PELKOR_VISA_TRACE", file);
        const ViSession vi = rm.open(peer.resource());
        configureLikeDriver(vi);
        double volts = 0;
        EXPECT_EQ(viPrintf(vi, "VOUT?"), VI_SUCCESS);
        EXPECT_EQ(viScanf(vi, "VOUT %lf", &volts), VI_SUCCESS);
        // With a time-out of 0 and nothing waiting, the read ends at once and leaves a traced read
        // with the time-out status and a count of 0.
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 0);
        EXPECT_EQ(viScanf(vi, "VOUT %lf", &volts), VI_ERROR_TMO);
        viClose(vi);
        rm.open("ASRL/dev/pelkor-no-such-port::INSTR", VI_ERROR_RSRC_NFOUND);
    }
    viClose(rm.open(peer.resource())); // opened with the variable unset: not traced

    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    const std::string pty = "ASRL" + peer.path() + "::INSTR";
    // time, resource, operation, status, count, bytes
    const std::vector<std::string> expected = {
        pty + " open 0x00000000 0 \"\"",
        pty + " write 0x00000000 6 \"VOUT?\\r\"",
        pty + " read 0x00000000 14 \"VOUT 5.000000\\r\"",
        pty + " read 0xBFFF0015 0 \"\"",
        pty + " close 0x00000000 0 \"\"",
        "ASRL/dev/pelkor-no-such-port::INSTR open 0xBFFF0011 0 \"\"",
    };
    // Stops here on a different count, since the loop below uses the same index for both lists.
    ASSERT_EQ(lines.size(), expected.size()) << (lines.empty() ? "" : lines.back());
    double previous = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first blank separates the time stamp, which differs from run to run, from the rest,
        // which is compared exactly.
        const auto space = lines[i].find(' ');
        EXPECT_EQ(lines[i].substr(space + 1), expected[i]);
        const double stamp = std::stod(lines[i].substr(0, space));
        // Equal stamps are allowed, because two operations may fall within the clock's resolution.
        EXPECT_GE(stamp, previous) << "monotonic time stamps";
        previous = stamp;
    }
    std::filesystem::remove(file);
}

TEST(Trace, SilentDeviceIsWaitedForOnlyOnceAfterATimeOut) {
    // Each wait that ends in a time-out is one traced read with VI_ERROR_TMO.
    const std::string file = ::testing::TempDir() + "pelkor-visa-silent-" + std::to_string(::getpid()) + ".log";
    std::filesystem::remove(file);
    PtyPeer peer; // answers nothing
    Rm rm;
    ScopedEnv trace("PELKOR_VISA_TRACE", file);
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100);
    double value = 0;
    // The same query three times, so that a wait for the late reply of the previous one can occur
    // before the second and the third.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(viPrintf(vi, "VOUT?"), VI_SUCCESS);
        EXPECT_EQ(viScanf(vi, "VOUT %lf", &value), VI_ERROR_TMO);
    }
    // The session is still open at this point, so the lines have to be in the file as soon as the
    // operations are done.
    std::ifstream in(file);
    int timeouts = 0;
    for (std::string line; std::getline(in, line);) {
        // The comparison adds 1 for a line that holds a timed-out read and 0 for any other.
        timeouts += line.find(" read 0xBFFF0015 ") != std::string::npos;
    }
    // the first reply; the second query waits once for the first reply, then for its own;
    // the third waits only for its own, since the wait for a late reply found nothing
    EXPECT_EQ(timeouts, 1 + 2 + 1);
    std::filesystem::remove(file);
}

// The exchanges of an opening ("ERR?", then "ID?") against a supply that
// misses the first: no wait for a reply of which nothing came unless the same
// query is asked again, and such a reply coming late is not taken for the
// answer to another query.
TEST(Trace, ReplyOfWhichNothingCameIsNotWaitedForBeforeAnotherQuery) {
    struct Case {
        const char *what;
        // Gets a message without its terminator and returns the bytes to send, or nullopt for
        // silence.
        pelkor::test::Script script;
        ViStatus idStatus;
        const char *idReply;
        int timeouts; // traced reads that ended in the time-out
    };
    const char *id = "ID ZMA12-100 Version 1.14TR\r";
    // The silent device costs two waits, one for each query's own reply, and no third for the
    // missing "ERR" reply. In the last case "ERR 0" arrives directly in front of the
    // identification and must be skipped, so that the read returns the "ID" line alone.
    const Case cases[] = {
        {"silent", [](const std::string &) { return std::optional<std::string>(); }, VI_ERROR_TMO, "", 2},
        {"ERR? unanswered",
         [id](const std::string &m) { return m == "ID?" ? std::optional<std::string>(id) : std::nullopt; }, VI_SUCCESS,
         id, 1},
        {"ERR? answered after ID? was sent",
         [id](const std::string &m) {
             return m == "ID?" ? std::optional<std::string>(std::string("ERR 0\r") + id) : std::nullopt;
         },
         VI_SUCCESS, id, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = ::testing::TempDir() + "pelkor-visa-late-" + std::to_string(::getpid()) + ".log";
        std::filesystem::remove(file);
        PtyPeer peer;
        peer.setScript(c.script);
        Rm rm;
        ScopedEnv trace("PELKOR_VISA_TRACE", file);
        const ViSession vi = rm.open(peer.resource());
        configureLikeDriver(vi);
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 100);
        ViInt16 code = -1;
        EXPECT_EQ(viPrintf(vi, "ERR?"), VI_SUCCESS);
        // Nothing has arrived when this time-out ends, which is the condition the whole test is
        // about; it also accounts for the one traced time-out that all three cases share.
        EXPECT_EQ(viScanf(vi, "ERR %hd", &code), VI_ERROR_TMO);
        EXPECT_EQ(viPrintf(vi, "ID?"), VI_SUCCESS);
        char reply[512] = "";
        ViUInt32 got = 0;
        // A raw read, not a viScanf, so no format header could sort out the wrong reply: the late
        // line has to be dropped by the session itself.
        EXPECT_EQ(viRead(vi, reinterpret_cast<ViPBuf>(reply), sizeof reply - 1, &got), c.idStatus);
        EXPECT_EQ(std::string(reply, got), c.idReply);
        viClose(vi);
        std::ifstream in(file);
        int timeouts = 0;
        for (std::string line; std::getline(in, line);) {
            timeouts += line.find(" read 0xBFFF0015 ") != std::string::npos;
        }
        EXPECT_EQ(timeouts, c.timeouts);
        std::filesystem::remove(file);
    }
}

TEST(Trace, TraceFileThatCannotBeWrittenLeavesTheSessionWorking) {
    PtyPeer peer;
    // A directory cannot be opened for writing, so the trace has nowhere to go. The open must
    // still succeed and the command must still arrive, since tracing is not allowed to affect the
    // session.
    ScopedEnv trace("PELKOR_VISA_TRACE", ::testing::TempDir()); // a directory
    Rm rm;
    const ViSession vi = rm.open(peer.resource());
    configureLikeDriver(vi);
    EXPECT_EQ(viPrintf(vi, "OUT 1"), VI_SUCCESS);
    EXPECT_EQ(peer.waitReceived(6), "OUT 1\r");
}
