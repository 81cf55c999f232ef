#include "acq_fixture.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
const bool offscreen = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();
} // namespace

namespace acqfx {

std::string readText(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string &path) {
    std::vector<std::string> out;
    std::istringstream s(readText(path));
    for (std::string line; std::getline(s, line);)
        out.push_back(line);
    return out;
}

std::vector<uitest::Popup> popupsTitled(const std::string &title) {
    std::vector<uitest::Popup> out;
    for (const auto &p : uitest::popups())
        if (p.title == title)
            out.push_back(p);
    return out;
}

uitest::ControlState acqCtrl(int control) {
    return uitest::control(gDataAcqPanelHandle, control);
}

void AcqTest::SetUp() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto path = std::filesystem::temp_directory_path() / "pelkor_acq_tests" /
                      (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    dir = path.string();
    dataFile = dir + "/data.dat";
    setEnv("XDG_CONFIG_HOME", dir + "/config");
    uitest::reset();
    uitest::onUnansweredPopup([](const std::string &what) { ADD_FAILURE() << "unanswered popup: " << what; });
    // A program run in this process before leaves its session state behind.
    std::snprintf(gaucPathName, sizeof gaucPathName, "%s", dataFile.c_str());
    gsiSelectionStatus = 0;
    guliSamples = 0;
}

void AcqTest::TearDown() {
    if (gpfileDataAcq) { // left open by the exit-on-error path
        std::fclose(gpfileDataAcq);
        gpfileDataAcq = nullptr;
    }
    uitest::reset();
    for (const auto &name : envSet)
        unsetenv(name.c_str());
}

void AcqTest::setEnv(const std::string &name, const std::string &value) {
    setenv(name.c_str(), value.c_str(), 1);
    envSet.push_back(name);
}

int AcqTest::run(const std::function<void()> &operate, pelkor::emu::Emulator *emulator) {
    if (emulator)
        setEnv("PELKOR_ASRL9", emulator->servePty());
    uitest::runLater([&] {
        [&] {
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_INTERFACE, emulator ? 4 : 0), 0);
            if (emulator) {
                ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9), 0);
            }
            ASSERT_EQ(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT), 0) << uitest::lastError();
            ASSERT_FALSE(uitest::quitRequested());
            ASSERT_EQ(uitest::commit(gMainPanelHandle, MAINPANEL_DATA_ACQ), 0) << uitest::lastError();
            ASSERT_TRUE(uitest::panelVisible(gDataAcqPanelHandle));
            operate();
        }();
        if (!uitest::quitRequested())
            QuitUserInterface(0);
    });
    char arg0[] = "Pelkor_GUI";
    char *argv[] = {arg0, nullptr};
    return pelkorGuiMain(1, argv);
}

void AcqTest::configure(const Settings &s) {
    const int p = gDataAcqPanelHandle;
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_LOG_VOLTAGE, s.logVoltage), 0) << uitest::lastError();
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_LOG_CURRENT, s.logCurrent), 0) << uitest::lastError();
    ASSERT_EQ(uitest::setValue(p, ACQPANEL_STEP_HOURS, 0), 0) << uitest::lastError();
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
