// Shared set-up of the front-panel tests: each test runs the whole program
// (pelkorGuiMain) in-process with its own configuration folder, and acts as
// the operator from inside the event loop through the test hooks.
#pragma once

#include "emulator.h"
#include "pelkor_app.h"
#include "uitest.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace appfx {

// Runs the program; `operate` runs inside its event loop. When `operate`
// leaves the program running (or an assertion in it failed), the fixture ends
// the loop with 0 so the program always comes back. `options` follow the
// program name on its command line.
int runProgram(const std::function<void()> &operate, const std::vector<std::string> &options = {});
// The program as run from a shell with these options after its name.
int startProgram(const std::vector<std::string> &options);

std::string readText(const std::string &path);
std::string configFile(const std::string &name); // in the test's configuration folder

// Operator actions on the connection panel.
void chooseInterface(int interfaceType); // 1 GPIB, 4 RS-232, 0 simulation
void connect();
uitest::ControlState mainCtrl(int control);
std::vector<uitest::Popup> popupsTitled(const std::string &title);
// The messages an emulated supply received from entry `first` of its transcript on.
std::vector<std::string> sentSince(const pelkor::emu::Emulator &emu, size_t first);

class AppTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string configHome;
    std::vector<std::string> envSet; // variables to remove afterwards
    void setEnv(const std::string &name, const std::string &value);
};

} // namespace appfx
