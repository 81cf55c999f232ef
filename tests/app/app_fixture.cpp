/*
 * Drives the GUI program from inside a test process and gives each test a clean environment. SetUp
 * must come first, since it creates the folder that configFile resolves through XDG_CONFIG_HOME.
 * runProgram then queues the operator's actions and hands over to startProgram, which blocks in
 * pelkorGuiMain until the event loop ends. The small helpers act on or read the panels from within
 * those actions.
 */
#include "app_fixture.h"
#include "scratch_files.h"
#include "worker.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Headless: every test runs on Qt's offscreen platform.
const bool offscreen = [] {
    // Set during static initialisation, so it is in place before main; the 1 replaces a value
    // inherited from the shell.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();
} // namespace

namespace appfx {

int runProgram(const std::function<void()> &operate, const std::vector<std::string> &options) {
    // Each action returns once the I/O worker has done what it asked for.
    uitest::onBackgroundWork(pelkorWorkerWaitIdle);
    // Queued before the start because startProgram does not return while the loop runs. A failed
    // ASSERT merely returns from its function, so the quit below is still reached.
    uitest::runLater([operate] {
        operate();
        if (!uitest::quitRequested())
            QuitUserInterface(0);
    });
    return startProgram(options);
}

int startProgram(const std::vector<std::string> &options) {
    std::vector<std::string> args{"Pelkor_GUI"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char *> argv;
    argv.reserve(args.size() + 1);
    // The pointers refer into args, which must not change from here on. One option gives argc 2
    // and three pointers, the last null.
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return pelkorGuiMain(static_cast<int>(args.size()), argv.data());
}

std::string readText(const std::string &path) {
    return scratch::readFile(path);
}

std::string configFile(const std::string &name) {
    const char *home = std::getenv("XDG_CONFIG_HOME"); // the fixture sets it for every test
    return std::string(home != nullptr ? home : "") + "/pelkor/" + name;
}

void chooseInterface(int interfaceType) {
    // On failure this returns from the helper alone; the caller's next statement still runs.
    ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_INTERFACE, interfaceType), 0) << uitest::lastError();
}

void connect() {
    ASSERT_EQ(uitest::commit(gConfigPanelHandle, CONFIGPANEL_CONNECT), 0) << uitest::lastError();
}

uitest::ControlState mainCtrl(int control) {
    return uitest::control(gMainPanelHandle, control);
}

std::vector<uitest::Popup> popupsTitled(const std::string &title) {
    std::vector<uitest::Popup> out;
    for (const auto &p : uitest::popups())
        if (p.title == title)
            out.push_back(p);
    return out;
}

std::vector<std::string> sentSince(const pelkor::emu::Emulator &emu, size_t first) {
    const auto transcript = emu.transcript();
    std::vector<std::string> sent;
    // With first 3 and five entries this yields entries 3 and 4; a first at or past the end yields
    // nothing.
    for (size_t i = first; i < transcript.size(); ++i)
        sent.push_back(transcript[i].message);
    return sent;
}

void AppTest::SetUp() {
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps test processes running in parallel out of each other's folders.
    const auto dir = std::filesystem::temp_directory_path() / ("pelkor_app_tests-" + std::to_string(::getpid())) /
                     (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    configHome = dir.string();
    setEnv("XDG_CONFIG_HOME", configHome);
    uitest::reset();
    uitest::onUnansweredPopup([](const std::string &what) { ADD_FAILURE() << "unanswered popup: " << what; });
}

void AppTest::TearDown() {
    uitest::reset();
    // Removes the variable rather than restoring an earlier value; a name listed twice does no
    // harm.
    for (const auto &name : envSet)
        unsetenv(name.c_str());
}

void AppTest::setEnv(const std::string &name, const std::string &value) {
    setenv(name.c_str(), value.c_str(), 1);
    envSet.push_back(name);
}

} // namespace appfx
