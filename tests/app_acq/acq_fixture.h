// Shared set-up of the acquisition tests: each test runs the whole program
// in-process with its own configuration and data folder, connects, and acts as
// the operator on the acquisition panel through the test hooks.
#pragma once

#include "acquisition.h"
#include "app_fixture.h"
#include "emulator.h"
#include "uitest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace acqfx {

struct Settings {
    int logVoltage = 1, logCurrent = 1;
    double stepSeconds = 2.0;
    int stepMinutes = 0;
    int mode = PELKOR_ACQ_MANUAL;
    int samples = 100;
    int durationMinutes = 0, durationHours = 0;
};

using appfx::popupsTitled;
using appfx::readText;
std::vector<std::string> lines(const std::string &path);
uitest::ControlState acqCtrl(int control);

// The front-panel fixture (own configuration folder, popups that must be
// answered) plus a data folder and the acquisition session's state.
class AcqTest : public appfx::AppTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program; `operate` runs inside its event loop after a
    // simulated connection (or one to `emulator` over a pty when given) with
    // the acquisition panel open. Returns the program's result.
    int run(const std::function<void()> &operate, pelkor::emu::Emulator *emulator = nullptr);
    // Puts the settings on the panel (as the operator would).
    void configure(const Settings &s);
    void start();
    int tick(); // one tick of the acquisition timer: 1 delivered, 0 held back

    std::string dir;       // the test's data folder
    std::string dataFile;  // dir + "/data.dat", the session's file
    std::string startFile; // given with --data-file at start: dataFile unless a test changes it
};

} // namespace acqfx
