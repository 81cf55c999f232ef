// The stand-in linux-gpib library, loaded with dlopen as the I/O layer loads it, talking to
// emulators attached in this process.
#include "emulator.h"
#include "gpib_bus.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

using namespace pelkor::emu;

namespace {

constexpr int ERR = 0x8000, TIMO = 0x4000, END = 0x2000, CMPL = 0x0100;
constexpr int EDVR = 0, ENOL = 2, EARG = 4, EABO = 6;
constexpr int T100ms = 9, T1s = 11, T10s = 13;
constexpr int REOS = 0x400;

struct Gpib {
    void *handle = nullptr;
    int (*ibdev)(int, int, int, int, int, int);
    int (*ibonl)(int, int);
    int (*ibwrt)(int, const void *, long);
    int (*ibrd)(int, void *, long);
    int (*ibtmo)(int, int);
    int (*ibeos)(int, int);
    int (*ibeot)(int, int);
    int (*ibclr)(int);
    int (*ThreadIbsta)();
    int (*ThreadIberr)();
    long (*ThreadIbcntl)();

    Gpib() {
        handle = ::dlopen(PELKOR_GPIB_STANDIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        bind(ibdev, "ibdev");
        bind(ibonl, "ibonl");
        bind(ibwrt, "ibwrt");
        bind(ibrd, "ibrd");
        bind(ibtmo, "ibtmo");
        bind(ibeos, "ibeos");
        bind(ibeot, "ibeot");
        bind(ibclr, "ibclr");
        bind(ThreadIbsta, "ThreadIbsta");
        bind(ThreadIberr, "ThreadIberr");
        bind(ThreadIbcntl, "ThreadIbcntl");
    }
    ~Gpib() {
        if (handle)
            ::dlclose(handle);
    }
    template <typename F> void bind(F &f, const char *name) {
        f = reinterpret_cast<F>(::dlsym(handle, name));
        if (!f)
            missing += std::string(name) + " ";
    }
    std::string missing;

    int write(int ud, std::string_view text) { return ibwrt(ud, text.data(), static_cast<long>(text.size())); }
    std::string read(int ud, long count = 512) {
        std::string buf(static_cast<std::size_t>(count), '\0');
        ibrd(ud, buf.data(), count);
        buf.resize((ThreadIbsta() & ERR) ? 0 : static_cast<std::size_t>(ThreadIbcntl()));
        return buf;
    }
};

class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g.handle, nullptr) << ::dlerror();
        ASSERT_TRUE(g.missing.empty()) << g.missing;
    }
    Gpib g;
};

} // namespace

TEST_F(StandIn, WritesAndReadsMessagesWithEndOnTheLastByte) {
    Emulator e;
    e.attachGpib(0, 5);
    int ud = g.ibdev(0, 5, 0, T1s, 1, 0);
    ASSERT_GE(ud, 0);

    int sta = g.write(ud, "VSET 10.500000");
    EXPECT_EQ(sta & ERR, 0);
    EXPECT_NE(sta & CMPL, 0);
    EXPECT_EQ(g.ThreadIbcntl(), 14);
    EXPECT_EQ(e.state().vset, 10.5);

    g.write(ud, "VSET?");
    EXPECT_EQ(g.read(ud), "VSET 10.500");
    EXPECT_NE(g.ThreadIbsta() & END, 0);
    EXPECT_EQ(g.ThreadIbsta() & ERR, 0);

    // A short read leaves the rest for the next one; END only with the last byte.
    g.write(ud, "ID?");
    EXPECT_EQ(g.read(ud, 3), "ID ");
    EXPECT_EQ(g.ThreadIbsta() & END, 0);
    EXPECT_EQ(g.read(ud), "ZMA12-100 Version 1.14TR");
    EXPECT_NE(g.ThreadIbsta() & END, 0);

    // With REOS the read also ends after the EOS byte.
    ASSERT_EQ(g.ibeos(ud, REOS | ' ') & ERR, 0);
    g.write(ud, "VSET?");
    EXPECT_EQ(g.read(ud), "VSET ");
    EXPECT_NE(g.ThreadIbsta() & END, 0);
    g.ibeos(ud, 0);
    EXPECT_EQ(g.read(ud), "10.500");

    // Without EOI a message waits for the write that ends it.
    g.ibeot(ud, 0);
    g.write(ud, "VSE");
    g.ibeot(ud, 1);
    g.write(ud, "T?");
    EXPECT_EQ(g.read(ud), "VSET 10.500");

    // The transcript holds whole messages.
    auto t = e.transcript();
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].message, "VSET 10.500000");
    EXPECT_EQ(t[4].message, "VSET?");
    EXPECT_EQ(g.ibonl(ud, 0) & ERR, 0);
}

TEST_F(StandIn, ReportsMissingDevicesTimeOutsAndBadArguments) {
    int ud = g.ibdev(0, 9, 0, T100ms, 1, 0); // opening does not talk to the device
    ASSERT_GE(ud, 0);
    EXPECT_NE(g.write(ud, "ID?") & ERR, 0);
    EXPECT_EQ(g.ThreadIberr(), ENOL);

    Emulator e;
    e.attachGpib(0, 9);
    // A read with nothing to say times out, and the supply notes error 8.
    int sta = g.ibrd(ud, std::string(64, '\0').data(), 64);
    EXPECT_EQ(sta & (ERR | TIMO), ERR | TIMO);
    EXPECT_EQ(g.ThreadIberr(), EABO);
    g.write(ud, "ERR?");
    EXPECT_EQ(g.read(ud), "ERR 8");

    // A device clear drops an unread reply.
    g.write(ud, "ID?");
    EXPECT_EQ(g.ibclr(ud) & ERR, 0);
    g.ibrd(ud, std::string(64, '\0').data(), 64);
    EXPECT_NE(g.ThreadIbsta() & TIMO, 0);
    g.write(ud, "ERR?");
    EXPECT_EQ(g.read(ud), "ERR 8");

    // No answer: the read times out, but the command was obeyed.
    e.setFault(Fault::NoAnswer);
    g.write(ud, "VSET 2");
    g.write(ud, "VSET?");
    g.ibrd(ud, std::string(64, '\0').data(), 64);
    EXPECT_NE(g.ThreadIbsta() & TIMO, 0);
    EXPECT_EQ(e.state().vset, 2.0);
    EXPECT_EQ(e.state().pendingError, 0);

    // Dropped: the device leaves the bus.
    e.setFault(Fault::DropConnection);
    EXPECT_NE(g.write(ud, "VSET?") & ERR, 0);
    EXPECT_EQ(g.ThreadIberr(), ENOL);
    EXPECT_NE(g.write(ud, "VSET?") & ERR, 0);

    struct Case {
        int board, pad, sad, timo, iberr;
    };
    for (const Case &c : {Case{0, 31, 0, T1s, EARG}, Case{0, 5, 0x5F, T1s, EARG}, Case{0, 5, 0, 18, EARG}}) {
        EXPECT_EQ(g.ibdev(c.board, c.pad, c.sad, c.timo, 1, 0), -1);
        EXPECT_NE(g.ThreadIbsta() & ERR, 0);
        EXPECT_EQ(g.ThreadIberr(), c.iberr) << c.board << " " << c.pad;
    }
    EXPECT_NE(g.ibtmo(ud, 18) & ERR, 0);
    EXPECT_EQ(g.ThreadIberr(), EARG);
    EXPECT_EQ(g.ibtmo(ud, T10s) & ERR, 0);
    EXPECT_EQ(g.ibonl(ud, 0) & ERR, 0);
    EXPECT_NE(g.write(ud, "ID?") & ERR, 0); // a closed descriptor
    EXPECT_EQ(g.ThreadIberr(), EDVR);
}

TEST_F(StandIn, StatusIsPerThreadAndSlowAnswersArriveWithinTheTimeOut) {
    Options o;
    o.fault = Fault::SlowAnswer;
    o.slowDelay = std::chrono::milliseconds(200);
    Emulator e(o);
    e.attachGpib(1, 3);
    int ud = g.ibdev(1, 3, 0, T1s, 1, 0);
    ASSERT_GE(ud, 0);
    g.write(ud, "VOUT?");
    EXPECT_EQ(g.read(ud), "VOUT 0.000");

    // A failure on another thread leaves this thread's status alone.
    std::thread([&] {
        EXPECT_NE(g.ibdev(1, 31, 0, T1s, 1, 0), 0);
        EXPECT_EQ(g.ThreadIberr(), EARG);
    }).join();
    EXPECT_EQ(g.ThreadIbsta() & ERR, 0);
    EXPECT_EQ(g.ThreadIbcntl(), 10);

    EXPECT_THROW(Emulator().attachGpib(1, 3), std::invalid_argument); // address in use
    EXPECT_THROW(e.attachGpib(0, 31), std::invalid_argument);
    g.ibonl(ud, 0);
}

TEST_F(StandIn, CreatesEmulatorsNamedByTheEnvironment) {
    ::setenv("PELKOR_EMU_GPIB", "6=ZK60-1,1:7=ZME30-10,8=NOSUCH", 1);
    int ud = g.ibdev(0, 6, 0, T1s, 1, 0);
    int ud2 = g.ibdev(1, 7, 0, T1s, 1, 0);
    int ud3 = g.ibdev(0, 8, 0, T100ms, 1, 0);
    ::unsetenv("PELKOR_EMU_GPIB");
    ASSERT_GE(ud, 0);
    g.write(ud, "ID?");
    EXPECT_EQ(g.read(ud), "ID ZK60-1 Version 1.14TR");
    g.write(ud2, "ID?");
    EXPECT_EQ(g.read(ud2), "ID ZME30-10 Version 1.14TR");
    EXPECT_NE(g.write(ud3, "ID?") & ERR, 0); // unknown model: nobody there
    EXPECT_EQ(g.ThreadIberr(), ENOL);
    // The created supply keeps its state between descriptors.
    g.write(ud, "VSET 7.5");
    g.ibonl(ud, 0);
    int again = g.ibdev(0, 6, 0, T1s, 1, 0);
    g.write(again, "VSET?");
    EXPECT_EQ(g.read(again), "VSET 7.500");
    for (int d : {again, ud2, ud3})
        g.ibonl(d, 0);
}

TEST_F(StandIn, FailsLikeLinuxGpibWhenTheAdapterIsGoneOrTheBoardOutOfRange) {
    Emulator e;
    e.attachGpib(2, 4);
    int ud = g.ibdev(2, 4, 0, T1s, 1, 0);
    ASSERT_GE(ud, 0);
    g.write(ud, "VSET?");

    // Every call fails as an operating-system error with errno in the count; the read
    // leaves the buffer alone.
    pelkor::emu::gpib::setUnplugged(2, true);
    std::string buf(16, '#');
    EXPECT_NE(g.ibrd(ud, buf.data(), 16) & ERR, 0);
    EXPECT_EQ(g.ThreadIberr(), EDVR);
    EXPECT_EQ(g.ThreadIbcntl(), EIO);
    EXPECT_EQ(buf, std::string(16, '#'));
    EXPECT_NE(g.write(ud, "VSET?") & ERR, 0);
    EXPECT_EQ(g.ThreadIberr(), EDVR);
    EXPECT_NE(g.ibclr(ud) & ERR, 0);
    pelkor::emu::gpib::setUnplugged(2, false);
    g.write(ud, "VSET?");
    EXPECT_EQ(g.read(ud), "VSET 0.000");
    g.ibonl(ud, 0);

    // linux-gpib fails an assertion for a board it has no room for.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(g.ibdev(16, 5, 0, T1s, 1, 0), "board 16 out of range");
    EXPECT_DEATH(g.ibdev(-1, 5, 0, T1s, 1, 0), "board -1 out of range");
}

TEST(StandInLoads, EachLoadCountsAndUnloadingReallyUnloads) {
    const int before = pelkor::emu::gpib::libraryLoads();
    for (int i = 1; i <= 2; ++i) {
        void *handle = ::dlopen(PELKOR_GPIB_STANDIN_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << ::dlerror();
        EXPECT_EQ(pelkor::emu::gpib::libraryLoads(), before + i);
        ::dlclose(handle);
    }
}
