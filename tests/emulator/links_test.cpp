// The emulator over a real pseudo-terminal and a real TCP socket, talked to with plain
// read/write: framing, raw line, fault injection, transcript.
#include "emulator.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace pelkor::emu;
using namespace std::chrono_literals;

namespace {

// Drives an emulator living in the test process through a real pseudo-terminal or loopback TCP
// connection, with plain read and write as a client would use. openLink hands a descriptor to Fd,
// which closes it on leaving scope; writeText sends bytes, and readReplies gathers answers until
// enough carriage returns came. The tests then compare that text with the emulator's state and
// transcript. The Links tests run once for each kind of link, the others check what belongs to one
// kind alone. Each Emulator is declared before its links, so the descriptors close first.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The caller owns the returned descriptor. A failed socket() needs no branch of its own, since
// connect on -1 fails too and ends in the same -1.
int connectTcp(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Returns void because ASSERT_EQ needs that. A failure leaves only this helper and the calling
// test goes on. A short write counts as a failure.
void writeText(int fd, std::string_view text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

enum class ReadEnd { Complete, Silent, Closed };

// Reads until `replies` carriage returns arrived, the link closed, or nothing came for `quiet`.
ReadEnd readReplies(int fd, int replies, std::string &out, std::chrono::milliseconds quiet = 5000ms) {
    // Clearing lets one string serve several calls. Whatever arrived before Silent or Closed stays
    // in it.
    out.clear();
    int seen = 0;
    while (seen < replies) {
        // The quiet time starts afresh with each poll, so it limits the gap between chunks and not
        // the whole wait.
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(quiet.count())) == 0)
            return ReadEnd::Silent;
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0)
            return ReadEnd::Closed; // EOF on a socket, EIO on a pseudo-terminal that went away
        // The whole chunk is kept even when the last awaited carriage return is in its middle, so
        // surplus bytes show up in the comparison instead of vanishing.
        for (ssize_t i = 0; i < n; ++i) {
            out.push_back(buf[i]);
            seen += buf[i] == '\r';
        }
    }
    return ReadEnd::Complete;
}

// One link under test: a pseudo-terminal or a TCP connection to the same emulator kind.
struct LinkCase {
    // Becomes the suffix of the test's name, so it must be a valid gtest name.
    const char *name;
    bool pty;
};

// Starts serving and connects at once, so call it once per link wanted. O_NOCTTY keeps the
// pseudo-terminal from becoming the controlling terminal of the test process.
int openLink(Emulator &e, bool pty) {
    if (pty)
        return ::open(e.servePty().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return connectTcp(e.serveTcp());
}

class Links : public ::testing::TestWithParam<LinkCase> {};

} // namespace

TEST_P(Links, SplitAndJoinedMessagesAreFramedByCarriageReturn) {
    Emulator e;
    Fd link(openLink(e, GetParam().pty));
    ASSERT_GE(link.get(), 0);
    // One message across three writes, then three messages in one write.
    writeText(link.get(), "VS");
    // The pause makes it likely that the emulator reads "VS" by itself and has to keep it until
    // the rest comes; back-to-back writes could arrive as one chunk.
    std::this_thread::sleep_for(20ms);
    writeText(link.get(), "ET 10.5");
    std::this_thread::sleep_for(20ms);
    // The leading zeros finish "VSET 10.500000". Of the four messages only the two queries answer,
    // hence two carriage returns to wait for.
    writeText(link.get(), "00000\rISET 2\rVSET?\rID?\r");
    std::string replies;
    ASSERT_EQ(readReplies(link.get(), 2, replies), ReadEnd::Complete);
    EXPECT_EQ(replies, "VSET 10.500\rID ZMA12-100 Version 1.14TR\r"); // CR only, never LF, no echo

    auto t = e.transcript();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].message, "VSET 10.500000");
    EXPECT_EQ(t[1].message, "ISET 2");
    EXPECT_EQ(t[2].message, "VSET?");
    EXPECT_EQ(t[3].message, "ID?");
}

// Each fault is set before its message is written, and each expected answer is read to its end
// before the next fault, so no step sees bytes of another.
TEST_P(Links, FaultsAreInjectedOnTheFollowingMessages) {
    Options o;
    o.slowDelay = 300ms;
    Emulator e(o);
    Fd link(openLink(e, GetParam().pty));
    ASSERT_GE(link.get(), 0);
    std::string reply;

    e.setFault(Fault::NoAnswer);
    writeText(link.get(), "VSET 3\rVSET?\r");
    EXPECT_EQ(readReplies(link.get(), 1, reply, 300ms), ReadEnd::Silent);
    EXPECT_EQ(e.state().vset, 3.0); // heard and obeyed, only the answer is missing

    e.setFault(Fault::Garbled);
    writeText(link.get(), "VSET?\r");
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete);
    // Garbling keeps the length and the final carriage return, 11 bytes here, so a client still
    // sees a complete line with wrong content.
    EXPECT_EQ(reply.size(), std::string("VSET 3.000\r").size());
    EXPECT_NE(reply.substr(0, 4), "VSET");

    e.setFault(Fault::SlowAnswer);
    auto sent = std::chrono::steady_clock::now();
    writeText(link.get(), "VSET?\r");
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete);
    // The clock starts before the write, so the delay can only measure longer than 300 ms, never
    // shorter through scheduling.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
    EXPECT_EQ(reply, "VSET 3.000\r");

    e.setFault(Fault::None);
    writeText(link.get(), "VSET?\r");
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete);
    EXPECT_EQ(reply, "VSET 3.000\r");

    e.setFault(Fault::DropConnection);
    writeText(link.get(), "VSET 4\r");
    EXPECT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Closed);
    EXPECT_EQ(e.state().vset, 3.0); // the link went down before the command acted
    // The transcript records a message on arrival, so it lists even the one that was not carried
    // out.
    EXPECT_EQ(e.transcript().back().message, "VSET 4");
}

TEST_P(Links, FaultsThatReshapeTheAnswer) {
    struct Case {
        Fault fault;
        // Too low a count would leave the spare line in the link, where it would open the next
        // case's reply.
        int lines; // carriage returns to wait for
        std::string expected;
    };
    const Case cases[] = {
        {Fault::ExtraLine, 2, "VSET 3.000\rVSET 3.000\r"},
        {Fault::Overlong, 1, "VSET 3.000" + std::string(89, ' ') + "\r"}, // 100 bytes with the terminator
    };
    Options o;
    o.overlongBytes = 100;
    Emulator e(o);
    Fd link(openLink(e, GetParam().pty));
    ASSERT_GE(link.get(), 0);
    // Sent before any fault is set and gives no answer; both cases then query the same 3.000.
    writeText(link.get(), "VSET 3\r");
    for (const auto &c : cases) {
        e.setFault(c.fault);
        writeText(link.get(), "VSET?\r");
        std::string reply;
        ASSERT_EQ(readReplies(link.get(), c.lines, reply), ReadEnd::Complete) << faultName(c.fault);
        EXPECT_EQ(reply, c.expected) << faultName(c.fault);
    }
}

TEST_P(Links, LateAnswerComesOnceAndTrickledAnswerByteByByte) {
    Options o;
    o.slowDelay = 300ms;
    o.trickleInterval = 40ms;
    Emulator e(o);
    Fd link(openLink(e, GetParam().pty));
    ASSERT_GE(link.get(), 0);
    std::string reply;

    e.setFault(Fault::LateOnce);
    writeText(link.get(), "VSET?\r");
    // 200 ms is less than the 300 ms delay, so this read gives up first and the next one picks up
    // the late answer.
    EXPECT_EQ(readReplies(link.get(), 1, reply, 200ms), ReadEnd::Silent); // a client's time-out
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete);
    EXPECT_EQ(reply, "VSET 0.000\r");
    EXPECT_EQ(e.fault(), Fault::None); // only once

    e.setFault(Fault::Trickle);
    auto sent = std::chrono::steady_clock::now();
    writeText(link.get(), "VSET?\r");
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete);
    // "VSET 0.000" and its carriage return make 11 bytes, so at least 440 ms pass.
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 11 * 40ms); // one pause before each byte
    EXPECT_EQ(reply, "VSET 0.000\r");
}

TEST_P(Links, EndlessStreamRunsUntilTheFaultIsChanged) {
    Emulator e;
    Fd link(openLink(e, GetParam().pty));
    ASSERT_GE(link.get(), 0);
    e.setFault(Fault::EndlessStream);
    writeText(link.get(), "VSET?\r");
    std::string got;
    char buf[4096];
    while (got.size() < 100000) { // far more than any answer, and not one terminator
        pollfd pfd{link.get(), POLLIN, 0};
        ASSERT_EQ(::poll(&pfd, 1, 5000), 1);
        ssize_t n = ::read(link.get(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.find('\r'), std::string::npos);
    // The stream is the ten-character answer repeated without its terminator.
    EXPECT_EQ(got.substr(0, 20), "VSET 0.000VSET 0.000");

    e.setFault(Fault::None);
    writeText(link.get(), "OUT?\r");
    std::string reply;
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete); // the stream's tail, then the answer
    // An unknown length of stream comes first, so only the last six characters are compared. The
    // stream has no carriage return, so the one awaited belongs to this answer.
    EXPECT_EQ(reply.substr(reply.size() - 6), "OUT 1\r");
}

TEST_P(Links, StrictModeTakesOnlyCarriageReturnAndUpperCase) {
    Options o;
    o.strict = true;
    Emulator e(o);
    Fd link(openLink(e, GetParam().pty));
    ASSERT_GE(link.get(), 0);
    std::string reply;
    // The cases are lower case, a line feed before the carriage return, and a line feed at the
    // start as a CR LF sender would leave it. If a refused query did answer, its line would come
    // first and fail the comparison with "ERR 4".
    for (const char *refused : {"vset?\r", "VSET?\n\r", "\nVSET?\r"}) {
        writeText(link.get(), refused);
        writeText(link.get(), "ERR?\r");
        ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete) << refused;
        EXPECT_EQ(reply, "ERR 4\r") << refused;
    }
    writeText(link.get(), "VSET 2\rVSET?\r");
    ASSERT_EQ(readReplies(link.get(), 1, reply), ReadEnd::Complete);
    EXPECT_EQ(reply, "VSET 2.000\r");
}

INSTANTIATE_TEST_SUITE_P(Emulator, Links, ::testing::Values(LinkCase{"pty", true}, LinkCase{"tcp", false}),
                         [](const auto &p) { return std::string(p.param.name); });

TEST(PtyLink, TheLineIsRaw) {
    Emulator e;
    Fd slave(::open(e.servePty().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_GE(slave.get(), 0);
    termios tio{};
    ASSERT_EQ(::tcgetattr(slave.get(), &tio), 0);
    // Line settings act on the answers arriving at this end: ECHO would send them back to the
    // emulator as if they were commands, and ICANON would hold them until a line feed that never
    // comes.
    EXPECT_EQ(tio.c_lflag & (ECHO | ICANON | ISIG), 0u);
    // ICRNL would turn the carriage return that ends an answer into a line feed, IGNCR would drop
    // it.
    EXPECT_EQ(tio.c_iflag & (ICRNL | INLCR | IGNCR), 0u);
    // This is the other direction: OCRNL would change the carriage return that ends a command.
    EXPECT_EQ(tio.c_oflag & (OPOST | ONLCR | OCRNL), 0u);
}

TEST(TcpLink, ServesSeveralClientsAndRecordsTheirPauses) {
    Emulator e;
    auto port = e.serveTcp();
    // Both clients share one supply: the second reads back the 5 V that the first has set.
    Fd first(connectTcp(port)), second(connectTcp(port));
    ASSERT_GE(first.get(), 0);
    ASSERT_GE(second.get(), 0);
    std::string reply;
    writeText(first.get(), "VSET 5\r");
    std::this_thread::sleep_for(100ms);
    writeText(second.get(), "VSET?\r");
    ASSERT_EQ(readReplies(second.get(), 1, reply), ReadEnd::Complete);
    EXPECT_EQ(reply, "VSET 5.000\r");
    std::this_thread::sleep_for(100ms);
    writeText(first.get(), "OUT 0\r");
    writeText(first.get(), "OUT?\r");
    ASSERT_EQ(readReplies(first.get(), 1, reply), ReadEnd::Complete);
    EXPECT_EQ(reply, "OUT 0\r");

    auto t = e.transcript();
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].message, "VSET 5");
    EXPECT_EQ(t[1].message, "VSET?");
    EXPECT_EQ(t[2].message, "OUT 0");
    EXPECT_EQ(t[3].message, "OUT?");
    EXPECT_GE(t[1].time - t[0].time, 80ms); // stamped on arrival: allow for scheduling
    EXPECT_GE(t[2].time - t[1].time, 80ms);
    EXPECT_LE(t[2].time, t[3].time);

    e.clearTranscript();
    EXPECT_TRUE(e.transcript().empty());
}

TEST(TcpLink, ListensOnLoopbackOnly) {
    Emulator e;
    auto port = e.serveTcp();
    // Another address of this host does not reach it.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(0x7F000002); // 127.0.0.2 is loopback but not the bound address
    EXPECT_NE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    ::close(fd);
    EXPECT_THROW(e.serveTcp(port), std::system_error); // the port is taken
}

TEST(TcpLink, AClientThatLeavesWithoutReadingHurtsNobody) {
    Options o;
    o.fault = Fault::SlowAnswer; // the answers come after the client has gone
    o.slowDelay = 50ms;
    Emulator e(o);
    auto port = e.serveTcp();
    {
        Fd rude(connectTcp(port));
        ASSERT_GE(rude.get(), 0);
        writeText(rude.get(), "ID?\rID?\rID?\r");
    } // the first late answer meets a closed socket, the second a reset one: no SIGPIPE
    // Leaves time for three answers of 50 ms each to run into the closed connection.
    std::this_thread::sleep_for(200ms);
    e.setFault(Fault::None);
    Fd polite(connectTcp(port));
    ASSERT_GE(polite.get(), 0);
    // The emulator runs in this process, so a SIGPIPE would have ended the whole test program
    // before this point.
    writeText(polite.get(), "OUT?\r");
    std::string reply;
    ASSERT_EQ(readReplies(polite.get(), 1, reply), ReadEnd::Complete);
    EXPECT_EQ(reply, "OUT 1\r");
}
