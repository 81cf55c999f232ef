// The driver against a supply that misbehaves on a pseudo-terminal and on TCP: late,
// doubled, overlong, trickled and endless replies, and a link that goes down; and a port
// alias file that cannot be read. Every answer
// a call returns must be the answer to that call's query; a lost link fails every later
// call. The emulator runs in strict mode, so any framing slip of the driver shows as well.
#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace emu = pelkor::emu;
using namespace driver_test;
using namespace std::chrono_literals;

constexpr ViUInt32 kTimeoutMs = 400; // short, so that late replies need not take seconds

class LinkFaults : public LiveSession, public ::testing::WithParamInterface<bool> { // true: pseudo-terminal
protected:
    void SetUp() override {
        LiveSession::SetUp();
        emu::Options o;
        o.strict = true;
        o.slowDelay = 700ms;      // late: after the time-out, within the next one
        o.trickleInterval = 60ms; // "VOUT 3.000\r" takes 660 ms
        o.overlongBytes = 5000;   // more than the driver's read buffer
        open(GetParam() ? Link::Pty : Link::Tcp, "QueryInstrStatus=1,Cache=1", o);
        ASSERT_FALSE(HasFatalFailure());
        ViSession io = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, Ivi_GetAttributeViSession(vi, "", IVI_ATTR_IO_SESSION, 0, &io));
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(io, VI_ATTR_TMO_VALUE, kTimeoutMs));
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureCurrentLimit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 5.0));
    }

    // Sets the voltage (10 ohm load: CV, current volts / 10) and checks that both
    // measurements answer with it.
    void setAndMeasure(double volts, const std::string &what) {
        ASSERT_EQ(VI_SUCCESS, Pelkor_ConfigureVoltageLevel(vi, "1", volts)) << what;
        ViReal64 v = -1, i = -1;
        EXPECT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &v)) << what;
        EXPECT_DOUBLE_EQ(volts, v) << what;
        EXPECT_EQ(VI_SUCCESS, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_CURRENT, &i)) << what;
        EXPECT_DOUBLE_EQ(volts / 10, i) << what;
    }
};

TEST_P(LinkFaults, DoubledAndOverlongRepliesLeaveEveryAnswerWithItsQuery) {
    for (emu::Fault fault : {emu::Fault::ExtraLine, emu::Fault::Overlong}) {
        const std::string name = emu::faultName(fault);
        emu().setFault(fault);
        setAndMeasure(3, name);
        setAndMeasure(4, name);
        emu().setFault(emu::Fault::None);
        setAndMeasure(5, name + ", then well again");
    }
}

TEST_P(LinkFaults, ReplyAfterTheTimeOutIsNotTakenForTheNextAnswer) {
    for (emu::Fault fault : {emu::Fault::LateOnce, emu::Fault::Trickle}) {
        const std::string name = emu::faultName(fault);
        setAndMeasure(3, name);
        emu().setFault(fault);
        ViReal64 v = -1;
        EXPECT_EQ(VI_ERROR_TMO, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &v)) << name;
        emu().setFault(emu::Fault::None);
        Pelkor_ClearError(vi);
        setAndMeasure(6, name); // the reply "VOUT 3.000" arrives meanwhile and is dropped
    }
}

TEST_P(LinkFaults, EndlessReplyEndsAtOneTimeOut) {
    emu().setFault(emu::Fault::EndlessStream);
    ViChar driverRevision[256] = "", instrumentRevision[256] = "";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VI_ERROR_TMO, Pelkor_revision_query(vi, driverRevision, instrumentRevision));
    // one deadline for the whole read (the pause and scheduling on top), not one per refill
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10 * std::chrono::milliseconds(kTimeoutMs));
    emu().setFault(emu::Fault::None);
    Pelkor_ClearError(vi);
    setAndMeasure(2, "after the stream");
}

TEST_P(LinkFaults, LostLinkFailsEveryLaterCall) {
    emu().setFault(emu::Fault::DropConnection);
    ViReal64 v = -1;
    EXPECT_LT(Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &v), VI_SUCCESS);
    EXPECT_EQ(VI_ERROR_CONN_LOST, Pelkor_ConfigureVoltageLevel(vi, "1", 7.0));
    EXPECT_EQ(VI_ERROR_CONN_LOST, Pelkor_Measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &v));
    EXPECT_EQ(0.0, emu().state().vset) << "nothing reached the supply";
}

TEST(PortAliases, AliasFileThatCannotBeReadIsNamedInTheOpeningsError) {
    const auto dir = std::filesystem::temp_directory_path() / ("pelkor-driver-alias-" + std::to_string(::getpid()));
    const auto file = dir / "pelkor" / "ports";
    std::filesystem::create_directories(file); // there, but not a file one can read
    const char *old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    ::unsetenv("PELKOR_ASRL2");
    ViSession vi = VI_NULL;
    char resource[] = "ASRL2::INSTR";
    const ViStatus status = Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, "", &vi);
    ViChar message[256] = "";
    Pelkor_error_message(VI_NULL, status, message);
    old ? ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
    std::filesystem::remove_all(dir);
    EXPECT_EQ(VI_ERROR_RSRC_NFOUND, status);
    EXPECT_NE(std::string(message).find(file.string()), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(Links, LinkFaults, ::testing::Bool(),
                         [](const auto &p) { return std::string(p.param ? "pty" : "tcp"); });

} // namespace
