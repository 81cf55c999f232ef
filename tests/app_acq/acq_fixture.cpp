/*
 * Starts the whole program for a test, brings it to an open acquisition panel and then hands
 * control to the test's own steps. run() passes startFile on the command line, connects in
 * simulation or to an emulator, opens the panel and calls the given function inside the event
 * loop. That function normally calls configure(), start() and tick() in this order, and lines()
 * reads back what reached the disk. A test that wants another data file has to change startFile
 * before run().
 */
#include "acq_fixture.h"

#include <filesystem>
#include <sstream>

namespace acqfx {

std::vector<std::string> lines(const std::string &path) {
    std::vector<std::string> out;
    std::istringstream s(readText(path));
    // The newline that ends the last line adds no empty entry, so a header and one sample count as
    // two.
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

uitest::ControlState acqCtrl(int control) {
    return uitest::control(gDataAcqPanelHandle, control);
}

void AcqTest::SetUp() {
    // configHome belongs to the base fixture, so its set-up has to come before the paths built
    // from it.
    AppTest::SetUp();
    dir = configHome + "/data";
    std::filesystem::create_directories(dir);
    dataFile = dir + "/data.dat";
    startFile = dataFile;
}

void AcqTest::TearDown() {
    pelkorDataFileClose(&gDataAcqFile); // left open by the exit-on-error path
    AppTest::TearDown();
}

int AcqTest::run(const std::function<void()> &operate, pelkor::emu::Emulator *emulator) {
    // The variable has to be set before the program starts. Its number matches the port 9 chosen
    // below.
    if (emulator)
        setEnv("PELKOR_ASRL9", emulator->servePty());
    return appfx::runProgram(
        [&] {
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_INTERFACE, emulator ? 4 : 0), 0);
            if (emulator) {
                ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9), 0);
            }
            ASSERT_EQ(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT), 0) << uitest::lastError();
            // A failed Connect ends the program. Stopping here leaves only this lambda, so
            // operate() is then not called.
            ASSERT_FALSE(uitest::quitRequested());
            ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ), 0) << uitest::lastError();
            ASSERT_TRUE(uitest::panelVisible(gDataAcqPanelHandle));
            operate();
        },
        {"--data-file", startFile});
}

void AcqTest::configure(const Settings &s) {
    const int p = gDataAcqPanelHandle;
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_LOG_VOLTAGE, s.logVoltage), 0) << uitest::lastError();
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_LOG_CURRENT, s.logCurrent), 0) << uitest::lastError();
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_STEP_HOURS, 0), 0) << uitest::lastError();
    // Minutes go before seconds because the minimum step is applied on each change: 0.5 s is kept
    // with 1 minute already set, but raised to 2 s while the minutes are 0.
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_STEP_MINUTES, s.stepMinutes), 0) << uitest::lastError();
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_STEP_SECONDS, s.stepSeconds), 0) << uitest::lastError();
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_TERMINATION, s.mode), 0) << uitest::lastError();
    if (s.mode == PELKOR_ACQ_SAMPLES) {
        ASSERT_EQ(uitest::setValue(p, ACQPANEL_NUM_SAMPLES, s.samples), 0) << uitest::lastError();
    }
    if (s.mode == PELKOR_ACQ_DURATION) {
        ASSERT_EQ(uitest::setValue(p, ACQPANEL_DURATION_DAYS, 0), 0) << uitest::lastError();
        ASSERT_EQ(uitest::setValue(p, ACQPANEL_DURATION_HOURS, s.durationHours), 0) << uitest::lastError();
        ASSERT_EQ(uitest::setValue(p, ACQPANEL_DURATION_MINUTES, s.durationMinutes), 0) << uitest::lastError();
    }
}

void AcqTest::start() {
    ASSERT_EQ(uitest::commit(gDataAcqPanelHandle, ACQPANEL_START), 0) << uitest::lastError();
}

int AcqTest::tick() {
    return uitest::timerTick(gDataAcqPanelHandle, ACQPANEL_TIMER);
}

} // namespace acqfx
