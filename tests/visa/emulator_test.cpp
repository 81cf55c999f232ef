// The I/O layer talking to the supply emulator over a real pseudo-terminal, a
// real TCP socket on 127.0.0.1 and the stand-in GPIB library, with the settings
// the driver uses.
#include "driver_settings.h"
#include "emulator.h"
#include "gpib_bus.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using pelkor::emu::Emulator;
using pelkor::emu::Fault;

namespace {

// One way to reach the emulator. The serve function starts the emulator on the link and returns
// the resource name to open; it is a plain function pointer, so the lambdas in the table can
// capture nothing.
struct Link {
    const char *what;
    bool serialFraming;
    ViUInt16 intfType;
    std::string (*serve)(Emulator &);
};

// Each link: how the emulator serves it and the resource name that reaches it.
const Link kLinks[] = {
    {"pty", true, VI_INTF_ASRL, [](Emulator &e) { return "ASRL" + e.servePty() + "::INSTR"; }},
    {"tcp", true, VI_INTF_TCPIP,
     [](Emulator &e) { return "TCPIP::127.0.0.1::" + std::to_string(e.serveTcp()) + "::SOCKET"; }},
    {"gpib", false, VI_INTF_GPIB,
     [](Emulator &e) {
         ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
         // Board 0 and address 5 must agree with the name returned below.
         e.attachGpib(0, 5);
         return std::string("GPIB0::5::INSTR");
     }},
};

// Runs each test once per link, with an emulator of its own and a session set up as the driver
// does it.
class EmulatorLinks : public ::testing::TestWithParam<Link> {
protected:
    void SetUp() override {
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
        // The name is known only after serving starts, because the terminal's path and the TCP
        // port are chosen at run time.
        name_ = GetParam().serve(emu_);
        ASSERT_EQ(viOpen(rm_, name_.c_str(), VI_NULL, 100, &vi_), VI_SUCCESS) << name_;
        configureLikeDriver(vi_, GetParam().serialFraming);
    }
    // Closing the resource manager also closes the sessions opened through it. This happens before
    // emu_ is destroyed.
    void TearDown() override { viClose(rm_); }

    Emulator emu_;
    std::string name_;
    ViSession rm_ = VI_NULL, vi_ = VI_NULL;
};

} // namespace

TEST_P(EmulatorLinks, FormattedRoundTrips) {
    ViUInt16 type = 0;
    // The interface type shows that the name led to the intended kind of link.
    viGetAttribute(vi_, VI_ATTR_INTF_TYPE, &type);
    EXPECT_EQ(type, GetParam().intfType);

    // The command carries no terminator of its own; the session's settings mark its end. %lf
    // writes six decimals, hence "VSET 7.250000" in the transcript.
    ASSERT_EQ(viPrintf(vi_, "VSET %lf", 7.25), VI_SUCCESS);
    ASSERT_EQ(viPrintf(vi_, "VSET?"), VI_SUCCESS);
    double vset = 0;
    // The supply repeats the command's name before the value, so the format has to match it too.
    ASSERT_EQ(viScanf(vi_, "VSET %lf", &vset), VI_SUCCESS);
    // 7.25 is exact in binary, so plain equality holds.
    EXPECT_EQ(vset, 7.25);

    // Starts at -1, so the 0 expected below must come from the reply.
    ViInt16 err = -1;
    ASSERT_EQ(viPrintf(vi_, "ERR?"), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi_, "ERR %hd", &err), VI_SUCCESS);
    EXPECT_EQ(err, 0);

    ASSERT_EQ(viPrintf(vi_, "ASTS?"), VI_SUCCESS);
    // The star reads the number and drops it; only the status and the form of the reply count.
    EXPECT_EQ(viScanf(vi_, "ASTS %*hd"), VI_SUCCESS);

    char rom[256] = "";
    ASSERT_EQ(viPrintf(vi_, "ROM?"), VI_SUCCESS);
    ASSERT_EQ(viScanf(vi_, "%256[^\r]", rom), VI_SUCCESS);
    EXPECT_GT(std::strlen(rom), 0u);

    // Each command reached the supply as one message, with nothing added or lost.
    const auto transcript = emu_.transcript();
    // Five commands were sent above. Stopping here on a shorter list keeps the indexes below in
    // range.
    ASSERT_GE(transcript.size(), 5u);
    EXPECT_EQ(transcript[0].message, "VSET 7.250000");
    EXPECT_EQ(transcript[1].message, "VSET?");
    EXPECT_EQ(transcript[2].message, "ERR?");
    EXPECT_EQ(emu_.state().vset, 7.25);
}

TEST_P(EmulatorLinks, RawIdentificationReadEndsWithTheMessage) {
    ASSERT_EQ(viPrintf(vi_, "ID?"), VI_SUCCESS);
    char buf[512];
    ViUInt32 got = 0;
    // Ends with plain VI_SUCCESS on every link, also where a carriage return ended the reply.
    ASSERT_EQ(viRead(vi_, reinterpret_cast<ViBuf>(buf), sizeof buf - 1, &got), VI_SUCCESS);
    // viRead adds no terminating zero, so the string is built from the count.
    const std::string id(buf, got);
    const std::string expected = "ID ZMA12-100 Version 1.14TR";
    EXPECT_EQ(id, GetParam().serialFraming ? expected + "\r" : expected); // GPIB ends with EOI alone

    // A small count splits the reply; the rest comes with the next read.
    ASSERT_EQ(viPrintf(vi_, "ID?"), VI_SUCCESS);
    // Five bytes of the 27 in the text are asked for, so the status says that the count ended the
    // read and not the message.
    ASSERT_EQ(viRead(vi_, reinterpret_cast<ViBuf>(buf), 5, &got), VI_SUCCESS_MAX_CNT);
    EXPECT_EQ(std::string(buf, got), "ID ZM");
    ASSERT_EQ(viRead(vi_, reinterpret_cast<ViBuf>(buf), sizeof buf, &got), VI_SUCCESS);
    // Only the first four bytes are compared, as the end of the reply differs between the links.
    EXPECT_EQ(std::string(buf, 4), "A12-");
}

TEST_P(EmulatorLinks, SupplyThatDoesNotAnswerTimesOut) {
    emu_.setFault(Fault::NoAnswer);
    // 300 ms instead of the driver's 5000 keeps the wait short.
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 300);
    ASSERT_EQ(viPrintf(vi_, "VOUT?"), VI_SUCCESS);
    double v = 0;
    EXPECT_EQ(viScanf(vi_, "VOUT %lf", &v), VI_ERROR_TMO);
    emu_.setFault(Fault::None);
    // The session must still work after the time-out. This asks for VSET and not VOUT, so a late
    // answer to the first query would fail the match.
    ASSERT_EQ(viPrintf(vi_, "VSET?"), VI_SUCCESS);
    EXPECT_EQ(viScanf(vi_, "VSET %lf", &v), VI_SUCCESS);
}

TEST_P(EmulatorLinks, GarbledAnswerIsAFormatMismatch) {
    emu_.setFault(Fault::Garbled);
    ASSERT_EQ(viPrintf(vi_, "VSET?"), VI_SUCCESS);
    double v = -1;
    EXPECT_EQ(viScanf(vi_, "VSET %lf", &v), VI_ERROR_FMT_MISMATCH);
    // On a mismatch the variable keeps its old value.
    EXPECT_EQ(v, -1);
}

TEST_P(EmulatorLinks, DroppedConnectionFailsAtOnce) {
    emu_.setFault(Fault::DropConnection);
    viSetAttribute(vi_, VI_ATTR_TMO_VALUE, 60000); // a hang would end as a time-out instead
    // The loss may show up in the write already or only in the read, so the read is tried only if
    // the write succeeded, and the first failure is the one checked.
    ViStatus status = viPrintf(vi_, "VOUT?");
    double v = 0;
    if (status >= 0) {
        status = viScanf(vi_, "VOUT %lf", &v);
    }
    EXPECT_NE(status, VI_ERROR_TMO);
    // Which error arrives depends on the link and on the step that noticed the loss.
    EXPECT_TRUE(status == VI_ERROR_IO || status == VI_ERROR_CONN_LOST || status == VI_ERROR_NLISTENERS)
        << std::hex << status;
}

// The link's name ends the test's name, as in Links/EmulatorLinks.FormattedRoundTrips/pty, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Links, EmulatorLinks, ::testing::ValuesIn(kLinks),
                         [](const auto &p) { return std::string(p.param.what); });

namespace {

// A supply at GPIB0::5 behind the stand-in library, and a resource manager.
class StandInGpib : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
        emu_.attachGpib(0, 5);
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    }
    void TearDown() override {
        // The unplugged state is set through a free function and is not part of this fixture, so
        // it is put back here even when a test stops early.
        pelkor::emu::gpib::setUnplugged(0, false);
        viClose(rm_);
    }
    std::string describe(ViStatus status) {
        char desc[256] = "";
        viStatusDesc(rm_, status, desc);
        return desc;
    }

    Emulator emu_;
    ViSession rm_ = VI_NULL;
};

} // namespace

TEST_F(StandInGpib, ReadThatFailsInTheOperatingSystemDeliversNothing) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", VI_NULL, 100, &vi), VI_SUCCESS);
    configureLikeDriver(vi, false);
    ASSERT_EQ(viPrintf(vi, "VSET 1.5"), VI_SUCCESS);
    // The query goes out before the adapter is unplugged, so a reply is due when the read fails.
    ASSERT_EQ(viPrintf(vi, "VSET?"), VI_SUCCESS);

    // The adapter goes away: the library leaves errno (EIO) where a byte count would be.
    pelkor::emu::gpib::setUnplugged(0, true);
    // The marks in the buffer and the 99 in the count would reveal a read that wrote data or left
    // the count as it was.
    std::vector<char> buf(64, '#');
    ViUInt32 got = 99;
    EXPECT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf.data()), 64, &got), VI_ERROR_IO);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(buf, std::vector<char>(64, '#'));
    double v = -1;
    EXPECT_EQ(viScanf(vi, "VSET %lf", &v), VI_ERROR_IO);
    EXPECT_EQ(v, -1);
    // Writing fails in the same way as reading while the adapter is away.
    EXPECT_EQ(viPrintf(vi, "VSET?"), VI_ERROR_IO);

    // Back again: the next reply arrives whole, with nothing left over from the failures.
    pelkor::emu::gpib::setUnplugged(0, false);
    ASSERT_EQ(viPrintf(vi, "VSET?"), VI_SUCCESS);
    ASSERT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf.data()), 64, &got), VI_SUCCESS);
    // The supply reports three decimals, so the 1.5 that was set comes back as 1.500, and on GPIB
    // no carriage return follows.
    EXPECT_EQ(std::string(buf.data(), got), "VSET 1.500");
}

TEST_F(StandInGpib, LibraryIsLoadedOnceAndKept) {
    ViSession first = VI_NULL, second = VI_NULL;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(viOpen(rm_, "GPIB0::5::INSTR", VI_NULL, 100, &first), VI_SUCCESS);
        // Nothing answers at address 6, but opening does not check that.
        ASSERT_EQ(viOpen(rm_, "GPIB0::6::INSTR", VI_NULL, 100, &second), VI_SUCCESS);
        ASSERT_EQ(viClose(first), VI_SUCCESS);
        // Still usable after the other session closed.
        ASSERT_EQ(viWrite(second, reinterpret_cast<ViConstBuf>("ID?"), 3, VI_NULL), VI_ERROR_NLISTENERS);
        // No session is left at the end of a round, so the next round would load the library again
        // if the last close had released it.
        ASSERT_EQ(viClose(second), VI_SUCCESS);
    }
    // Six opens in three rounds, one load.
    EXPECT_EQ(pelkor::emu::gpib::libraryLoads(), 1);
}

TEST_F(StandInGpib, BoardsLinuxGpibHasNoRoomForAreRefusedBeforeTheLibrarySeesThem) {
    // 16 is the first number past the limit and 65535 the largest that fits in 16 bits.
    for (const char *name : {"GPIB16::5::INSTR", "GPIB65535::5::INSTR"}) {
        ViSession vi = VI_NULL;
        EXPECT_EQ(viOpen(rm_, name, VI_NULL, 100, &vi), VI_ERROR_INTF_NUM_NCONFIG) << name;
        EXPECT_EQ(vi, VI_NULL);
        EXPECT_NE(describe(VI_ERROR_INTF_NUM_NCONFIG).find("linux-gpib supports boards 0 to 15"), std::string::npos)
            << describe(VI_ERROR_INTF_NUM_NCONFIG);
    }
    // The text belongs to that failure: the next open starts afresh.
    ViSession vi = VI_NULL;
    // Board 15 is the last one accepted. After this open, the same status code is described
    // without the board limit.
    ASSERT_EQ(viOpen(rm_, "GPIB15::5::INSTR", VI_NULL, 100, &vi), VI_SUCCESS);
    EXPECT_EQ(describe(VI_ERROR_INTF_NUM_NCONFIG).find("boards 0 to 15"), std::string::npos);
}

TEST(EmulatorGpib, AddressWithoutADeviceHasNoListeners) {
    ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
    Emulator emu;
    emu.attachGpib(0, 5);
    ViSession rm = VI_NULL, vi = VI_NULL;
    viOpenDefaultRM(&rm);
    ASSERT_EQ(viOpen(rm, "GPIB0::6::INSTR", VI_NULL, 100, &vi), VI_SUCCESS); // the bus is not asked at open
    // The missing device is noticed here, by the first write.
    EXPECT_EQ(viPrintf(vi, "ID?\n"), VI_ERROR_NLISTENERS);
    viClose(rm);
}

// Three reasons to stop meet on one byte: the reply is 27 characters long, 27 are asked for, and
// the last is both the termination character and the one sent with EOI. The end of the message
// must win.
TEST(EmulatorGpib, EndOnTheTerminationCharacterIsStillEnd) {
    ::setenv("PELKOR_GPIB_LIBRARY", PELKOR_GPIB_STANDIN_PATH, 1);
    Emulator emu;
    emu.attachGpib(0, 5);
    ViSession rm = VI_NULL, vi = VI_NULL;
    viOpenDefaultRM(&rm);
    ASSERT_EQ(viOpen(rm, "GPIB0::5::INSTR", VI_NULL, 100, &vi), VI_SUCCESS);
    configureLikeDriver(vi, false);
    ViUInt16 primary = 0, secondary = 0;
    viGetAttribute(vi, VI_ATTR_GPIB_PRIMARY_ADDR, &primary);
    viGetAttribute(vi, VI_ATTR_GPIB_SECONDARY_ADDR, &secondary);
    EXPECT_EQ(primary, 5);
    // The resource name gives no secondary address, and the attribute says so with this constant.
    EXPECT_EQ(secondary, VI_NO_SEC_ADDR);
    EXPECT_EQ(viSetAttribute(vi, VI_ATTR_ASRL_END_OUT, VI_ASRL_END_TERMCHAR), VI_ERROR_NSUP_ATTR); // no serial framing
    // The reply "ID ZMA12-100 Version 1.14TR" ends with 'R' and EOI on the same byte.
    viSetAttribute(vi, VI_ATTR_TERMCHAR, 'R');
    // Needed because the settings made above without serial framing leave the termination
    // character alone. The reply has no other capital R, so the read cannot stop early.
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, VI_TRUE);
    ASSERT_EQ(viPrintf(vi, "ID?"), VI_SUCCESS);
    char buf[64];
    ViUInt32 got = 0;
    EXPECT_EQ(viRead(vi, reinterpret_cast<ViBuf>(buf), 27, &got), VI_SUCCESS); // not TERM_CHAR, not MAX_CNT
    EXPECT_EQ(std::string(buf, got), "ID ZMA12-100 Version 1.14TR");
    viClose(rm);
}

// Environment variables map serial port numbers to other targets: port 2 to the terminal's path,
// port 3 to a TCP address written as tcp:host:port.
TEST(EmulatorAliases, SerialPortNumbersReachTheEmulator) {
    Emulator emu;
    const std::string pty = emu.servePty();
    const std::uint16_t port = emu.serveTcp();
    ::setenv("PELKOR_ASRL2", pty.c_str(), 1);
    ::setenv("PELKOR_ASRL3", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
    ViSession rm = VI_NULL;
    viOpenDefaultRM(&rm);
    for (const char *name : {"ASRL2::INSTR", "ASRL3::INSTR"}) {
        SCOPED_TRACE(name);
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpen(rm, name, VI_NULL, 100, &vi), VI_SUCCESS);
        ViUInt16 type = 0;
        viGetAttribute(vi, VI_ATTR_INTF_TYPE, &type);
        // The type follows the name used, so port 3 counts as serial although its bytes travel
        // over TCP. That is why both get serial framing below.
        EXPECT_EQ(type, VI_INTF_ASRL);
        configureLikeDriver(vi, true);
        ASSERT_EQ(viPrintf(vi, "OUT 1"), VI_SUCCESS);
        ASSERT_EQ(viPrintf(vi, "OUT?"), VI_SUCCESS);
        ViInt16 out = -1;
        ASSERT_EQ(viScanf(vi, "OUT %hd", &out), VI_SUCCESS);
        EXPECT_EQ(out, 1);
        viClose(vi);
    }
    viClose(rm);
    ::unsetenv("PELKOR_ASRL2");
    ::unsetenv("PELKOR_ASRL3");
}

// Abandoned I/O: another thread's abort ends a read that waits on a silent
// supply (with a time-out far beyond the test's length), and from then on the
// session sends nothing and a new open under the ticket fails without opening.
TEST(AbandonedIo, AbortEndsTheWaitAndTheSessionSendsNothingMore) {
    // The first two entries are the terminal and the TCP link, so this depends on the order of
    // kLinks.
    for (const Link &link : {kLinks[0], kLinks[1]}) {
        SCOPED_TRACE(link.what);
        Emulator emu;
        const std::string name = link.serve(emu);
        emu.setFault(Fault::NoAnswer);
        ViSession rm = VI_NULL;
        ASSERT_EQ(viOpenDefaultRM(&rm), VI_SUCCESS);
        const ViUInt32 ticket = 7;
        // All four start as success, so a call that is never reached fails the checks for
        // VI_ERROR_ABORT.
        ViStatus read = VI_SUCCESS, write = VI_SUCCESS, clear = VI_SUCCESS, reopen = VI_SUCCESS;
        // Not null, so the check below shows that the failed open cleared it.
        ViSession again = 1;
        // The thread writes these variables by reference; they are read only after join.
        std::thread io([&] {
            // Taken on the thread that does the I/O and before the open, so that the session falls
            // under the ticket.
            pelkorTakeIoTicket(ticket);
            ViSession vi = VI_NULL;
            ASSERT_EQ(viOpen(rm, name.c_str(), VI_NULL, 100, &vi), VI_SUCCESS);
            configureLikeDriver(vi, link.serialFraming);
            viSetAttribute(vi, VI_ATTR_TMO_VALUE, 600000);
            ASSERT_EQ(viPrintf(vi, "VOUT?"), VI_SUCCESS);
            double v = 0;
            read = viScanf(vi, "VOUT %lf", &v);
            write = viPrintf(vi, "VSET?");
            clear = viClear(vi);
            reopen = viOpen(rm, name.c_str(), VI_NULL, 100, &again);
            // Closing still works on an aborted session.
            EXPECT_EQ(viClose(vi), VI_SUCCESS);
            pelkorTakeIoTicket(0);
        });
        // The abort waits until the query has reached the supply; sooner, it could stop the open
        // or the write instead of the read.
        while (emu.transcript().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(pelkorAbortIo(ticket), VI_SUCCESS);
        io.join();
        EXPECT_EQ(read, VI_ERROR_ABORT);
        EXPECT_EQ(write, VI_ERROR_ABORT);
        EXPECT_EQ(clear, VI_ERROR_ABORT);
        EXPECT_EQ(reopen, VI_ERROR_ABORT);
        EXPECT_EQ(again, VI_NULL);
        // One message in all: the write, the clear and the second open after the abort sent
        // nothing.
        ASSERT_EQ(emu.transcript().size(), 1u);
        EXPECT_EQ(emu.transcript()[0].message, "VOUT?");

        // The ticket given back, an abort of it does nothing, and the link is free.
        EXPECT_EQ(pelkorAbortIo(ticket), VI_SUCCESS);
        emu.setFault(Fault::None);
        // The same number is used again on purpose: a ticket taken anew must not carry the earlier
        // abort.
        pelkorTakeIoTicket(ticket);
        ViSession vi = VI_NULL;
        ASSERT_EQ(viOpen(rm, name.c_str(), VI_NULL, 100, &vi), VI_SUCCESS);
        // Given back right after the open; the session goes on working without it.
        pelkorTakeIoTicket(0);
        configureLikeDriver(vi, link.serialFraming);
        ASSERT_EQ(viPrintf(vi, "VSET?"), VI_SUCCESS);
        double v = -1;
        EXPECT_EQ(viScanf(vi, "VSET %lf", &v), VI_SUCCESS);
        viClose(rm);
    }
}
