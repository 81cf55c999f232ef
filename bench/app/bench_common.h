// Running the front panel in-process for a benchmark: offscreen, with its own
// configuration folder, connected and with the acquisition panel open.
#pragma once

#include "acquisition.h"
#include "uitest.h"
#include "worker.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

namespace acqbench {

inline void headless(const std::string &configHome) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
}

// Runs the program and calls `operate` inside the event loop, before any
// Connect. `operate` may leave the program running; it then ends when
// `operate`'s code quits, else when `quitAfter`.
inline int runProgram(const std::function<void()> &operate, bool quitAfter = true) {
    uitest::reset();
    uitest::onUnansweredPopup(
        [](const std::string &what) { std::fprintf(stderr, "unanswered popup: %s\n", what.c_str()); });
    uitest::runLater([=] {
        operate();
        if (quitAfter && !uitest::quitRequested())
            QuitUserInterface(0);
    });
    char arg0[] = "Pelkor_GUI";
    char *argv[] = {arg0, nullptr};
    return pelkorGuiMain(1, argv);
}

// Runs the program, connects (simulation, or serial port 9 when asked), opens
// the acquisition panel and calls `operate` inside the event loop, as
// runProgram does.
inline int runConnected(int serialPort, const std::function<void()> &operate, bool quitAfter = true) {
    return runProgram(
        [=] {
            uitest::setValue(gConfigPanelHandle, CONFIGPANEL_INTERFACE, serialPort ? 4 : 0);
            if (serialPort)
                uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, serialPort);
            // Connect runs on the I/O worker: wait for it here only, so that the
            // measured commits return as the operator's do.
            uitest::onBackgroundWork(pelkorWorkerWaitIdle);
            uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT);
            uitest::onBackgroundWork(nullptr);
            uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ);
            operate();
        },
        quitAfter);
}

inline void setUp(int logVoltage, int logCurrent, int mode, int durationMinutes) {
    const int p = gDataAcqPanelHandle;
    uitest::setValue(p, ACQPANEL_LOG_VOLTAGE, logVoltage);
    uitest::setValue(p, ACQPANEL_LOG_CURRENT, logCurrent);
    uitest::setValue(p, ACQPANEL_STEP_HOURS, 0);
    uitest::setValue(p, ACQPANEL_STEP_MINUTES, 0);
    uitest::setValue(p, ACQPANEL_STEP_SECONDS, 2.0);
    uitest::setValue(p, ACQPANEL_TERMINATION, mode);
    if (mode == PELKOR_ACQ_DURATION) {
        uitest::setValue(p, ACQPANEL_DURATION_DAYS, 0);
        uitest::setValue(p, ACQPANEL_DURATION_HOURS, 0);
        uitest::setValue(p, ACQPANEL_DURATION_MINUTES, durationMinutes);
    }
}

// Kilobytes of a field of /proc/self/status (VmRSS, VmHWM).
inline long procStatusKb(const char *field) {
    std::ifstream f("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return -1;
}

} // namespace acqbench
