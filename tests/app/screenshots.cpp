// Renders the README's pictures of the front panel: the whole program runs
// headless against the emulator (a ZMA60-20 over a pseudo-terminal), the test
// hooks act as the operator, and each panel is grabbed into a PNG.
//
//   QT_QPA_PLATFORM=offscreen build/bin/pelkor_screenshots docs
#include "acquisition.h"
#include "emulator.h"
#include "pelkor_app.h"
#include "uitest.h"
#include "worker.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

namespace fs = std::filesystem;

namespace {

bool ok = true;

void check(bool good, const std::string &what) {
    if (!good) {
        std::cerr << "pelkor_screenshots: " << what << ": " << uitest::lastError() << "\n";
        ok = false;
    }
}

void set(int panel, int control, double value, const char *what) {
    check(uitest::setValue(panel, control, value) == 0, what);
}

void picture(int panel, const fs::path &file) {
    check(uitest::savePicture(panel, file.string()), "cannot write " + file.string());
    if (ok)
        std::cout << "wrote " << file.string() << "\n";
}

void operate(const fs::path &out) {
    // Connect to the supply on port 3, in remote mode.
    set(gConfigPanelHandle, CONFIGPANEL_INTERFACE, 4, "interface");
    set(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 3, "port");
    check(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT) == 0 && !uitest::quitRequested(), "connect");
    if (!ok)
        return;

    // 12 V, 2 A limit, output on, into the 10 ohm load: CV at 1.2 A.
    set(gMainPanelHandle, MAINPANEL_OVP, 15.0, "OVP");
    set(gMainPanelHandle, MAINPANEL_VOLTAGE, 12.0, "voltage");
    set(gMainPanelHandle, MAINPANEL_CURRENT, 2.0, "current");
    set(gMainPanelHandle, MAINPANEL_OUTPUT_ENABLED, 1, "output");
    uitest::timerTick(gMainPanelHandle, MAINPANEL_TIMER);
    picture(gMainPanelHandle, out / "main-panel.png");

    // An acquisition while the voltage steps up and down.
    check(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ) == 0, "acquisition panel");
    set(gDataAcqPanelHandle, ACQPANEL_TERMINATION, PELKOR_ACQ_SAMPLES, "termination");
    set(gDataAcqPanelHandle, ACQPANEL_NUM_SAMPLES, 100, "samples");
    check(uitest::commit(gDataAcqPanelHandle, ACQPANEL_START) == 0, "start");
    const double volts[] = {12, 12, 10, 8, 6, 6, 6, 8, 10, 12, 12, 11, 10, 9, 9, 9, 10, 11, 12, 12};
    for (double v : volts) {
        set(gMainPanelHandle, MAINPANEL_VOLTAGE, v, "ramp");
        uitest::timerTick(gDataAcqPanelHandle, ACQPANEL_TIMER);
    }
    picture(gDataAcqPanelHandle, out / "acquisition.png");
    check(uitest::commit(gDataAcqPanelHandle, ACQPANEL_SHOW_PROGRESS) == 0, "progress panel");
    picture(gProgressPanelHandle, out / "acquisition-charts.png");
    check(uitest::commit(gDataAcqPanelHandle, ACQPANEL_STOP) == 0, "stop");
    check(uitest::commit(gDataAcqPanelHandle, ACQPANEL_CLOSE) == 0, "close acquisition");

    // A four-step sequence, running its second step.
    check(uitest::commit(gMainPanelHandle, MAINPANEL_AUTO_SEQUENCE) == 0, "sequence panel");
    const double steps[][6] = {{5, 1, 30, 0, 0, 30}, {12, 2, 30, 0, 1, 0}, {24, 2, 30, 0, 5, 0}, {0, 0, 30, 0, 0, 10}};
    for (const auto &s : steps) {
        check(uitest::selectMenuItem(gSequenceMenuBarHandle, SEQMENU_EDIT_ADD) == 0, "add step");
        const int row = uitest::tableRows(gSequencePanelHandle, SEQPANEL_TABLE);
        for (int c = 1; c <= 6; ++c)
            check(uitest::editCell(gSequencePanelHandle, SEQPANEL_TABLE, row, c, s[c - 1]) == 0, "cell");
    }
    set(gSequencePanelHandle, SEQPANEL_REPEAT, 3, "repeat");
    check(uitest::selectMenuItem(gSequenceMenuBarHandle, SEQMENU_RUN) == 0, "run");
    uitest::timerTick(gSequencePanelHandle, SEQPANEL_TIMER);
    picture(gSequencePanelHandle, out / "sequence-editor.png");
    check(uitest::selectMenuItem(gSequenceMenuBarHandle, SEQMENU_STOP) == 0, "stop");
}

} // namespace

int main(int argc, char *argv[]) {
    if (argc != 2) {
        std::cerr << "usage: pelkor_screenshots <folder for the PNG files>\n";
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    // Settings and the data file go to a scratch folder, never the user's own.
    const fs::path scratch = fs::temp_directory_path() / "pelkor_screenshots";
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    setenv("XDG_CONFIG_HOME", scratch.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    options.loadOhms = 10.0;
    pelkor::emu::Emulator emu(options);
    setenv("PELKOR_ASRL3", emu.servePty().c_str(), 1);

    uitest::scriptPopups();
    // Each action returns once the I/O worker has done what it asked for.
    uitest::onBackgroundWork(pelkorWorkerWaitIdle);
    uitest::runLater([&] {
        operate(out);
        QuitUserInterface(0);
    });
    char arg0[] = "Pelkor_GUI", option[] = "--data-file";
    std::string dataFile = (scratch / "PlkData.dat").string();
    char *args[] = {arg0, option, dataFile.data(), nullptr};
    const int rc = pelkorGuiMain(3, args);
    fs::remove_all(scratch);
    for (const auto &p : uitest::popups())
        std::cerr << "popup: " << p.title << ": " << p.text << "\n";
    return ok && rc == 0 ? 0 : 1;
}
