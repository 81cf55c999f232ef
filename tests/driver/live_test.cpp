// A live driver session against the supply emulator over a pseudo-terminal,
// TCP and the stand-in GPIB library. The emulator's transcript shows what
// reached the wire: the exact messages, their order and the pauses between them.
#include "driver_fixture.h"
#include "emulator.h"
#include "pelkor_internal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace emu = pelkor::emu;
using namespace driver_test;
using std::chrono::milliseconds;

class Live : public LiveSession {};

// ---- opening ---------------------------------------------------------------------

TEST_F(Live, OpensOnEveryLinkForModelsOfEveryFamily) {
    // Two models from each of the five name families, with ratings from 6 V to 600 V.
    const char *models[] = {"ZMA12-100",  "ZMA7.5-300", "ZMB20-50", "ZMB600-1.7", "ZMC60-9",
                            "ZMC120-4.5", "ZME15-20",   "ZME60-5",  "ZK7-6",      "ZK250-0.25"};
    for (Link link : {Link::Pty, Link::Tcp, Link::Gpib}) {
        for (const char *model : models) {
            // The pause belongs to the process, not to the session, and a serial opening raises
            // it. Without this reset the GPIB rounds would inherit the serial pause and the check
            // for 0.0 below would fail.
            Pelkor_SetConfigureableDelay(0.0);
            emu::Options o;
            o.model = model;
            emu::Emulator one(o);
            WireTrace wire;
            ViSession session = VI_NULL;
            ASSERT_EQ(VI_SUCCESS, openSession(serve(one, link), "QueryInstrStatus=1", &session))
                << linkName(link) << " " << model;
            // the error held from before is read and dropped, the model asked, the status checked
            EXPECT_EQ((Messages{"ERR?", "ID?", "STS?"}), messagesOf(one)) << linkName(link) << " " << model;
            EXPECT_EQ(model, stringAttr(session, PELKOR_ATTR_INSTRUMENT_MODEL));
            // the reply as read, with the terminator a serial link sends
            EXPECT_EQ(std::string("ID ") + model + " Version 1.14TR" + (link == Link::Gpib ? "" : "\r"),
                      stringAttr(session, PELKOR_ATTR_ID_QUERY_RESPONSE));
            // The range tables must follow the model found by the opening: the highest voltage and
            // current they allow are the emulated supply's own ratings.
            EXPECT_EQ(one.model().volts, tableMaximum(session, PELKOR_ATTR_VOLTAGE_LEVEL)) << model;
            EXPECT_EQ(one.model().amps, tableMaximum(session, PELKOR_ATTR_CURRENT_LIMIT)) << model;
            // the model comes from the stored reply: no "ID?"; the user read runs a
            // callback, so the engine checks the status once more
            EXPECT_EQ((Messages{"ERR?", "ID?", "STS?", "STS?"}), messagesOf(one));
            // serial links, and sockets that carry the serial protocol, pause after each message
            EXPECT_EQ(link == Link::Gpib ? 0.0 : PELKOR_SERIAL_DELAY, Pelkor_ConfigureableDelay()) << linkName(link);
            if (link != Link::Gpib) {
                EXPECT_GE(wire.smallestWriteGap(), milliseconds(50)) << linkName(link);
            }
            EXPECT_EQ(VI_SUCCESS, Pelkor_close(session));
            // The four are those listed above: "ERR?", "ID?" and two "STS?". A fifth would have
            // come from the close.
            EXPECT_EQ(4u, one.transcript().size()) << "closing sends nothing";
        }
    }
}

TEST_F(Live, PauseSetBySerialOpeningStaysForLaterGpibSessions) {
    emu::Emulator serial, gpib;
    ViSession first = VI_NULL, second = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSession(serve(serial, Link::Pty), "", &first));
    ASSERT_EQ(VI_SUCCESS, Pelkor_close(first));
    // Started after the serial session is closed, so the gaps measured below belong to the GPIB
    // session alone.
    WireTrace wire;
    ASSERT_EQ(VI_SUCCESS, openSession(serve(gpib, Link::Gpib), "", &second));
    EXPECT_EQ(PELKOR_SERIAL_DELAY, Pelkor_ConfigureableDelay());
    EXPECT_GE(wire.smallestWriteGap(), milliseconds(50));
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(second));
}

// One opening: the supply at the far end, what the caller asks for, and the status, messages and
// rated voltage that must follow.
struct OpenCase {
    const char *name;
    Link link;
    const char *supplyModel;
    ViBoolean idQuery, reset;
    const char *options;
    ViStatus result;
    Messages wire;
    double ratedVoltage; // of the session's model when the open succeeds
};

TEST_F(Live, OpeningChoosesTheModelAndBringsTheSupplyIntoAKnownState) {
    // The rated voltage tells which model the session took. Without an ID query the supply is a
    // ZK60-1, yet the limit is 12 V, that of the default ZMA12-100. With "Model:ZK7-6" and no
    // query it is 7 V although a ZMA12-100 answers. With a query, an entry that differs from the
    // reply fails the opening. On serial links and sockets a reset asks "ID?" a second time and
    // switches to remote before "CLR"; on GPIB "CLR" follows directly.
    const OpenCase cases[] = {
        {"model from the reply", Link::Tcp, "ZMC60-9", VI_TRUE, VI_FALSE, "", VI_SUCCESS, {"ERR?", "ID?"}, 60.0},
        {"no ID query: default model",
         Link::Tcp,
         "ZK60-1",
         VI_FALSE,
         VI_FALSE,
         "QueryInstrStatus=1",
         VI_SUCCESS,
         {"ERR?", "STS?"},
         12.0},
        {"model entry, then asked after the setup",
         Link::Gpib,
         "ZMB20-50",
         VI_TRUE,
         VI_FALSE,
         "QueryInstrStatus=1,DriverSetup=Model:ZMB20-50",
         VI_SUCCESS,
         {"ERR?", "ID?", "STS?"},
         20.0},
        {"model entry without ID query",
         Link::Gpib,
         "ZMA12-100",
         VI_FALSE,
         VI_FALSE,
         "DriverSetup=Model:ZK7-6",
         VI_SUCCESS,
         {"ERR?"},
         7.0},
        {"model entry differs from the supply",
         Link::Pty,
         "ZMA12-100",
         VI_TRUE,
         VI_FALSE,
         "DriverSetup=Model:ZMB20-50",
         VI_ERROR_FAIL_ID_QUERY,
         {"ERR?", "ID?"},
         0},
        {"serial reset: remote first",
         Link::Pty,
         "ZMA12-100",
         VI_TRUE,
         VI_TRUE,
         "QueryInstrStatus=1",
         VI_SUCCESS,
         {"ERR?", "ID?", "ID?", "REM ON", "STS?", "CLR", "STS?"},
         12.0},
        {"socket reset: remote first, local-mode family",
         Link::Tcp,
         "ZK60-1",
         VI_TRUE,
         VI_TRUE,
         "",
         VI_SUCCESS,
         {"ERR?", "ID?", "ID?", "LOC OFF", "CLR"},
         60.0},
        {"GPIB reset: no remote step",
         Link::Gpib,
         "ZME30-10",
         VI_TRUE,
         VI_TRUE,
         "QueryInstrStatus=1",
         VI_SUCCESS,
         {"ERR?", "ID?", "CLR", "STS?"},
         30.0},
    };
    for (const auto &c : cases) {
        Pelkor_SetConfigureableDelay(0.0);
        emu::Options o;
        o.model = c.supplyModel;
        emu::Emulator one(o);
        // A value no opening would leave by chance, so finding VI_NULL after a failure proves that
        // the driver wrote it.
        ViSession session = 1234;
        EXPECT_EQ(c.result, openSession(serve(one, c.link), c.options, &session, c.idQuery, c.reset)) << c.name;
        EXPECT_EQ(c.wire, messagesOf(one)) << c.name;
        if (c.result == VI_SUCCESS) {
            EXPECT_EQ(c.ratedVoltage, tableMaximum(session, PELKOR_ATTR_VOLTAGE_LEVEL)) << c.name;
            EXPECT_EQ(VI_SUCCESS, Pelkor_close(session));
        } else {
            EXPECT_EQ(VI_NULL, session) << c.name;
            // A failed opening leaves no session to hold the error, so it is looked up under
            // VI_NULL.
            EXPECT_EQ(c.result, takeError(VI_NULL).primary) << c.name;
        }
    }
}

TEST_F(Live, AnswerNotInTheIdentificationFormatFailsBeforeAnyAttributeExists) {
    emu::Emulator garbled;
    garbled.setFault(emu::Fault::Garbled);
    ViSession session = 1234;
    EXPECT_EQ(VI_ERROR_FAIL_ID_QUERY, openSession(serve(garbled, Link::Tcp), "", &session));
    EXPECT_EQ(VI_NULL, session);
    // The opening stops at the bad reply: nothing follows "ID?" on the wire.
    EXPECT_EQ((Messages{"ERR?", "ID?"}), messagesOf(garbled));
}

TEST_F(Live, SilentSupplyFailsTheOpeningWithTheTimeOut) {
    emu::Emulator silent;
    silent.setFault(emu::Fault::NoAnswer);
    ViSession session = 1234;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(VI_ERROR_TMO, openSession(serve(silent, Link::Tcp), "", &session));
    // the unanswered "ERR?" and "ID?" each wait out the 5 s time-out
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(9000));
    EXPECT_EQ(VI_NULL, session);
    // The unanswered "ERR?" does not end the opening, since "ID?" still goes out. It is the second
    // time-out that fails it.
    EXPECT_EQ((Messages{"ERR?", "ID?"}), messagesOf(silent));
    EXPECT_EQ(VI_ERROR_TMO, takeError(VI_NULL).primary);
}

// An opening abandoned on a serial port (the panel's Cancel) can leave its
// "ERR?" unanswered; the supply's late answer then comes ahead of the next
// opening's identification and must not be taken for it.
TEST_F(Live, ALateErrorAnswerLeftOnThePortIsNotTakenForTheIdentification) {
    emu::Emulator slow;
    slow.setFault(emu::Fault::SlowAnswer);
    const std::string path = slow.servePty();
    {
        // Opened directly, without the driver, to play the abandoned opening. O_NOCTTY keeps the
        // pseudo-terminal from becoming the test's controlling terminal.
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(5, ::write(fd, "ERR?\r", 5));
        ::close(fd);
    }
    ViSession session = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSession("ASRL" + path + "::INSTR", "", &session));
    EXPECT_EQ("ZMA12-100", stringAttr(session, PELKOR_ATTR_INSTRUMENT_MODEL));
    // The first "ERR?" is the one written by hand above; the other two messages are the driver's.
    // The model check before this shows that the late error answer was not read as the reply to
    // "ID?".
    EXPECT_EQ((Messages{"ERR?", "ERR?", "ID?"}), messagesOf(slow));
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(session));
}

TEST_F(Live, ResourceThatCannotBeOpenedLeavesNoSession) {
    ViSession session = 1234;
    EXPECT_LT(openSession("TCPIP::127.0.0.1::1::SOCKET", "", &session), VI_SUCCESS);
    EXPECT_EQ(VI_NULL, session);
    EXPECT_LT(openSession("GPIB0::29::INSTR", "", &session), VI_SUCCESS);
    EXPECT_EQ(VI_NULL, session);
}

// Counts this process's open descriptors through Linux's /proc. The iterator's own descriptor for
// the folder is counted too, but it is there on every call, so two counts can still be compared.
size_t openDescriptors() {
    size_t count = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        count++;
    }
    return count;
}

TEST_F(Live, FailedOpeningClosesTheIoSession) {
    // a pseudo-terminal session's descriptors belong to the driver alone
    emu::Emulator one;
    std::string resource = serve(one, Link::Pty);
    // Taken after serve(), so that the emulator's own descriptors are part of the baseline and
    // only the driver's can change the count.
    size_t before = openDescriptors();
    ViSession session = 1234;
    // The supply answers as ZMA12-100, so the entry for ZK7-6 fails the opening only after the
    // port has been opened and used, when there is something to close.
    EXPECT_EQ(VI_ERROR_FAIL_ID_QUERY, openSession(resource, "DriverSetup=Model:ZK7-6", &session));
    EXPECT_EQ(VI_NULL, session);
    EXPECT_EQ(before, openDescriptors()) << "after a failed opening";
    ASSERT_EQ(VI_SUCCESS, openSession(resource, "", &session));
    // A successful opening must raise the count. Otherwise the equal counts before and after would
    // prove nothing.
    EXPECT_LT(before, openDescriptors());
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(session));
    EXPECT_EQ(before, openDescriptors()) << "after closing";
}

TEST_F(Live, ErrorHeldFromBeforeIsReadAndNeverReported) {
    emu::Emulator one;
    one.setPendingError(5);
    ViSession session = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSession(serve(one, Link::Gpib), "QueryInstrStatus=1", &session));
    // Error 5 would fail a status check if it were still held, as the table of status cases
    // further down shows. Here the "ERR?" at the start has already taken it, so "STS?" finds
    // nothing and no second "ERR?" follows.
    EXPECT_EQ((Messages{"ERR?", "ID?", "STS?"}), messagesOf(one));
    EXPECT_EQ(0, one.state().pendingError);
    EXPECT_EQ(VI_SUCCESS, takeError(session).primary);
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(session));
}

// ---- commands and queries -------------------------------------------------------------

struct SetCase {
    ViAttr attr;
    char type; // b boolean, r real, i integer, s string
    // The value for types b, r and i, cast to the attribute's own type. Type s takes its value
    // from text instead.
    double number;
    const char *text;
    const char *wire;
};

TEST_F(Live, AttributeSetsSendTheirCommands) {
    open(Link::Pty, "QueryInstrStatus=0,Cache=1", ofModel("ZMA60-20"));
    // With status querying off each set sends exactly one message. Any non-zero boolean goes out
    // as 1, so 5 becomes "AUXA 1". The plain and the triggered levels share a command, VSET or
    // ISET, so the later set replaces the earlier one in the supply.
    const SetCase cases[] = {
        {PELKOR_ATTR_OUTPUT_ENABLED, 'b', 0, nullptr, "OUT 0"},
        {PELKOR_ATTR_OUTPUT_ENABLED, 'b', 1, nullptr, "OUT 1"},
        {PELKOR_ATTR_AUXA_ENABLED, 'b', 5, nullptr, "AUXA 1"},
        {PELKOR_ATTR_AUXB_ENABLED, 'b', 0, nullptr, "AUXB 0"},
        {PELKOR_ATTR_CMODE_ENABLED, 'b', 1, nullptr, "CMODE 1"},
        {PELKOR_ATTR_HOLD_ENABLED, 'b', 0, nullptr, "HOLD 0"},
        {PELKOR_ATTR_SRQ_ENABLED, 'b', 1, nullptr, "SRQ 1"},
        {PELKOR_ATTR_VOLTAGE_LEVEL, 'r', 12.5, nullptr, "VSET 12.500000"},
        {PELKOR_ATTR_TRIGGERED_VOLTAGE_LEVEL, 'r', 5, nullptr, "VSET 5.000000"},
        {PELKOR_ATTR_CURRENT_LIMIT, 'r', 2.25, nullptr, "ISET 2.250000"},
        {PELKOR_ATTR_TRIGGERED_CURRENT_LIMIT, 'r', 1, nullptr, "ISET 1.000000"},
        {PELKOR_ATTR_OVP_LIMIT, 'r', 66, nullptr, "OVSET 66.000000"},
        {PELKOR_ATTR_MAXIMUM_VOLTAGE, 'r', 60, nullptr, "VMAX 60.000000"},
        {PELKOR_ATTR_MAXIMUM_CURRENT_LIMIT, 'r', 19.5, nullptr, "IMAX 19.500000"},
        {PELKOR_ATTR_FAULT_DELAY, 'r', 3, nullptr, "DLY 3.000000"},
        {PELKOR_ATTR_FOLDBACK_SETTING, 'i', 2, nullptr, "FOLD 2"},
        {PELKOR_ATTR_MASK_SETTING, 's', 0, "CV,OV", "MASK CV,OV"},
        {PELKOR_ATTR_UNMASK_SETTING, 's', 0, "CC", "UNMASK CC"},
    };
    Messages expected;
    for (const auto &c : cases) {
        ViStatus status = VI_SUCCESS;
        switch (c.type) {
        case 'b':
            status = Pelkor_SetAttributeViBoolean(vi, "1", c.attr, (ViBoolean)c.number);
            break;
        case 'r':
            status = Pelkor_SetAttributeViReal64(vi, "1", c.attr, c.number);
            break;
        case 'i':
            status = Pelkor_SetAttributeViInt32(vi, "1", c.attr, (ViInt32)c.number);
            break;
        default:
            status = Pelkor_SetAttributeViString(vi, "1", c.attr, c.text);
        }
        EXPECT_EQ(VI_SUCCESS, status) << c.wire;
        expected.push_back(c.wire);
    }
    // The whole transcript is compared in order, so an extra, missing or swapped message fails as
    // well as a wrong one.
    EXPECT_EQ(expected, messagesOf(emu()));
    EXPECT_GE(trace.smallestWriteGap(), milliseconds(50));
    emu::State state = emu().state();
    EXPECT_EQ(5.0, state.vset) << "the triggered level went out last";
    // The emulator keeps an error for a command it cannot take, so zero here covers the whole list
    // at once.
    EXPECT_EQ(0, state.pendingError) << "every command was understood";
}

TEST_F(Live, QueriesReadTheSupplyAndTheCacheSparesRepeats) {
    open(Link::Gpib, "QueryInstrStatus=0,Cache=1", ofModel("ZMA12-100"));
    // These go straight to the emulator, past the driver, so its cache knows nothing of them and
    // the first reads have to ask.
    emu().exchange("VSET 4.25");
    emu().exchange("AUXA 1");
    emu().exchange("FOLD 1");
    emu().clearTranscript();

    ViReal64 real = 0;
    ViBoolean boolean = 0;
    ViInt32 integer = -1;
    // The first round asks all three. In the second only AUXA goes to the wire again, because the
    // voltage and the foldback setting are answered from the cache.
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
        EXPECT_EQ(4.25, real);
        EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViBoolean(vi, "1", PELKOR_ATTR_AUXA_ENABLED, &boolean));
        EXPECT_EQ(VI_TRUE, boolean);
        EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, &integer));
        EXPECT_EQ(1, integer);
    }
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "1", PELKOR_ATTR_UNMASK_CONDITION, &integer));
    // cached attributes are asked once, never-cached ones every time
    EXPECT_EQ((Messages{"VSET?", "AUXA?", "FOLD?", "AUXA?", "UNMASK?"}), messagesOf(emu()));

    // equal within four significant digits: nothing to send
    emu().clearTranscript();
    // 5.0 differs from the cached 4.25 and is sent. 5.00001 is still 5.000 to four digits and is
    // not. 5.01 differs in the third digit and is sent, so three sets make two messages.
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0));
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.00001));
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.01));
    EXPECT_EQ((Messages{"VSET 5.000000", "VSET 5.010000"}), messagesOf(emu()));
}

TEST_F(Live, AnswerWithTheWrongMnemonicFailsTheRead) {
    open(Link::Tcp, "QueryInstrStatus=0", ofModel("ZMA12-100"));
    emu().setFault(emu::Fault::Garbled);
    // Drops any error already held, so that the one taken below can only come from this read.
    Ivi_ClearErrorInfo(vi);
    ViReal64 real = -1;
    ViStatus status = Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real);
    EXPECT_LT(status, VI_SUCCESS);
    // The status returned and the error stored in the session must agree, whichever of the two a
    // caller looks at.
    EXPECT_EQ(status, takeError(vi).primary);
    EXPECT_EQ((Messages{"VSET?"}), messagesOf(emu()));
}

TEST_F(Live, UnansweredQueryEndsWithTheTimeOutAndALostLinkFailsTheQuery) {
    open(Link::Tcp, "QueryInstrStatus=0", ofModel("ZMA12-100"));
    ViReal64 real = 0;
    emu().setFault(emu::Fault::NoAnswer);
    EXPECT_EQ(VI_ERROR_TMO, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_OVP_LIMIT, &real));
    EXPECT_EQ(VI_ERROR_TMO, takeError(vi).primary);
    // the supply goes away: the query's answer never comes, the link reports it
    emu().setFault(emu::Fault::DropConnection);
    // The same attribute is read again after its time-out. That it fails shows that the earlier
    // read left no value in the cache to answer with.
    ViStatus status = Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_OVP_LIMIT, &real);
    EXPECT_LT(status, VI_SUCCESS);
    EXPECT_NE(VI_ERROR_TMO, status) << "a closed link is no time-out";
}

// ---- remote state -------------------------------------------------------------------------

struct RemoteCase {
    const char *model;
    ViInt32 mode;
    const char *wire;
};

TEST_F(Live, RemoteModeUsesTheCommandsOfTheModelFamily) {
    // Mode 1 is remote and 0 is local. The ZMA, ZMB and ZMC models take REM, where ON means
    // remote. The ZME and ZK models take LOC, whose sense is reversed: remote is "LOC OFF" and
    // local is "LOC ON".
    const RemoteCase cases[] = {
        {"ZMA12-100", 1, "REM ON"}, {"ZMA12-100", 0, "REM OFF"}, {"ZMB20-50", 1, "REM ON"}, {"ZMC18-30", 0, "REM OFF"},
        {"ZME15-20", 0, "LOC ON"},  {"ZME15-20", 1, "LOC OFF"},  {"ZK60-1", 1, "LOC OFF"},  {"ZK250-0.25", 0, "LOC ON"},
    };
    for (const auto &c : cases) {
        emu::Options o;
        o.model = c.model;
        emu::Emulator one(o);
        ViSession session = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, openSession(serve(one, Link::Gpib), "QueryInstrStatus=1", &session));
        // Removes the opening's messages, so that only those of the mode change are compared.
        one.clearTranscript();
        EXPECT_EQ(VI_SUCCESS, Pelkor_SetRemoteMode(session, c.mode)) << c.model;
        EXPECT_EQ((Messages{c.wire, "STS?"}), messagesOf(one)) << c.model;
        EXPECT_EQ(c.mode == 1, one.state().remote) << c.model;

        // the read takes the REM bit of the status register
        Ivi_InvalidateAllAttributes(session);
        one.clearTranscript();
        ViInt32 mode = -1;
        EXPECT_EQ(VI_SUCCESS, Ivi_GetAttributeViInt32(session, "", PELKOR_ATTR_REMOTE_MODE, 0, &mode));
        EXPECT_EQ(c.mode, mode) << c.model;
        // The one "STS?" is the read itself. This access goes through the engine's function, not
        // the driver's user function, and no status check is added to it.
        EXPECT_EQ((Messages{"STS?"}), messagesOf(one));
        EXPECT_EQ(VI_SUCCESS, Pelkor_close(session));
    }
}

TEST_F(Live, RemoteStateOutsideTheTableIsRefusedWithoutSending) {
    // With range checking off the engine lets the value 2 through, so the refusal has to come from
    // the driver's own lookup of the command.
    open(Link::Gpib, "RangeCheck=0,QueryInstrStatus=0", ofModel("ZMA12-100"));
    Ivi_ClearErrorInfo(vi);
    ViStatus status = Pelkor_SetRemoteMode(vi, 2);
    EXPECT_LT(status, VI_SUCCESS);
    ErrorInfo e = takeError(vi);
    EXPECT_EQ(status, e.primary);
    // The secondary code names the position of the bad argument: the mode is the second parameter,
    // after the session.
    EXPECT_EQ(VI_ERROR_PARAMETER2, e.secondary);
    EXPECT_EQ("Remote State", e.elaboration);
    EXPECT_TRUE(messagesOf(emu()).empty());
}

// ---- status check ------------------------------------------------------------------------------

struct StatusCase {
    const char *name;
    std::uint16_t bits;
    int pendingError; // -1: none
    ViStatus result;
    Messages wire;
};

TEST_F(Live, StatusCheckFailsOnErrorConditionsOnly) {
    open(Link::Gpib, "QueryInstrStatus=1,Cache=1", ofModel("ZMA12-100"));
    // Only some status bits are failures: OT, ACF and SNSP fail the check alone, while the four
    // bits of 0x0960 pass together. "ERR?" is sent only when the supply holds an error, and its
    // code then decides: 5, 6 and 9 fail, 4 and 8 pass. So OT with error 4 succeeds although OT
    // alone fails.
    const StatusCase cases[] = {
        {"nothing", 0, -1, VI_SUCCESS, {"REM ON", "STS?"}},
        {"CV", 0x0001, -1, VI_SUCCESS, {"REM ON", "STS?"}},
        {"OV", 0x0008, -1, VI_SUCCESS, {"REM ON", "STS?"}},
        {"REM", 0x0200, -1, VI_SUCCESS, {"REM ON", "STS?"}},
        {"SD, FOLD, PON, OPF", 0x0960, -1, VI_SUCCESS, {"REM ON", "STS?"}},
        {"OT", 0x0010, -1, IVI_ERROR_INSTRUMENT_STATUS, {"REM ON", "STS?"}},
        {"ACF", 0x0400, -1, IVI_ERROR_INSTRUMENT_STATUS, {"REM ON", "STS?"}},
        {"SNSP", 0x1000, -1, IVI_ERROR_INSTRUMENT_STATUS, {"REM ON", "STS?"}},
        {"ERR 5", 0, 5, IVI_ERROR_INSTRUMENT_STATUS, {"REM ON", "STS?", "ERR?"}},
        {"ERR 9", 0, 9, IVI_ERROR_INSTRUMENT_STATUS, {"REM ON", "STS?", "ERR?"}},
        {"ERR 4", 0, 4, VI_SUCCESS, {"REM ON", "STS?", "ERR?"}},
        {"ERR 8", 0, 8, VI_SUCCESS, {"REM ON", "STS?", "ERR?"}},
        {"OT and ERR 4", 0x0010, 4, VI_SUCCESS, {"REM ON", "STS?", "ERR?"}},
        {"ACF and ERR 6", 0x0400, 6, IVI_ERROR_INSTRUMENT_STATUS, {"REM ON", "STS?", "ERR?"}},
    };
    for (const auto &c : cases) {
        // Forced bits stay until they are cleared, so each case has to drop those of the case
        // before it.
        emu().clearForcedStatusBits();
        emu().forceStatusBits(c.bits);
        // No error needs clearing between cases: the "ERR?" of the case that set one reads it and
        // so removes it.
        if (c.pendingError >= 0) {
            emu().setPendingError(c.pendingError);
        }
        Ivi_ClearErrorInfo(vi);
        emu().clearTranscript();
        Ivi_InvalidateAttribute(vi, "", PELKOR_ATTR_REMOTE_MODE); // so the set reaches the supply
        EXPECT_EQ(c.result, Pelkor_SetRemoteMode(vi, PELKOR_VAL_REMOTE)) << c.name;
        EXPECT_EQ(c.wire, messagesOf(emu())) << c.name;
        EXPECT_EQ(c.result, takeError(vi).primary) << c.name;
        // a failed check leaves the flag set: the next check asks again
        EXPECT_EQ(c.result != VI_SUCCESS, Ivi_NeedToCheckStatus(vi)) << c.name;
    }
}

TEST_F(Live, StatusCheckRunsOnlyWhenDueAndAsked) {
    open(Link::Gpib, "QueryInstrStatus=0", ofModel("ZMA12-100"));
    // This is the OT bit, which fails a status check in the table above. A reset that succeeds
    // with it set shows that no check was made.
    emu().forceStatusBits(0x0010);
    EXPECT_EQ(VI_SUCCESS, Pelkor_reset(vi));
    EXPECT_EQ((Messages{"CLR"}), messagesOf(emu())) << "status querying is off";
    Pelkor_close(vi);
    // The session is closed, so the fixture must not go on holding its handle when the next one is
    // opened.
    vi = VI_NULL;

    open(Link::Gpib, "QueryInstrStatus=1", ofModel("ZMA12-100"));
    // The opening has already made its own check and lowered the flag, so the explicit check that
    // follows has nothing to do and sends nothing.
    EXPECT_FALSE(Ivi_NeedToCheckStatus(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_CheckStatus(vi));
    EXPECT_TRUE(messagesOf(emu()).empty()) << "nothing was due";
    // a user access checks after its I/O; an attribute flagged otherwise does not
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViBoolean(vi, "1", PELKOR_ATTR_AUXA_ENABLED, VI_TRUE));
    // Setting this attribute neither sends a command nor brings a check: the only "STS?" belongs
    // to AUXA.
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViBoolean(vi, "1", PELKOR_ATTR_OVP_ENABLED, VI_TRUE));
    EXPECT_EQ((Messages{"AUXA 1", "STS?"}), messagesOf(emu()));
}

// ---- reset, clear -----------------------------------------------------------------------------

TEST_F(Live, ResetClearsAndForgetsTheSetpointsWhileDisableOnlyClears) {
    open(Link::Pty, "QueryInstrStatus=1,Cache=1", ofModel("ZMA12-100"));
    ViReal64 real = 0;
    ASSERT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0));
    emu().clearTranscript();
    EXPECT_EQ(VI_SUCCESS, Pelkor_Disable(vi));
    // The voltage comes from the cache, but the status left due by the disable is checked on this
    // access. That accounts for the "STS?" without a "VSET?" before it.
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
    EXPECT_EQ(5.0, real) << "from the cache";
    // no check of its own: the status stays due until the next user access
    EXPECT_EQ((Messages{"CLR", "STS?"}), messagesOf(emu()));

    emu().clearTranscript();
    EXPECT_EQ(VI_SUCCESS, Pelkor_reset(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
    // "CLR" sets the supply's voltage to zero. A value kept in the cache would still read 5.0.
    EXPECT_EQ(0.0, real) << "asked again after the reset";
    // after the cache is stale the model is asked again too
    EXPECT_EQ("ZMA12-100", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_MODEL));
    // Three pairs, each an exchange followed by its check: the reset, the voltage read and the
    // model read.
    EXPECT_EQ((Messages{"CLR", "STS?", "VSET?", "STS?", "ID?", "STS?"}), messagesOf(emu()));
    EXPECT_GE(trace.smallestWriteGap(), milliseconds(50));
}

// ---- identity ------------------------------------------------------------------------------------

TEST_F(Live, IdentityAttributesComeFromTheSupplyAndTheDriver) {
    open(Link::Tcp, "QueryInstrStatus=0", ofModel("ZMC60-9"));
    EXPECT_EQ("ZMC60-9", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_MODEL));
    EXPECT_EQ("Ostrane", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_MANUFACTURER));
    EXPECT_EQ("ROM 1.14TR", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_FIRMWARE_REVISION));
    // Three attributes cost one query. The model comes from the reply stored at the opening and
    // the manufacturer from the driver, so only the firmware revision has to be asked for.
    EXPECT_EQ((Messages{"ROM?"}), messagesOf(emu()));

    // the revision text does not follow the process locale
    std::string saved = setlocale(LC_NUMERIC, nullptr);
    // German numbers use a decimal comma, so a revision formatted by the locale would read "4,01".
    // Where that locale is not installed the call changes nothing.
    setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ("Driver: Pelkor 4.01, Compiler: CVI 6.00, Components: IVIEngine 1.65, VISA-Spec 2.20",
              stringAttr(vi, PELKOR_ATTR_SPECIFIC_DRIVER_REVISION));
    // The locale applies to the whole process, so it is put back for the tests that follow.
    setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
