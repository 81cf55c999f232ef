// Acquisition sessions of the whole front panel, headless: the test hooks act
// as the operator, simulation or the emulator plays the supply, and the data
// file is read back while the program still runs (every line is flushed).
#include "acq_fixture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <thread>

using namespace acqfx;

namespace {

// Both completion texts are compared as a whole, so the line breaks inside them count as well.
const char *kDurationDone = "The Data Acquisition is complete!\n\nThe Sample Time Duration you specified has "
                            "expired\nand all data has been written to the file.";
const char *kSamplesDone = "The Data Acquisition is complete!\n\nThe Number of Samples you requested have "
                           "been\nacquired and written to the specified file.";

// The acquisition timer stands for the session: it is on from a successful start until the session
// ends.
bool running() {
    return acqCtrl(ACQPANEL_TIMER).enabled;
}

// Describes the panel with no session: timer off, file closed, Start in place of Stop. It is also
// used after a refused start, where the polling interval is not checked.
void expectIdlePanel() {
    EXPECT_FALSE(running());
    EXPECT_EQ(gDataAcqFile.stream, nullptr);
    EXPECT_TRUE(acqCtrl(ACQPANEL_START).visible);
    EXPECT_FALSE(acqCtrl(ACQPANEL_STOP).visible);
    EXPECT_TRUE(acqCtrl(ACQPANEL_SHOW_PROGRESS).dimmed);
    // Controls 8 to 11 are left out because their visibility follows the termination mode; the
    // Stop test looks at them separately.
    for (int id : {2, 3, 4, 5, 6, 7, 12, 21, 22})
        EXPECT_FALSE(acqCtrl(id).dimmed) << "control " << id;
}

// After a session the polling goes on at 1.2 s.
void expectEndedSession() {
    expectIdlePanel();
    EXPECT_DOUBLE_EQ(uitest::control(gMainPanelHandle, MAINPANEL_TIMER).interval, 1.2);
}

class Session : public AcqTest {};

// Runs one full session for each row, counts the ticks until it ends by itself and compares the
// count with the lines in the file.
TEST_F(Session, EachTerminationModeTakesItsSampleCount) {
    struct Case {
        const char *what;
        // Fields a row leaves out keep the defaults of Settings: both quantities, a step of 2 s
        // and manual termination.
        Settings settings;
        // Start takes the first sample itself, so n samples need n - 1 ticks. Five samples end
        // after 4 ticks. One minute at 2 s gives 60 / 2 = 30 steps and so 31 samples, ending at
        // tick 30. A duration below one step still gives one sample and no tick.
        int ticksToEnd; // -1: runs on until stopped
        // Null where no message may appear, as when the operator stops the session.
        const char *completion;
    } cases[] = {
        {"zero duration", {.mode = PELKOR_ACQ_DURATION}, 0, kDurationDone},
        {"duration shorter than the step",
         {.stepMinutes = 2, .mode = PELKOR_ACQ_DURATION, .durationMinutes = 1},
         0,
         kDurationDone},
        {"one minute at 2 s", {.mode = PELKOR_ACQ_DURATION, .durationMinutes = 1}, 30, kDurationDone},
        {"a count of one ends inside Start", {.mode = PELKOR_ACQ_SAMPLES, .samples = 1}, 0, kSamplesDone},
        {"five samples", {.mode = PELKOR_ACQ_SAMPLES, .samples = 5}, 4, kSamplesDone},
        {"manual", {.mode = PELKOR_ACQ_MANUAL}, -1, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // With the file of the previous row still there, Start would ask about overwriting and no
        // answer is prepared.
        std::filesystem::remove(dataFile);
        run([&] {
            configure(c.settings);
            start();
            if (c.ticksToEnd < 0) {
                // Manual mode is a countdown from the maximum. The sample taken by Start makes it
                // one less, and the five ticks below bring it to six less.
                EXPECT_EQ(guliSamples, PELKOR_ACQ_MAX_SAMPLES - 1);
                for (int k = 0; k < 5; ++k)
                    ASSERT_EQ(tick(), 1);
                EXPECT_TRUE(running());
                EXPECT_EQ(guliSamples, PELKOR_ACQ_MAX_SAMPLES - 6);
                // Only Stop ends it, and without a message.
                ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP), 0) << uitest::lastError();
            } else {
                for (int k = 0; k < c.ticksToEnd; ++k) {
                    // Checked before each tick, so a session that ends too soon is reported with
                    // the tick at which it happened.
                    ASSERT_TRUE(running()) << "ended early, after " << k << " ticks";
                    EXPECT_TRUE(popupsTitled("Data Acquisition").empty());
                    ASSERT_EQ(tick(), 1);
                }
                EXPECT_EQ(guliSamples, 0u);
            }
            expectEndedSession();
            // A tick for a disabled timer is held back and returns 0, so no further sample can
            // reach the file.
            EXPECT_EQ(tick(), 0) << "the timer is off after the session";
        });
        // The manual row takes one sample at Start and five by ticks. The file has one line more
        // for the header: five samples make six lines.
        const int expected = c.ticksToEnd < 0 ? 6 : c.ticksToEnd + 1;
        EXPECT_EQ(lines(dataFile).size(), size_t(1 + expected));
        const auto done = popupsTitled("Data Acquisition");
        if (c.completion) {
            ASSERT_EQ(done.size(), 1u);
            EXPECT_EQ(done[0].text, c.completion);
        } else {
            EXPECT_TRUE(done.empty());
        }
        // Empties the list, so that the single message expected in the next row can only be its
        // own.
        uitest::takePopups();
    }
}

// The columns a session writes: which quantities, and their decimals by the
// model's ratings (two below 100, one from 100 up).
TEST_F(Session, ColumnsFollowTheQuantitiesAndTheRatings) {
    // Simulation and the ZMA600-4 are opposites: 12 V / 100 A puts two decimals on the voltage and
    // one on the current, 600 V / 4 A the reverse. Together they show that each column follows its
    // own rating.
    struct Case {
        const char *model; // nullptr: simulation, the default model rated 12 V / 100 A
        int v, i;
        const char *header;
        // Both number patterns are seven characters wide, 4 + 1 + 2 with two decimals and 5 + 1 +
        // 1 with one, so the columns keep their width whatever the rating.
        const char *line;
    } cases[] = {
        {nullptr, 1, 1, "Time      Voltage  Current", R"(\d\d:\d\d:\d\d [ \d-]{4}\.\d\d [ \d-]{5}\.\d)"},
        {nullptr, 0, 1, "Time      Current", R"(\d\d:\d\d:\d\d [ \d-]{5}\.\d)"},
        {"ZMA600-4", 1, 1, "Time      Voltage  Current", R"(\d\d:\d\d:\d\d [ \d-]{5}\.\d [ \d-]{4}\.\d\d)"},
        {"ZMA600-4", 1, 0, "Time      Voltage", R"(\d\d:\d\d:\d\d [ \d-]{5}\.\d)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.model ? c.model : "simulation") + " V=" + std::to_string(c.v) +
                     " I=" + std::to_string(c.i));
        // Declared outside the if so that the emulator lives until the run is over. Left empty it
        // gives a null pointer, which makes run() choose simulation.
        std::unique_ptr<pelkor::emu::Emulator> emu;
        if (c.model) {
            pelkor::emu::Options o;
            o.model = c.model;
            emu = std::make_unique<pelkor::emu::Emulator>(o);
        }
        std::filesystem::remove(dataFile);
        run(
            [&] {
                configure({.logVoltage = c.v, .logCurrent = c.i, .mode = PELKOR_ACQ_SAMPLES, .samples = 2});
                start();
                ASSERT_EQ(tick(), 1);
            },
            emu.get());
        const auto got = lines(dataFile);
        // Two samples and the header. The count has to hold before the first line is read.
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0], c.header);
        // regex_match needs the whole line to fit, so an extra column or trailing blanks would
        // fail here.
        for (size_t k = 1; k < got.size(); ++k)
            EXPECT_TRUE(std::regex_match(got[k], std::regex(c.line))) << "'" << got[k] << "'";
        uitest::takePopups();
    }
}

// One run goes through refusal, No, a newly chosen file, Yes and a cancelled choice. The steps
// build on each other: the file's content, the chosen path and the selection status carry over.
TEST_F(Session, OverwriteQuestionComesUnlessTheFileWasJustChosen) {
    const std::string warning = "The file being written to already exists:\n" + dataFile +
                                "\n\nAll contents of the file will be lost if you do\nnot select another file "
                                "name.\n\nDo you want to overwrite the file?";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the program starts.
    std::ofstream(dataFile) << "old\n";
    run([&] {
        EXPECT_EQ(acqCtrl(ACQPANEL_DATA_FILE).text, "Data file: " + dataFile);
        // No quantity: refused, nothing touched.
        configure({.logVoltage = 0, .logCurrent = 0, .mode = PELKOR_ACQ_SAMPLES, .samples = 3});
        // The setup is refused before the overwrite question is reached, though the file exists:
        // no answer has been prepared for one.
        start();
        EXPECT_FALSE(running());
        auto refused = popupsTitled("Invalid Setup!");
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].text, "You must select at least one parameter for data acquisition.");
        EXPECT_EQ(readText(dataFile), "old\n");

        // An existing file: the question; No keeps it.
        configure({.mode = PELKOR_ACQ_SAMPLES, .samples = 3});
        // The answer has to be waiting before Start, because the question is asked and answered
        // inside that call.
        uitest::answerConfirm(false);
        start();
        EXPECT_FALSE(running());
        auto asked = popupsTitled("Warning!");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].text, warning);
        auto corrective = popupsTitled("Corrective Action");
        ASSERT_EQ(corrective.size(), 1u);
        EXPECT_EQ(corrective[0].text, "Click the 'Save File As' button, to select\na new file name.");
        EXPECT_EQ(readText(dataFile), "old\n");

        // Chosen with Save File As: overwritten without a question, once.
        uitest::takePopups();
        // The path chosen is the one already in use, so the missing question below comes from the
        // act of choosing and not from a new name.
        uitest::answerFile(dataFile);
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, 12), 0) << uitest::lastError();
        auto chosen = uitest::takePopups();
        ASSERT_EQ(chosen.size(), 1u);
        EXPECT_EQ(chosen[0].title, "Select or Create a file to store the data into");
        EXPECT_EQ(chosen[0].defaultDirectory, "");
        EXPECT_EQ(chosen[0].defaultFileSpec, dataFile);
        EXPECT_EQ(chosen[0].fileTypeList, "*.dat");
        EXPECT_EQ(chosen[0].buttonLabel, VAL_SAVE_BUTTON);
        EXPECT_EQ(chosen[0].allowCancel, 1);
        EXPECT_EQ(chosen[0].allowMakeDirectory, 1);
        // Nonzero after a choice and 0 after a cancelled one. The start that follows a choice uses
        // up this permission, which is why the next start asks again.
        EXPECT_NE(gsiSelectionStatus, 0);
        start();
        EXPECT_TRUE(popupsTitled("Warning!").empty());
        EXPECT_TRUE(running());
        EXPECT_EQ(lines(dataFile).size(), 2u) << "truncated, then header and the first sample";
        // The session has to end here, as the next step needs Start to be available again.
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP), 0);

        // The start after that asks again; Yes overwrites.
        uitest::takePopups();
        // Set again because Stop has put the termination ring back to manual.
        configure({.mode = PELKOR_ACQ_SAMPLES, .samples = 3});
        uitest::answerConfirm(true);
        start();
        EXPECT_EQ(popupsTitled("Warning!").size(), 1u);
        EXPECT_TRUE(running());
        EXPECT_EQ(lines(dataFile).size(), 2u);

        // A cancelled choice keeps the path.
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP), 0);
        // Only the selection status changes on Cancel; the path of the last accepted choice stays
        // in force.
        uitest::answerFileCancel();
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, 12), 0);
        EXPECT_EQ(std::string(gaucPathName), dataFile);
        EXPECT_EQ(gsiSelectionStatus, 0);

        // Another file chosen: the panel follows.
        uitest::answerFile(dir + "/other.dat");
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, 12), 0);
        EXPECT_EQ(acqCtrl(ACQPANEL_DATA_FILE).text, "Data file: " + dir + "/other.dat");
    });
}

TEST_F(Session, ABareFileNameIsShownWithTheWorkingFolder) {
    // Has to be set before run(), which passes it on the command line. A name without a folder is
    // completed with the current one for display.
    startFile = "PlkData.dat";
    run([&] {
        EXPECT_EQ(acqCtrl(ACQPANEL_DATA_FILE).text,
                  "Data file: " + std::filesystem::current_path().string() + "/PlkData.dat");
    });
}

TEST_F(Session, ADataFileOptionWithoutAUsablePathEndsTheStart) {
    // The option as the last word without a value, and a path of 600 characters, are among the
    // forms that have to be turned down at start-up.
    const std::vector<std::vector<std::string>> cases = {
        {"--data-file"}, {"--data-file", ""}, {"--data-file", std::string(600, 'd')}};
    for (const auto &options : cases) {
        // The size is looked at first because the row with the option alone has no second element
        // to read.
        SCOPED_TRACE(options.size() == 1 ? "no path" : "path of " + std::to_string(options[1].size()));
        EXPECT_EQ(appfx::startProgram(options), -1);
    }
}

TEST_F(Session, StopReturnsTheRingToManualAndRestoresThePanel) {
    run([&] {
        // One hour at the default step of 2 s is 3600 / 2 = 1800 steps, far more than the test
        // takes, so only Stop can end this session.
        configure({.mode = PELKOR_ACQ_DURATION, .durationHours = 1});
        EXPECT_TRUE(acqCtrl(ACQPANEL_DURATION_HOURS).visible);
        start();
        // Running: settings dimmed, Stop instead of Start, polling slowed down.
        for (int id : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 21, 22})
            EXPECT_TRUE(acqCtrl(id).dimmed) << "control " << id;
        EXPECT_FALSE(acqCtrl(ACQPANEL_START).visible);
        EXPECT_TRUE(acqCtrl(ACQPANEL_STOP).visible);
        EXPECT_FALSE(acqCtrl(ACQPANEL_SHOW_PROGRESS).dimmed);
        // The main panel polls every 1.5 s during a session and every 1.2 s after it;
        // expectEndedSession checks the return.
        EXPECT_DOUBLE_EQ(uitest::control(gMainPanelHandle, MAINPANEL_TIMER).interval, 1.5);
        EXPECT_TRUE(running());
        EXPECT_DOUBLE_EQ(acqCtrl(ACQPANEL_TIMER).interval, 2.0);
        EXPECT_EQ(guliSamples, 1800u); // 1801 samples, the first one taken
        ASSERT_EQ(tick(), 1);

        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP), 0);
        // Back at manual, the duration controls have no use and are hidden, which the loop below
        // checks by number.
        EXPECT_EQ(acqCtrl(ACQPANEL_TERMINATION).value, PELKOR_ACQ_MANUAL);
        for (int id : {8, 9, 10, 11})
            EXPECT_FALSE(acqCtrl(id).visible) << "control " << id;
        expectEndedSession();
        EXPECT_EQ(guliSamples, 1799u) << "kept until the next start";
    });
    EXPECT_TRUE(popupsTitled("Data Acquisition").empty());
    // Header, the sample from Start and the one from the single tick. Stop itself adds no line.
    EXPECT_EQ(lines(dataFile).size(), 3u);
}

// The main panel's button stays dimmed while the acquisition panel is shown or a session runs.
// Closing the panel during a session therefore does not bring it back; the end of the session
// does.
TEST_F(Session, ClosingThePanelLeavesTheSessionRunningToItsEnd) {
    run([&] {
        EXPECT_TRUE(uitest::control(gMainPanelHandle, MAINPANEL_DATA_ACQ).dimmed);
        configure({.mode = PELKOR_ACQ_SAMPLES, .samples = 3});
        start();
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_CLOSE), 0);
        EXPECT_FALSE(uitest::panelVisible(gDataAcqPanelHandle));
        EXPECT_TRUE(uitest::control(gMainPanelHandle, MAINPANEL_DATA_ACQ).dimmed);
        ASSERT_EQ(tick(), 1);
        EXPECT_TRUE(uitest::control(gMainPanelHandle, MAINPANEL_DATA_ACQ).dimmed);
        // Start took the first of the three samples, so this second tick takes the last one and
        // ends the session while its panel is hidden.
        ASSERT_EQ(tick(), 1);
        EXPECT_FALSE(running());
        EXPECT_FALSE(uitest::control(gMainPanelHandle, MAINPANEL_DATA_ACQ).dimmed);

        // Displayed again and closed while idle, by the button or the window's
        // close item: the main panel's button comes back at once.
        for (bool closeItem : {false, true}) {
            ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ), 0);
            EXPECT_TRUE(uitest::control(gMainPanelHandle, MAINPANEL_DATA_ACQ).dimmed);
            ASSERT_EQ(closeItem ? uitest::closePanel(gDataAcqPanelHandle)
                                : uitest::commit(gDataAcqPanelHandle, ACQPANEL_CLOSE),
                      0);
            EXPECT_FALSE(uitest::panelVisible(gDataAcqPanelHandle));
            EXPECT_FALSE(uitest::control(gMainPanelHandle, MAINPANEL_DATA_ACQ).dimmed);
        }
    });
    // Header and three samples: showing and closing the idle panel twice has added nothing to the
    // file.
    EXPECT_EQ(lines(dataFile).size(), 4u);
    EXPECT_EQ(popupsTitled("Data Acquisition").size(), 1u);
}

// The I/O worker takes the samples on their own clock while a help popup is
// held open; the panel writes each once, with its own time, as it gets them.
// (Run under AddressSanitizer in CI: the hand-over of every sample included.)
TEST_F(Session, SamplesKeepTheirScheduleWhileAPopupIsOpen) {
    run([&] {
        configure({.mode = PELKOR_ACQ_SAMPLES, .samples = 3});
        start();
        // Set up before the popup opens, since MessagePopup does not return until the box is
        // closed. At 2.5 s the box has been open past the second sample, due 2 s after the first.
        QTimer::singleShot(2500, [] {
            if (auto *box = QApplication::activeModalWidget())
                box->close();
        });
        // Scripted popups are switched off for this one call so that a real modal box appears.
        // They are switched on again before the session's own completion message is due.
        uitest::scriptPopups(false);
        MessagePopup("Help", "Held open while the samples are taken.");
        uitest::scriptPopups(true);
        // No tick() is used here: the samples come by the real clock. The third is due about 4 s
        // after Start, and the 20 s limit keeps a stalled session from hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (running() && std::chrono::steady_clock::now() < until) {
            uitest::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(running());
        uitest::takePopups();
    });
    const auto written = lines(dataFile);
    ASSERT_EQ(written.size(), 4u); // the header and three samples
    // A set drops duplicates, so two samples written with the same time would leave fewer than
    // three entries.
    std::set<std::string> times;
    for (size_t i = 1; i < written.size(); ++i)
        times.insert(written[i].substr(0, written[i].find(' ')));
    EXPECT_EQ(times.size(), 3u) << "samples 2 s apart carry three times";
}

// Three samples succeed, then the emulator reports a fault and the next measurement fails. The
// program has to quit with the error while the lines already taken stay readable.
TEST_F(Session, MeasurementFailureEndsWithTheReportAndKeepsEveryLineTaken) {
    pelkor::emu::Options o;
    o.model = "ZMA60-20";
    pelkor::emu::Emulator emu(o);
    std::vector<std::string> onDisk;
    const int rc = run(
        [&] {
            // All defaults, so termination is manual and the session cannot end for any other
            // reason than the failure.
            configure({});
            start();
            ASSERT_EQ(tick(), 1);
            ASSERT_EQ(tick(), 1);
            emu.forceStatusBits(pelkor::emu::status::OT); // the status check after the measurement fails
            // The tick is still delivered and returns 1; the failure shows in the quit request.
            // The next tick is held back because the timers are suspended.
            ASSERT_EQ(tick(), 1);
            EXPECT_TRUE(uitest::quitRequested());
            EXPECT_EQ(uitest::quitCode(), (int)PELKOR_ERROR_INSTRUMENT_STATUS);
            EXPECT_TRUE(uitest::timersSuspended());
            EXPECT_EQ(tick(), 0);
            // Read inside the run, so the lines must have been flushed one by one and cannot owe
            // their presence to a later close.
            onDisk = lines(dataFile); // the program has not closed the file
        },
        &emu);
    // The error travels in the quit code checked above; the program's own result is 0 all the
    // same.
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(onDisk.size(), 4u) << "header and the three samples before the failure";
    EXPECT_EQ(onDisk[0], "Time      Voltage  Current");
    EXPECT_EQ(popupsTitled("Error!").size(), 1u);
}

TEST_F(Session, ChartsAreSetUpForEachSessionAndKeepOneScreen) {
    run([&] {
        const int p = gProgressPanelHandle;
        // With 40 samples the session is still running after Start and 35 ticks, which the checks
        // on hiding the charts rely on.
        configure({.mode = PELKOR_ACQ_SAMPLES, .samples = 40});
        start();
        for (int k = 0; k < 35; ++k)
            ASSERT_EQ(tick(), 1);
        auto v = uitest::chart(p, PROGPANEL_VOLTAGE_CHART);
        auto i = uitest::chart(p, PROGPANEL_CURRENT_CHART);
        // The simulated model is rated 12 V / 100 A.
        EXPECT_TRUE(v.visible);
        EXPECT_EQ(v.top, 10);
        EXPECT_EQ(v.height, 225);
        // Only the lower chart carries the axis name, as both share the same sample numbers.
        EXPECT_EQ(v.xName, "");
        EXPECT_EQ(v.yDivisions, 5);
        EXPECT_EQ(v.yPrecision, 1);
        EXPECT_DOUBLE_EQ(v.yMin, 0.0);
        EXPECT_DOUBLE_EQ(v.yMax, 12.0);
        EXPECT_EQ(v.pointsPerScreen, 31);
        EXPECT_TRUE(i.visible);
        // The current chart begins where the voltage chart ends: 10 + 225 = 235. It reaches down
        // to 235 + 240 = 475.
        EXPECT_EQ(i.top, 235);
        EXPECT_EQ(i.height, 240);
        EXPECT_EQ(i.xName, "Sample Number");
        EXPECT_EQ(i.yPrecision, 1);
        EXPECT_DOUBLE_EQ(i.yMax, 100.0);
        // One point from Start and 35 from the ticks. This counts what was ever plotted, while the
        // points still held are limited to one screen of 31.
        EXPECT_EQ(v.plotted, 36);
        EXPECT_EQ(i.plotted, 36);
        EXPECT_LE(uitest::chartPoints(p, PROGPANEL_VOLTAGE_CHART).size(), 31u);

        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_SHOW_PROGRESS), 0);
        EXPECT_TRUE(uitest::panelVisible(p));
        for (int round = 0; round < 10; ++round) // each chart's layout may move the other's edge
            uitest::processEvents();
        // The two value axes have labels of different width, which would shift one grid against
        // the other unless the left edges are matched.
        EXPECT_NEAR(uitest::chart(p, PROGPANEL_VOLTAGE_CHART).plotLeft,
                    uitest::chart(p, PROGPANEL_CURRENT_CHART).plotLeft, 0.5)
            << "labels up to 12.0 and up to 100.0: the grids still line up";
        ASSERT_EQ(uitest::commit(p, PROGPANEL_CLOSE), 0);
        EXPECT_FALSE(uitest::panelVisible(p));
        EXPECT_TRUE(running()) << "hiding the charts does not touch the session";
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP), 0);

        // A current-only session: the current chart alone, over the whole height.
        configure({.logVoltage = 0, .logCurrent = 1, .mode = PELKOR_ACQ_SAMPLES, .samples = 3});
        // The first session left its data file behind, so this start asks about overwriting.
        uitest::answerConfirm(true);
        start();
        v = uitest::chart(p, PROGPANEL_VOLTAGE_CHART);
        i = uitest::chart(p, PROGPANEL_CURRENT_CHART);
        EXPECT_FALSE(v.visible);
        EXPECT_TRUE(i.visible);
        EXPECT_EQ(i.top, 10);
        // Alone, the chart covers the space of both: 10 + 465 gives the same lower edge of 475. It
        // also gets ten divisions in place of the five used at half height.
        EXPECT_EQ(i.height, 465);
        EXPECT_EQ(i.yDivisions, 10);
        EXPECT_EQ(i.xName, "Sample Number");
        EXPECT_EQ(i.pointsPerScreen, 6);
        // The 36 points of the first session and the one taken by this Start. The voltage chart,
        // not logged now, stays at 36.
        EXPECT_EQ(i.plotted, 37) << "the charts are not cleared between sessions";
        EXPECT_EQ(v.plotted, 36);
    });
}

// The minimum of 2 s applies to the whole step, not to the seconds field alone: 0.5 s is raised
// when it stands alone but kept beside one minute, which makes 60.5 s.
TEST_F(Session, StepTimeMinimumAppliesOnChangeAndOnFocus) {
    run([&] {
        const int p = gDataAcqPanelHandle;
        configure({.stepSeconds = 0.5});
        EXPECT_DOUBLE_EQ(acqCtrl(ACQPANEL_STEP_SECONDS).value, 2.0);
        configure({.stepSeconds = 0.5, .stepMinutes = 1});
        EXPECT_DOUBLE_EQ(acqCtrl(ACQPANEL_STEP_SECONDS).value, 0.5);
        EXPECT_DOUBLE_EQ(fnCalculateStepTime(), 60.5);
        // Saved with 0 min 0.5 s (bypassing the callbacks), then recalled on focus.
        SetCtrlVal(p, ACQPANEL_STEP_MINUTES, (unsigned short)0);
        // Writes the state file while the panel holds a step of only 0.5 s, a combination the
        // panel's own callbacks would have corrected.
        SavePanelState(p, (std::string(getenv("XDG_CONFIG_HOME")) + "/pelkor/" + PELKOR_DATAACQ_STATE_FILE).c_str(), 0);
        // The main panel is activated first so that the acquisition panel gains the focus anew;
        // gaining it is what recalls the file and applies the minimum.
        ASSERT_EQ(uitest::activatePanel(gMainPanelHandle), 0);
        ASSERT_EQ(uitest::activatePanel(p), 0);
        EXPECT_DOUBLE_EQ(acqCtrl(ACQPANEL_STEP_SECONDS).value, 2.0);
    });
}

// A data file that can no longer be written: the session ends, the operator
// is told, and the lines written before are kept, or, when even the copy
// fails, told plainly that they are lost and where they last were.
TEST_F(Session, RemovedDataFolderEndsTheSessionAndRescuesTheLinesOrSaysTheyAreLost) {
    const std::string sub = dir + "/removed";
    // Remembered because the second round moves the whole process to another working folder, which
    // later tests would inherit.
    const auto home = std::filesystem::current_path();
    for (const bool copyFails : {false, true}) {
        SCOPED_TRACE(copyFails ? "the copy fails" : "the copy is made");
        // Made anew in each round, since the round before deleted it.
        std::filesystem::create_directories(sub);
        startFile = sub + "/data.dat";
        run([&] {
            configure({.mode = PELKOR_ACQ_MANUAL});
            start();
            ASSERT_EQ(tick(), 1);
            ASSERT_EQ(tick(), 1);
            // Removes the name of a file the program still holds open. The loss can only be
            // noticed at the next sample.
            std::filesystem::remove_all(sub);
            if (copyFails) {
                // No configuration folder can be made, and the working folder
                // that is the fallback takes no new file (not even from root).
                setEnv("XDG_CONFIG_HOME", "/proc/no-such-folder");
                std::filesystem::current_path("/proc");
            }
            ASSERT_EQ(tick(), 1);
            // Undone straight after the tick, so that the checks and the program's end run in the
            // normal surroundings.
            std::filesystem::current_path(home);
            setEnv("XDG_CONFIG_HOME", configHome);
            EXPECT_FALSE(uitest::quitRequested());
            expectEndedSession();
        });
        // Repeated outside the lambda because a failed ASSERT leaves it early, before the lines
        // that restore the folder and the variable.
        std::filesystem::current_path(home);
        setEnv("XDG_CONFIG_HOME", configHome);
        const auto told = popupsTitled("Data File Error");
        ASSERT_EQ(told.size(), 1u);
        const std::string &text = told[0].text;
        // The message ends with a path on a line of its own: the rescued copy in one round, the
        // lost file in the other.
        const std::string last = text.substr(text.rfind('\n') + 1);
        if (copyFails) {
            EXPECT_NE(text.find("The samples taken could NOT be kept"), std::string::npos) << text;
            EXPECT_EQ(text.find("Every sample taken"), std::string::npos) << text;
            EXPECT_EQ(last, sub + "/data.dat") << text;
        } else {
            EXPECT_NE(last.find("/pelkor/PlkData-rescued-"), std::string::npos) << text;
            // The header, the sample from Start and two from ticks. The tick that found the folder
            // gone adds no line to the copy.
            const auto kept = lines(last);
            ASSERT_EQ(kept.size(), 4u) << "header and the three samples taken before";
            EXPECT_EQ(kept[0], "Time      Voltage  Current");
        }
        uitest::reset();
    }
}

TEST_F(Session, UnwritableDataFileRefusesTheStartAndSaysSo) {
    struct Case {
        std::string path;
        // True where Start will ask about overwriting, so that an answer is prepared only for that
        // row. The other path lies in a folder that does not exist.
        bool exists;
        const char *says;
    } cases[] = {
        {"/dev/full", true, "The data file can no longer be written:\n/dev/full\n"}, // opens, no space for the header
        {dir + "/missing/data.dat", false, "The data file cannot be opened for writing:\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        startFile = c.path;
        run([&] {
            configure({.mode = PELKOR_ACQ_MANUAL});
            if (c.exists)
                uitest::answerConfirm(true);
            start();
            // A refused start has to leave the panel as if Start had not been pressed, with no
            // stream left open.
            expectIdlePanel();
            EXPECT_FALSE(uitest::quitRequested());
        });
        const auto told = popupsTitled("Data File Error");
        ASSERT_EQ(told.size(), 1u);
        // rfind with position 0 tests whether the text begins with the given words; what follows
        // them is left open.
        EXPECT_EQ(told[0].text.rfind(c.says, 0), 0u) << told[0].text;
        uitest::takePopups();
    }
}

// Each row right-clicks one control and expects exactly one help text. The checks at the end show
// that the clicks on Start and on both Close buttons did not act as ordinary presses.
TEST_F(Session, RightClickShowsEachHelpAndDoesNothingElse) {
    struct Case {
        int panel;   // 0 acquisition, 1 main, 2 progress
        int control; // 0: the panel itself
        const char *title, *starts;
    } cases[] = {
        {1, MAINPANEL_DATA_ACQ, "Data Acquisition", "This button allows you to perform data logging."},
        {0, 0, "Data Acquisition", "This panel can be used to Configure and Start a data"},
        {0, 12, "Save File As", "This option allows you to write the data to a new"},
        {0, ACQPANEL_STEP_SECONDS, "Step Time Interval", "These controls allow you to set how much time elapses"},
        {0, ACQPANEL_TERMINATION, "Acquisition Termination", "This control allows you to select how the Data"},
        {0, ACQPANEL_NUM_SAMPLES, "Number of Samples", "This control allows you to select how many samples"},
        {0, ACQPANEL_START, "Start Acquisition", "This button will instruct the program to start"},
        {0, ACQPANEL_STOP, "Stop Acquisition", "This button will terminate the current Data"},
        {0, ACQPANEL_CLOSE, "Close Panel", "This button will hide the Data Acquisition panel"},
        {0, ACQPANEL_SHOW_PROGRESS, "Show Progress", "Pressing this control button will display a new panel"},
        {2, PROGPANEL_CLOSE, "Close Panel", "Pressing this control button will hide the Progress panel."},
    };
    run([&] {
        // This mode makes the sample count control visible, which its own row needs to be clicked.
        configure({.mode = PELKOR_ACQ_SAMPLES});
        // Hidden and dimmed controls take no clicks; show them for the help.
        SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_STOP, ATTR_VISIBLE, 1);
        SetCtrlAttribute(gDataAcqPanelHandle, ACQPANEL_SHOW_PROGRESS, ATTR_DIMMED, 0);
        SetCtrlAttribute(gMainPanelHandle, MAINPANEL_DATA_ACQ, ATTR_DIMMED, 0);
        DisplayPanel(gProgressPanelHandle);
        // Drops whatever the preparation brought up, so that the first row's single popup is its
        // help.
        uitest::takePopups();
        for (const auto &c : cases) {
            const int panel = c.panel == 0   ? gDataAcqPanelHandle
                              : c.panel == 1 ? gMainPanelHandle
                                             : gProgressPanelHandle;
            // Control 0 stands for the panel's background, which has a hook of its own.
            ASSERT_EQ(c.control ? uitest::rightClick(panel, c.control) : uitest::rightClickPanel(panel), 0)
                << c.title << ": " << uitest::lastError();
            const auto shown = uitest::takePopups();
            ASSERT_EQ(shown.size(), 1u) << c.title;
            EXPECT_EQ(shown[0].title, c.title);
            EXPECT_EQ(shown[0].text.rfind(c.starts, 0), 0u) << shown[0].text;
        }
        EXPECT_FALSE(running());
        EXPECT_TRUE(uitest::panelVisible(gDataAcqPanelHandle));
        EXPECT_TRUE(uitest::panelVisible(gProgressPanelHandle));
    });
    // The file is created by a start, so its absence confirms that no session was begun at any
    // point.
    EXPECT_FALSE(std::filesystem::exists(dataFile));
}

} // namespace
