// The sequence runner against the emulator: what the supply receives, the
// step and pass displays, the hold times and the panel's state in each phase.
#include "acquisition.h"
#include "seq_fixture.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

using namespace appfx;
using namespace seqfx;
using pelkor::emu::Emulator;

namespace {

// One setting as the supply received it, e.g. {"VSET", 5.0}.
struct Setting {
    std::string command;
    double value;
    bool operator==(const Setting &o) const { return command == o.command && std::abs(value - o.value) < 1e-6; }
};

std::ostream &operator<<(std::ostream &os, const Setting &s) {
    return os << s.command << ' ' << s.value;
}

// The voltage, current and OVP settings of the transcript, in order.
std::vector<Setting> settingsSent(const Emulator &emu) {
    std::vector<Setting> out;
    for (const auto &entry : emu.transcript()) {
        std::istringstream in(entry.message);
        Setting s{};
        in >> s.command;
        if ((s.command == "VSET" || s.command == "ISET" || s.command == "OVSET") && (in >> s.value))
            out.push_back(s);
    }
    return out;
}

std::vector<Setting> stepSettings(double v, double i, double ovp) {
    return {{"VSET", v}, {"ISET", i}, {"OVSET", ovp}};
}

std::vector<Setting> concat(std::initializer_list<std::vector<Setting>> parts) {
    std::vector<Setting> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

const std::vector<Setting> kZeroed = {{"VSET", 0.0}, {"ISET", 0.0}};

// The operator picks the acquisition's data file with Save File As (a button
// without a constant of its own): written without an overwrite question.
void chooseDataFile(const std::string &path) {
    constexpr int kSaveFileAs = 12;
    uitest::answerFile(path);
    ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, kSaveFileAs), 0) << uitest::lastError();
}

int step() {
    return (int)seqCtrl(SEQPANEL_PRESENT_STEP).value;
}
int pass() {
    return (int)seqCtrl(SEQPANEL_REPEAT_COUNT).value;
}
bool tick() {
    const int delivered = uitest::timerTick(gSequencePanelHandle, SEQPANEL_TIMER);
    EXPECT_FALSE(uitest::quitRequested());
    return delivered == 1;
}

// Rows drawn as the running one: every cell on another background than the
// table's own.
std::vector<int> markedRows() {
    int plain = 0;
    EXPECT_GE(GetTableColumnAttribute(gSequencePanelHandle, SEQPANEL_TABLE, 1, ATTR_TEXT_BGCOLOR, &plain), 0);
    std::vector<int> out;
    for (int r = 1; r <= rows(); ++r) {
        int marked = 0;
        for (int c = 1; c <= 6; ++c) {
            int color = 0;
            GetTableCellAttribute(gSequencePanelHandle, SEQPANEL_TABLE, MakePoint(c, r), ATTR_TEXT_BGCOLOR, &color);
            marked += color != plain;
        }
        EXPECT_TRUE(marked == 0 || marked == 6) << "row " << r << " is marked in part";
        if (marked)
            out.push_back(r);
    }
    return out;
}

int firstVisibleRow() {
    int row = 0;
    GetCtrlAttribute(gSequencePanelHandle, SEQPANEL_TABLE, ATTR_FIRST_VISIBLE_ROW, &row);
    return row;
}

enum class Phase { Idle, Running, Paused };

// The panel and menu state of each phase of a run.
void expectPhase(Phase phase, const char *where) {
    SCOPED_TRACE(where);
    const bool running = phase == Phase::Running, inRun = phase != Phase::Idle;
    EXPECT_EQ(seqCtrl(SEQPANEL_TIMER).enabled, running);
    EXPECT_EQ(seqCtrl(SEQPANEL_TABLE).dimmed, running);
    EXPECT_EQ(seqCtrl(SEQPANEL_REPEAT).dimmed, inRun);
    EXPECT_EQ(seqCtrl(SEQPANEL_CLOSE).dimmed, inRun);
    int closeItem = -1;
    GetPanelAttribute(gSequencePanelHandle, ATTR_CLOSE_ITEM_VISIBLE, &closeItem);
    EXPECT_EQ(closeItem, inRun ? 0 : 1);
    EXPECT_EQ(uitest::menuDimmed(gSequenceMenuBarHandle, SEQMENU_FILE), inRun);
    EXPECT_EQ(uitest::menuDimmed(gSequenceMenuBarHandle, SEQMENU_EDIT), inRun);
    EXPECT_EQ(uitest::menuDimmed(gSequenceMenuBarHandle, SEQMENU_RUN), running);
    EXPECT_EQ(uitest::menuDimmed(gSequenceMenuBarHandle, SEQMENU_PAUSE), !running);
    EXPECT_EQ(uitest::menuDimmed(gSequenceMenuBarHandle, SEQMENU_SKIP), !running);
    EXPECT_EQ(uitest::menuDimmed(gSequenceMenuBarHandle, SEQMENU_STOP), !inRun);
    EXPECT_EQ(seqCtrl(SEQPANEL_RUNNING).visible, running);
    EXPECT_EQ(seqCtrl(SEQPANEL_PAUSED).visible, phase == Phase::Paused);
    for (int shownInRun : {SEQPANEL_PRESENT_STEP, SEQPANEL_REPEAT_COUNT, SEQPANEL_OVP_STATE, 12, 13})
        EXPECT_EQ(seqCtrl(shownInRun).visible, inRun) << shownInRun;
    EXPECT_EQ(guiSequenceRepeat == 0, !inRun);
}

} // namespace

class RunnerTest : public AppTest {
protected:
    // A ZMA60-20 over a pseudo-terminal, its OVP limit moved to 20 V so that a
    // step asking for the maximum (66 V) shows on the wire; then the editor.
    void start(
        Emulator &emu, const std::function<void()> &beforeEditor = [] {}) {
        setEnv("PELKOR_ASRL9", emu.servePty());
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9), 0);
        connect();
        ASSERT_FALSE(uitest::quitRequested());
        ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_OVP, 20.0), 0);
        ASSERT_NEAR(emu.state().ovset, 20.0, 1e-9);
        beforeEditor();
        openEditor();
        uitest::takePopups();
    }
    static pelkor::emu::Options model() {
        pelkor::emu::Options o;
        o.model = "ZMA60-20";
        return o;
    }
};

TEST_F(RunnerTest, ThreePassesOverTwoStepsSendEveryStepAndEndAtZero) {
    Emulator emu(model());
    runProgram([&] {
        start(emu);
        addSteps({{5, 1, 0, 0, 0, 30}, {10, 2, 12, 0, 1, 0}});
        setRepeat(3);
        expectPhase(Phase::Idle, "before the run");
        EXPECT_TRUE(seqCtrl(14).visible);
        emu.clearTranscript();

        EXPECT_TRUE(markedRows().empty());
        menu(SEQMENU_RUN);
        expectPhase(Phase::Running, "after Run");
        EXPECT_FALSE(seqCtrl(14).visible);
        EXPECT_FALSE(seqCtrl(15).visible);
        std::vector<std::pair<int, int>> shown = {{step(), pass()}};
        std::vector<std::vector<int>> marked = {markedRows()};
        std::vector<double> holds = {seqCtrl(SEQPANEL_TIMER).interval};
        for (int i = 0; i < 5; ++i) {
            ASSERT_TRUE(tick());
            shown.emplace_back(step(), pass());
            marked.push_back(markedRows());
            holds.push_back(seqCtrl(SEQPANEL_TIMER).interval);
            EXPECT_TRUE(seqCtrl(SEQPANEL_TIMER).running);
        }
        const std::vector<std::pair<int, int>> expected = {{1, 1}, {2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}};
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(marked, (std::vector<std::vector<int>>{{1}, {2}, {1}, {2}, {1}, {2}}));
        EXPECT_EQ(holds, (std::vector<double>{30, 60, 30, 60, 30, 60}));
        expectPhase(Phase::Running, "last step");

        ASSERT_TRUE(tick()); // the last step of the last pass has run its time
        expectPhase(Phase::Idle, "after the run");
        EXPECT_TRUE(markedRows().empty());
        EXPECT_FALSE(seqCtrl(14).visible); // the hints stay hidden
        EXPECT_EQ(gsliPresentStep, 0);
        EXPECT_EQ(guiRepeatCount, 1);

        // Step 1 raises the OVP limit (to the maximum), so the limit goes first;
        // step 2 lowers it, so it goes last: no step trips the supply itself.
        const auto pass1 = concat({{{"OVSET", 66}, {"VSET", 5}, {"ISET", 1}}, stepSettings(10, 2, 12)});
        EXPECT_EQ(settingsSent(emu), concat({pass1, pass1, pass1, kZeroed}));
        EXPECT_TRUE(uitest::popups().empty());
    });
}

TEST_F(RunnerTest, PauseThenRunSendsThePausedStepAgainWithItsEditsAndHoldsItForItsFullTime) {
    Emulator emu(model());
    runProgram([&] {
        start(emu);
        addSteps({{5, 1, 30, 0, 75, 0}, {10, 2, 12, 0, 0, 90}});
        menu(SEQMENU_RUN);
        EXPECT_NEAR(seqCtrl(SEQPANEL_TIMER).interval, 4500, 0.5); // 0 h 75 min 0 s
        ASSERT_TRUE(tick());
        ASSERT_EQ(step(), 2);
        EXPECT_NEAR(seqCtrl(SEQPANEL_TIMER).interval, 90, 0.5);

        menu(SEQMENU_PAUSE);
        expectPhase(Phase::Paused, "paused");
        EXPECT_FALSE(tick()); // no tick reaches a paused run
        EXPECT_EQ(step(), 2);
        EXPECT_EQ(markedRows(), std::vector<int>{2}); // the paused step stays marked
        // The cells can be edited while paused; the paused step is sent as it is now.
        ASSERT_EQ(uitest::editCell(gSequencePanelHandle, SEQPANEL_TABLE, 2, 1, 11.0), 0) << uitest::lastError();
        emu.clearTranscript();

        menu(SEQMENU_RUN);
        expectPhase(Phase::Running, "resumed");
        EXPECT_EQ(step(), 2);
        EXPECT_EQ(pass(), 1);
        EXPECT_NEAR(seqCtrl(SEQPANEL_TIMER).interval, 90, 0.5);
        EXPECT_TRUE(seqCtrl(SEQPANEL_TIMER).running);
        // Current and OVP are unchanged, so the driver's cache keeps them off the wire.
        EXPECT_EQ(settingsSent(emu), (std::vector<Setting>{{"VSET", 11.0}}));
        EXPECT_NEAR(emu.state().vset, 11.0, 1e-9);

        // Pause and resume again without an edit: the same step, its full 90 s.
        menu(SEQMENU_PAUSE);
        menu(SEQMENU_RUN);
        EXPECT_EQ(step(), 2);
        EXPECT_NEAR(seqCtrl(SEQPANEL_TIMER).interval, 90, 0.5);
        ASSERT_TRUE(tick());
        expectPhase(Phase::Idle, "run complete");
        EXPECT_EQ(emu.state().vset, 0.0);
        EXPECT_EQ(emu.state().iset, 0.0);
        EXPECT_NEAR(emu.state().ovset, 12.0, 1e-9); // the last step's OVP limit stays
    });
}

TEST_F(RunnerTest, SkipStartsTheNextStepOrPassAtOnceAndRefusesOnTheVeryLastStep) {
    Emulator emu(model());
    runProgram([&] {
        start(emu);
        addSteps({{5, 1, 0, 0, 0, 30}, {10, 2, 12, 0, 1, 0}});
        setRepeat(3);
        menu(SEQMENU_RUN);
        std::vector<std::pair<int, int>> shown;
        const auto note = [&] { shown.emplace_back(step(), pass()); };
        menu(SEQMENU_SKIP); // step 2 of pass 1
        note();
        menu(SEQMENU_SKIP); // last step of pass 1: pass 2 starts
        note();
        EXPECT_NEAR(seqCtrl(SEQPANEL_TIMER).interval, 30, 0.5);
        ASSERT_TRUE(tick());
        note();
        menu(SEQMENU_SKIP);
        note();
        menu(SEQMENU_SKIP);
        note();
        EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{2, 1}, {1, 2}, {2, 2}, {1, 3}, {2, 3}}));
        EXPECT_TRUE(uitest::popups().empty());

        const auto sentBefore = settingsSent(emu).size();
        menu(SEQMENU_SKIP); // the last step of the last pass
        const auto popups = uitest::takePopups();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].title, "Invalid!");
        EXPECT_EQ(popups[0].text, "The current step is the last step in the sequence.");
        EXPECT_EQ(settingsSent(emu).size(), sentBefore);
        EXPECT_EQ(step(), 2);
        EXPECT_EQ(pass(), 3);
        expectPhase(Phase::Running, "after the refused skip");
        ASSERT_TRUE(tick());
        expectPhase(Phase::Idle, "run complete");
    });
}

TEST_F(RunnerTest, StopWhileRunningOrPausedSendsZeroAndTheNextRunStartsAfresh) {
    Emulator emu(model());
    runProgram([&] {
        start(emu);
        addSteps({{5, 1, 0, 0, 0, 30}, {10, 2, 12, 0, 1, 0}});
        setRepeat(3);
        for (bool paused : {false, true}) {
            SCOPED_TRACE(paused ? "stop while paused" : "stop while running");
            menu(SEQMENU_RUN);
            ASSERT_TRUE(tick());
            ASSERT_TRUE(tick()); // pass 2
            ASSERT_EQ(pass(), 2);
            if (paused)
                menu(SEQMENU_PAUSE);
            emu.clearTranscript();
            menu(SEQMENU_STOP);
            expectPhase(Phase::Idle, "stopped");
            EXPECT_EQ(settingsSent(emu), kZeroed);
            EXPECT_FALSE(tick());
        }
        // The repeat value is read afresh.
        setRepeat(1);
        menu(SEQMENU_RUN);
        EXPECT_EQ(step(), 1);
        EXPECT_EQ(pass(), 1);
        EXPECT_EQ(guiSequenceRepeat, 1);
        ASSERT_TRUE(tick());
        ASSERT_TRUE(tick()); // one pass only
        expectPhase(Phase::Idle, "single pass complete");
        EXPECT_FALSE(seqCtrl(SEQPANEL_REPEAT_COUNT).visible);
    });
}

TEST_F(RunnerTest, RunWithAnEmptyTableSaysSoAndSendsNothing) {
    Emulator emu(model());
    runProgram([&] {
        start(emu);
        emu.clearTranscript();
        menu(SEQMENU_RUN);
        const auto popups = uitest::takePopups();
        ASSERT_EQ(popups.size(), 1u);
        EXPECT_EQ(popups[0].title, "Error!");
        expectPhase(Phase::Idle, "refused");
        EXPECT_TRUE(settingsSent(emu).empty());
    });
}

TEST_F(RunnerTest, ADriverErrorDuringAStepEndsTheProgramWithItsStatus) {
    Emulator emu(model());
    int code = 0;
    const int rc = runProgram([&] {
        start(emu);
        addSteps({{5, 1, 0, 0, 0, 30}, {10, 2, 12, 0, 1, 0}});
        menu(SEQMENU_RUN);
        emu.setPendingError(pelkor::emu::error::OutOfRange); // the supply reports an error at the next check
        uitest::timerTick(gSequencePanelHandle, SEQPANEL_TIMER);
        EXPECT_TRUE(uitest::quitRequested());
        code = uitest::quitCode();
        EXPECT_LT(code, 0);
        EXPECT_TRUE(uitest::timersSuspended());
        uitest::takePopups();
        uitest::onUnansweredPopup([](const std::string &) {});
    });
    EXPECT_EQ(rc, 0);
    const auto report = popupsTitled("Error!");
    ASSERT_EQ(report.size(), 1u);
    EXPECT_NE(report[0].text.find("IVI error code = " + std::to_string(code)), std::string::npos) << report[0].text;
}

TEST_F(AppTest, InSimulationAZeroHoldEndsAtOnceAndAnOvpCellOfZeroSelectsTheModelsMaximum) {
    runProgram([&] {
        chooseInterface(0);
        connect(); // ZMA12-100, OVP up to 13.2 V
        openEditor();
        addSteps({{4, 5, 0.5, 1, 0, 1}, {2, 3, 0, 0, 0, 0}});
        const auto setpoint = [](ViAttr attribute) {
            ViReal64 value = -1;
            EXPECT_GE(Pelkor_QuerySetpoint(gInstrumentHandle, "1", attribute, &value), 0);
            return value;
        };
        uitest::answerConfirm(true); // step 1's OVP limit is below its voltage: run it anyway
        menu(SEQMENU_RUN);
        EXPECT_EQ(popupsTitled("Warning!").size(), 1u);
        EXPECT_EQ(setpoint(PELKOR_ATTR_OVP_LIMIT), 0.5);
        EXPECT_EQ(setpoint(PELKOR_ATTR_CURRENT_LIMIT), 5.0);
        EXPECT_NEAR(seqCtrl(SEQPANEL_TIMER).interval, 3601, 0.5);
        ASSERT_TRUE(tick());
        // Step 2 holds 0 s: it ends as soon as it is applied, and the run with it.
        expectPhase(Phase::Idle, "complete");
        EXPECT_EQ(setpoint(PELKOR_ATTR_VOLTAGE_LEVEL), 0.0);
        EXPECT_EQ(setpoint(PELKOR_ATTR_CURRENT_LIMIT), 0.0);
        EXPECT_NEAR(setpoint(PELKOR_ATTR_OVP_LIMIT), 13.2, 1e-9);
    });
}

// Steps whose OVP limit is below their voltage are named before anything is
// sent; the operator may keep the panel as it is or run the steps as they are.
TEST_F(RunnerTest, StepsWithTheOvpLimitBelowTheirVoltageAreNamedBeforeTheRunAndTheOperatorChooses) {
    Emulator emu(model());
    runProgram([&] {
        start(emu);
        // an OVP cell of 0 is the model's 66 V: below only a voltage above it, never here
        addSteps({{10, 1, 5, 0, 0, 30}, {5, 1, 0, 0, 0, 30}, {12, 1, 12, 0, 0, 30}, {20, 2, 7.5, 0, 0, 30}});
        emu.clearTranscript();

        uitest::answerConfirm(false);
        menu(SEQMENU_RUN);
        auto warnings = popupsTitled("Warning!");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].kind, "confirm");
        EXPECT_EQ(warnings[0].text,
                  "These steps have an OVP limit below their voltage:\nStep 1: OVP limit 5 V, voltage "
                  "10 V\nStep 4: OVP limit 7.5 V, voltage 20 V\n\nThe supply will refuse such a step "
                  "or trip its over-voltage protection.\nRun the sequence anyway?");
        expectPhase(Phase::Idle, "declined");
        EXPECT_TRUE(settingsSent(emu).empty());
        uitest::takePopups();

        uitest::answerConfirm(true);
        menu(SEQMENU_RUN);
        EXPECT_EQ(popupsTitled("Warning!").size(), 1u);
        expectPhase(Phase::Running, "run anyway");
        EXPECT_FALSE(settingsSent(emu).empty());
        menu(SEQMENU_STOP);
    });
}

TEST_F(RunnerTest, APopupLeftOpenHoldsNeitherTheStepsNorTheSamplesAndThePanelCatchesUpWhenItCloses) {
    // Help left open past a step's end, as an operator would: not a scripted
    // popup but a real one, closed by a timer 2.5 s later.
    Emulator emu(model());
    runProgram([&] {
        const std::string dataFile = configHome + "/popup.dat";
        start(emu, [&] {
            ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ), 0) << uitest::lastError();
            chooseDataFile(dataFile);
            ASSERT_EQ(uitest::setValue(gDataAcqPanelHandle, ACQPANEL_LOG_VOLTAGE, 1), 0);
            ASSERT_EQ(uitest::setValue(gDataAcqPanelHandle, ACQPANEL_LOG_CURRENT, 0), 0);
            ASSERT_EQ(uitest::setValue(gDataAcqPanelHandle, ACQPANEL_STEP_SECONDS, 2.0), 0);
            ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_START), 0) << uitest::lastError();
        });
        addSteps({{5, 1, 30, 0, 0, 1}, {6, 1, 30, 0, 0, 1}, {7, 1, 30, 0, 0, 60}});
        emu.clearTranscript();
        menu(SEQMENU_RUN);
        ASSERT_EQ(step(), 1);

        using Clock = std::chrono::steady_clock;
        Clock::time_point closedAt{};
        int shownWhenClosed = -1;
        QTimer::singleShot(2500, [&] {
            if (auto *box = QApplication::activeModalWidget()) {
                shownWhenClosed = step();
                closedAt = Clock::now();
                box->close();
            }
        });
        uitest::scriptPopups(false);
        ASSERT_EQ(uitest::rightClick(gDataAcqPanelHandle, ACQPANEL_STOP), 0) << uitest::lastError(); // its help
        uitest::scriptPopups(true);
        ASSERT_NE(closedAt, Clock::time_point{}) << "the popup did not open";
        EXPECT_EQ(shownWhenClosed, 1) << "the panel changed under an open popup";

        // The steps went to the supply at their time, while the popup was open...
        Clock::time_point step2At{}, step3At{};
        for (const auto &e : emu.transcript()) {
            if (e.message.rfind("VSET 6.", 0) == 0)
                step2At = e.time;
            if (e.message.rfind("VSET 7.", 0) == 0)
                step3At = e.time;
        }
        ASSERT_NE(step3At, Clock::time_point{});
        EXPECT_LT(step2At, closedAt);
        EXPECT_LT(step3At, closedAt);
        // ...and the panel shows them as soon as it closes.
        for (int turn = 0; turn < 100 && uitest::pendingDeferredCalls() > 0; ++turn)
            uitest::processEvents();
        EXPECT_EQ(step(), 3);
        // The samples due while it was open were taken at their time and are in the file.
        int samplesOnWire = 0;
        for (const auto &e : emu.transcript())
            if (e.message == "VOUT?" && e.time < closedAt)
                ++samplesOnWire;
        EXPECT_GE(samplesOnWire, 1);
        ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP), 0);
        const std::string text = readText(dataFile);
        EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 1 + 2) << text; // header, samples at 0 s and 2 s
        menu(SEQMENU_STOP);
    });
}

// SIGTERM (a logout, a `kill`) during a sequence once left the supply at the
// step's setting with its output on. Now the run stops as Stop stops it, the
// data file is closed, and then the program ends.
TEST_F(RunnerTest, ASignalDuringASequenceStopsTheRunClosesTheDataFileAndEndsTheProgram) {
    Emulator emu(model());
    const std::string dataFile = configHome + "/signal.dat";
    const int code = runProgram([&] {
        start(emu, [&] {
            ASSERT_EQ(uitest::setValue(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, 1), 0);
            ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ), 0) << uitest::lastError();
            chooseDataFile(dataFile);
            ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_START), 0) << uitest::lastError();
        });
        addSteps({{4, 1, 10, 0, 0, 60}});
        menu(SEQMENU_RUN);
        ASSERT_NEAR(emu.state().vset, 4.0, 1e-9);
        ASSERT_TRUE(emu.state().output);
        emu.clearTranscript();
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        for (int turn = 0; turn < 400 && !uitest::quitRequested(); ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 25);
        EXPECT_TRUE(uitest::quitRequested()) << "the program did not end";
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(settingsSent(emu), kZeroed);
    EXPECT_EQ(emu.state().vset, 0.0);
    EXPECT_EQ(emu.state().iset, 0.0);
    // The data file is closed (no descriptor of the process is left on it) and whole.
    for (const auto &fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        EXPECT_NE(std::filesystem::read_symlink(fd.path(), ec).string(), dataFile);
    }
    const std::string text = readText(dataFile);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Once the program has ended, a signal has its default action again.
    struct sigaction now {};
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// In a sequence longer than the table shows, the running row is scrolled into
// view, with the step before it above.
TEST_F(AppTest, TheRunningRowOfALongSequenceIsScrolledIntoView) {
    runProgram([&] {
        chooseInterface(0);
        connect();
        openEditor();
        addSteps(std::vector<Step>(20, Step{1, 1, 0, 0, 0, 5}));
        menu(SEQMENU_RUN);
        EXPECT_EQ(firstVisibleRow(), 1);
        for (int k = 2; k <= 15; ++k)
            menu(SEQMENU_SKIP);
        EXPECT_EQ(markedRows(), std::vector<int>{15});
        EXPECT_EQ(firstVisibleRow(), 14);
        menu(SEQMENU_STOP);
        EXPECT_TRUE(markedRows().empty());
    });
}
