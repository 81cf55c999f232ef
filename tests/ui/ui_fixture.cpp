/*
 * Loads the sample panel for each test and records what its callbacks receive. SetUp registers the
 * callbacks before loading the panel that uses them; from then on each call appends to the shared
 * lists, which tests read directly or through eventsOf. A test may hook in its own action with
 * onCtrl or onTick, which run after the event is recorded. TearDown resets the library and then
 * empties the shared state, so nothing carries over to the next test.
 */
#include "ui_fixture.h"
#include "scratch_files.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {
// Headless: every test runs on Qt's offscreen platform.
const bool offscreen = [] {
    // Set while globals are initialised, before a test runs, and it replaces any value from the
    // environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return true;
}();
} // namespace

namespace uifx {

std::vector<Event> events;
std::vector<std::pair<int, int>> menuEvents;
std::vector<int> menuPanels;
std::function<void(int, int, int)> onCtrl;
std::function<void()> onTick;

extern "C" int fnSampleCtrl(int panel, int control, int event, void *, int data1, int data2) {
    double v = 0;
    GetCtrlValDouble(panel, control, &v);
    // Recorded before the hook runs, so the hook finds its own event in the list and the value is
    // the one from before its changes.
    events.push_back({panel, control, event, data1, data2, v});
    if (onCtrl)
        onCtrl(panel, control, event);
    return 0;
}

extern "C" int fnSamplePanel(int panel, int event, void *, int data1, int data2) {
    // Control 0 marks a panel event, so eventsOf(0) lists these.
    events.push_back({panel, 0, event, data1, data2, 0});
    return 0;
}

extern "C" int fnSampleTimer(int panel, int control, int event, void *, int, int) {
    events.push_back({panel, control, event, 0, 0, 0});
    if (onTick)
        onTick();
    return 0;
}

extern "C" void fnSampleMenu(int bar, int item, void *, int panel) {
    // Both lists grow together: the same index in each belongs to the same call.
    menuEvents.emplace_back(bar, item);
    menuPanels.push_back(panel);
}

std::string samplePath() {
    return PELKOR_UI_TEST_DIR "/sample.uir";
}

std::string readText(const std::string &path) {
    return scratch::readFile(path);
}

void writeText(const std::string &path, const std::string &text) {
    scratch::writeFile(path, text);
}

std::string tempDir() {
    // The test info is null outside a running test, so this may be called only from within one.
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() / ("pelkor_ui_tests-" + std::to_string(::getpid())) /
               (std::string(info->test_suite_name()) + "." + info->name());
    // A second call in the same test returns the same path and empties it again. The process id in
    // the path keeps parallel runs apart.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

std::vector<int> eventsOf(int control) {
    std::vector<int> out;
    for (const auto &e : events)
        if (e.control == control)
            out.push_back(e.event);
    return out;
}

void UiTest::SetUp() {
    static const UICallbackEntry table[] = {
        UI_CTRL_CALLBACK(fnSampleCtrl),
        UI_PANEL_CALLBACK(fnSamplePanel),
        UI_CTRL_CALLBACK(fnSampleTimer),
        UI_MENU_CALLBACK(fnSampleMenu),
    };
    // The count must match the table's entries.
    ASSERT_EQ(RegisterCallbacks(table, 4), 0) << GetUILastErrorMessage();
    uitest::onUnansweredPopup([](const std::string &what) { ADD_FAILURE() << what; });
    panel = LoadPanel(0, samplePath().c_str(), SAMPLE);
    ASSERT_GT(panel, 0) << GetUILastErrorMessage();
    // Drops what loading recorded, so a test starts with an empty list.
    events.clear();
}

void UiTest::TearDown() {
    // Reset comes first, so events it may cause are cleared below.
    uitest::reset();
    events.clear();
    menuEvents.clear();
    menuPanels.clear();
    // Hooks may refer to a finished test's local variables, so they must not outlive it.
    onCtrl = nullptr;
    onTick = nullptr;
}

} // namespace uifx
