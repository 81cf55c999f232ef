// The exit report: its texts as plain functions, and a driver error during
// polling that ends the program with the report.
#include "app_fixture.h"

#include <cstring>

using namespace appfx;
using pelkor::emu::Emulator;

TEST(ExitReportText, TroubleshootingTextIsChosenByTheCode) {
    struct Case {
        ViStatus code;
        ViInt32 accumulated;
        const char *start, *end;
    };
    const Case cases[] = {
        {(ViStatus)0xBFFA0027, 0, "Installation Incomplete!\nYou have not placed the ivi.ini file",
         "\n\nIVI error code = -1074135001"},
        {(ViStatus)0xBFFA0000, 0x88, "Installation Incomplete!\nYou have not properly installed",
         "\n\nIVI error code = -1074135040"},
        {VI_ERROR_TMO, 0, "The Accumulated Status code is zero.\nThis suggests the instrument connection has failed.",
         "ensure the instrument is ON.\n\nIVI error code = -1073807339"},
        {(ViStatus)0xBFFA0001, 0x10, "IVI error code = -1074135039", "IVI error code = -1074135039"},
    };
    for (const auto &c : cases) {
        char text[2048];
        pelkorFormatTroubleshooting(c.code, c.accumulated, text, sizeof text);
        const std::string s = text;
        EXPECT_EQ(s.rfind(c.start, 0), 0u) << s;
        EXPECT_TRUE(s.size() >= std::strlen(c.end) &&
                    s.compare(s.size() - std::strlen(c.end), std::string::npos, c.end) == 0)
            << s;
    }
}

TEST(ExitReportText, NumbersArePrintedAsSixteenBitValuesAndTheDescriptionGoesLast) {
    char report[2048];
    pelkorFormatExitReport(9, 0x0003, 0x0088, "IVI error code = -1074135039", "Instrument status error.", report,
                           sizeof report);
    EXPECT_EQ(std::string(report),
              "An error occured!\nUse the following information to help diagnose the problem.\nRefer to the "
              "Operating Manual for the error and status code definitions.\n\nInstrument Error Code: 9\nInstrument "
              "Status Code: 3\nInstrument Accumulated Status Code: 136\n\n\nTrouble Shooting Information:\n\nIVI "
              "error code = -1074135039\nInstrument status error.");
    pelkorFormatExitReport(0x12345, (ViInt16)0x8001, 0x18000, "x", "", report, sizeof report);
    EXPECT_NE(std::string(report).find("Error Code: 9029\nInstrument Status Code: -32767\nInstrument Accumulated "
                                       "Status Code: -32768\n\n"),
              std::string::npos)
        << report;
    EXPECT_EQ(std::string(report).substr(std::string(report).size() - 3), "\n\nx"); // no empty description line
}

// A ZMA60-20 on serial port 4.
class ReportTest : public AppTest {
protected:
    static pelkor::emu::Options supply() {
        pelkor::emu::Options options;
        options.model = "ZMA60-20";
        return options;
    }
    Emulator emu{supply()};
    void SetUp() override {
        AppTest::SetUp();
        setEnv("PELKOR_ASRL4", emu.servePty());
    }
    // Inside the program: Connect over that port.
    static void connectToSupply() {
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 4), 0);
        connect();
    }
};

// The messages the supply received from the first'th on.
TEST_F(ReportTest, DriverErrorDuringPollingEndsWithTheReport) {
    std::uint16_t statusAtFailure = 0;

    const int rc = runProgram([&] {
        connectToSupply();
        ASSERT_FALSE(uitest::quitRequested());
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        ASSERT_FALSE(uitest::quitRequested());

        emu.forceStatusBits(pelkor::emu::status::OT); // over-temperature: the status check fails
        statusAtFailure = emu.state().statusRegister;
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_TRUE(uitest::quitRequested());
        EXPECT_EQ(uitest::quitCode(), (int)PELKOR_ERROR_INSTRUMENT_STATUS);
        EXPECT_TRUE(uitest::timersSuspended());
        EXPECT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(gInstrumentHandle, 0);

    const auto reports = popupsTitled("Error!");
    ASSERT_EQ(reports.size(), 1u);
    const std::string &text = reports[0].text;
    EXPECT_NE(text.find("Instrument Error Code: 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Instrument Status Code: " + std::to_string((short)statusAtFailure) + "\n"), std::string::npos)
        << text;
    int accumulated = 0;
    const auto at = text.find("Instrument Accumulated Status Code: ");
    ASSERT_NE(at, std::string::npos);
    accumulated = std::stoi(text.substr(at + std::strlen("Instrument Accumulated Status Code: ")));
    EXPECT_EQ(accumulated & pelkor::emu::status::OT, pelkor::emu::status::OT) << text;
    EXPECT_NE(text.find("Trouble Shooting Information:\n\nIVI error code = -1074135039\n"), std::string::npos) << text;

    // The last line is the driver's description of the status.
    ViChar description[256] = "";
    ASSERT_GE(Pelkor_error_message(VI_NULL, PELKOR_ERROR_INSTRUMENT_STATUS, description), 0);
    ASSERT_GT(std::strlen(description), 0u);
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), description);
}

// The report's status query goes straight to the supply: a status check after
// it would add a second "STS?" (and "ERR?") to a supply that is failing.
TEST_F(ReportTest, TheReportAsksTheStatusRegisterWithoutACheckAfterIt) {
    size_t sentBeforeReport = 0;

    const int rc = runProgram([&] {
        connectToSupply();
        emu.forceStatusBits(pelkor::emu::status::OT);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        ASSERT_EQ(uitest::quitCode(), (int)PELKOR_ERROR_INSTRUMENT_STATUS);
        sentBeforeReport = emu.transcript().size();
    });
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(popupsTitled("Error!").size(), 1u);
    // The last "STS?" is the status check that ends the accumulated-status query.
    EXPECT_EQ(sentSince(emu, sentBeforeReport), (std::vector<std::string>{"ERR?", "STS?", "ASTS?", "STS?"}));
}

// The poll's status check read the supply's error 6, which the supply then
// forgot: the report shows that code and its meaning, not the 0 that its own
// "ERR?" gets, and still asks the supply the same four queries.
TEST_F(ReportTest, TheSupplyErrorThatFailedTheCallIsReportedThoughTheSupplyForgotIt) {
    size_t sentBeforeReport = 0;

    const int rc = runProgram([&] {
        connectToSupply();
        emu.setPendingError(6); // a soft limit refused a setting
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        ASSERT_EQ(uitest::quitCode(), (int)PELKOR_ERROR_INSTRUMENT_STATUS);
        sentBeforeReport = emu.transcript().size();
    });
    EXPECT_EQ(rc, 0);
    const auto reports = popupsTitled("Error!");
    ASSERT_EQ(reports.size(), 1u);
    const std::string &text = reports[0].text;
    EXPECT_NE(text.find("Instrument Error Code: 6\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nThe call failed on the supply's error 6: Attempt to exceed Soft Limits"), std::string::npos)
        << text;
    EXPECT_EQ(sentSince(emu, sentBeforeReport), (std::vector<std::string>{"ERR?", "STS?", "ASTS?", "STS?"}));
}

TEST_F(ReportTest, ErrorWithoutSessionReportsZerosAndTheInstallationText) {
    const int rc = runProgram([&] {
        // As a callback does when the attribute engine is missing its set-up.
        QuitUserInterface((int)0xBFFA0027);
    });
    EXPECT_EQ(rc, 0);
    const auto reports = popupsTitled("Error!");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("Instrument Error Code: 0\nInstrument Status Code: 0\nInstrument Accumulated "
                                   "Status Code: 0\n"),
              std::string::npos)
        << reports[0].text;
    EXPECT_NE(reports[0].text.find("You have not placed the ivi.ini file"), std::string::npos);
    EXPECT_NE(reports[0].text.find("IVI error code = -1074135001"), std::string::npos);
}

TEST_F(ReportTest, MeasurementTimeOutLeavesTheDisplaysAndReportsTheTimeOut) {
    const int rc = runProgram([&] {
        connectToSupply();
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_VOLTAGE, 10.0), 0);
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_CURRENT, 2.0), 0);
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, 1), 0);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        ASSERT_FALSE(uitest::quitRequested());
        std::vector<double> before;
        for (int id : {MAINPANEL_VOLTAGE_READING, MAINPANEL_CURRENT_READING, MAINPANEL_CV_LED})
            before.push_back(mainCtrl(id).value);

        emu.setFault(pelkor::emu::Fault::NoAnswer);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_EQ(uitest::quitCode(), (int)VI_ERROR_TMO);
        std::vector<double> after;
        for (int id : {MAINPANEL_VOLTAGE_READING, MAINPANEL_CURRENT_READING, MAINPANEL_CV_LED})
            after.push_back(mainCtrl(id).value);
        EXPECT_EQ(after, before);
        emu.setFault(pelkor::emu::Fault::None); // the supply answers the report's queries again
    });
    EXPECT_EQ(rc, 0);
    const auto reports = popupsTitled("Error!");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("IVI error code = -1073807339\n"), std::string::npos) << reports[0].text;
}

TEST_F(ReportTest, ASupplyThatStaysSilentIsReportedAfterOneShortQuery) {
    size_t sentBeforeReport = 0;

    const int rc = runProgram([&] {
        connectToSupply();
        emu.setFault(pelkor::emu::Fault::NoAnswer); // and it stays so through the report
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        EXPECT_EQ(uitest::quitCode(), (int)VI_ERROR_TMO);
        sentBeforeReport = emu.transcript().size();
    });
    EXPECT_EQ(rc, 0);
    const auto reports = popupsTitled("Error!");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].text.find("The supply did not answer"), std::string::npos) << reports[0].text;
    EXPECT_NE(reports[0].text.find("Instrument Error Code: 0\n"), std::string::npos) << reports[0].text;
    // One query went unanswered; the report asked nothing more.
    ASSERT_GE(emu.transcript().size(), sentBeforeReport);
    EXPECT_EQ(sentSince(emu, sentBeforeReport), (std::vector<std::string>{"ERR?"}));
}

// While the report asks a silent supply, the window is still drawn and its
// title says what it waits for: the questions are on the worker, not on the
// interface thread, and what reaches the wire is the same.
TEST_F(ReportTest, TheWindowSaysItAsksTheSupplyWhileTheReportWaits) {
    size_t sentBeforeReport = 0;
    bool askingShownWhileTheQueryWasOut = false;
    uitest::onDraw([&] {
        const std::string title = uitest::panelTitle(gMainPanelHandle);
        const std::string asking = " - Asking the supply\xE2\x80\xA6";
        if (title.size() > asking.size() && title.compare(title.size() - asking.size(), asking.size(), asking) == 0 &&
            uitest::waitCursor() && sentSince(emu, sentBeforeReport) == std::vector<std::string>{"ERR?"})
            askingShownWhileTheQueryWasOut = true;
    });

    const int rc = runProgram([&] {
        connectToSupply();
        emu.setFault(pelkor::emu::Fault::NoAnswer);
        ASSERT_EQ(uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER), 1);
        sentBeforeReport = emu.transcript().size();
    });
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(askingShownWhileTheQueryWasOut);
    EXPECT_FALSE(uitest::waitCursor());
    ASSERT_EQ(popupsTitled("Error!").size(), 1u);
    EXPECT_EQ(sentSince(emu, sentBeforeReport), (std::vector<std::string>{"ERR?"}));
}
