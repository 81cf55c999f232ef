// Shared set-up of the acquisition tests: each test runs the whole program
// in-process with its own configuration and data folder, connects, and acts as
// the operator on the acquisition panel through the test hooks.
#pragma once

#include "acquisition.h"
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

std::string readText(const std::string &path);
std::vector<std::string> lines(const std::string &path);
std::vector<uitest::Popup> popupsTitled(const std::string &title);
uitest::ControlState acqCtrl(int control);

class AcqTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void setEnv(const std::string &name, const std::string &value);

    // Runs the program; `operate` runs inside its event loop after a
    // simulated connection (or one to `emulator` over a pty when given) with
    // the acquisition panel open. Returns the program's result.
    int run(const std::function<void()> &operate, pelkor::emu::Emulator *emulator = nullptr);
    // Puts the settings on the panel (as the operator would).
    void configure(const Settings &s);
    void start();
    int tick(); // one tick of the acquisition timer: 1 delivered, 0 held back

    std::string dir;      // the test's own folder
    std::string dataFile; // dir + "/data.dat", the session's file
    std::vector<std::string> envSet;
};

} // namespace acqfx
