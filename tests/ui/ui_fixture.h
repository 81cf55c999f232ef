// Shared set-up of the user-interface tests: the sample panel file, callbacks
// that record every event, and a fixture that loads the sample panel.
#pragma once

#include "userint.h"
#include "uitest.h"
#include "sample_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace uifx {

struct Event {
    int panel, control, event, data1, data2;
    double value; // the control's value when the callback ran (numeric controls)
    bool operator==(const Event &) const = default;
};

extern std::vector<Event> events;
extern std::vector<std::pair<int, int>> menuEvents; // (bar, item)
extern std::vector<int> menuPanels;
extern std::function<void(int panel, int control, int event)> onCtrl; // extra action of a test
extern std::function<void()> onTick;

std::string samplePath();
std::string readText(const std::string &path);
void writeText(const std::string &path, const std::string &text);
std::string tempDir(); // a fresh folder per test

std::vector<int> eventsOf(int control); // event codes in order

class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    int panel = 0;
};

} // namespace uifx
