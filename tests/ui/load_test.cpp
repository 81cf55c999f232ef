// Loading panels and menu bars from the panel file, and the id header.
#include "ui_fixture.h"

#include <cstdlib>
#include <filesystem>

#include <sys/stat.h>

using namespace uifx;

namespace {

// Swaps only the first occurrence of `from`, in a copy, so the caller's text stays as it was. When
// `from` is absent the text comes back unchanged and the running test is marked failed; without
// that, a reworded sample file would leave a case loading the unaltered text. EXPECT_NE does not
// stop the function, so the second check keeps `npos` away from `replace`, which would throw.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

} // namespace

// The expected values are those written in the sample panel file, so a change to a default, range
// or row count there has to be repeated here.
TEST_F(UiTest, LoadedPanelTakesEveryControlFromTheFile) {
    const auto v = uitest::control(panel, SAMPLE_VOLTAGE);
    EXPECT_EQ(v.kind, "numeric");
    EXPECT_EQ(v.label, "Voltage");
    EXPECT_EQ(v.callback, "fnSampleCtrl");
    EXPECT_DOUBLE_EQ(v.value, 1.5);
    EXPECT_DOUBLE_EQ(v.max, 20.0);
    EXPECT_DOUBLE_EQ(v.incr, 0.1);
    EXPECT_EQ(v.precision, 2);
    // A ring reports the value of its selected item, not its position: 4 cannot be an index into
    // the three items.
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).value, 4);
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).items.size(), 3u);
    EXPECT_EQ(uitest::control(panel, SAMPLE_NAME).text, "bench");
    EXPECT_FALSE(uitest::control(panel, SAMPLE_TIMER).enabled);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_TIMER).interval, 0.02);
    EXPECT_EQ(uitest::tableRows(panel, SAMPLE_TABLE), 2);
    EXPECT_EQ(uitest::cellText(panel, SAMPLE_TABLE, 2, 3), "-");
    EXPECT_FALSE(uitest::panelVisible(panel)); // loaded hidden until displayed
    EXPECT_EQ(uitest::panelTitle(panel), "Sample Panel");

    // The attribute is written as a C string into the caller's buffer, which must have room for
    // the name and its terminator: 13 bytes for SAMPLE_COUNT.
    char name[64] = "";
    EXPECT_EQ(GetCtrlAttribute(panel, SAMPLE_COUNT, ATTR_CONSTANT_NAME, name), 0);
    EXPECT_STREQ(name, "SAMPLE_COUNT");

    // A result above 0 is the handle the two checks below use; one item is expected dimmed and the
    // other not, so a loader treating them all alike would fail.
    const int bar = LoadMenuBar(panel, samplePath().c_str(), SAMPLEMENU);
    EXPECT_GT(bar, 0) << GetUILastErrorMessage();
    EXPECT_TRUE(uitest::menuDimmed(bar, SAMPLEMENU_PAUSE));
    EXPECT_FALSE(uitest::menuDimmed(bar, SAMPLEMENU_RUN));
}

// Each case but the resource one damages a single place in a valid file, so the code and message
// can be traced to that place. For example, giving SAMPLE_MODE id 2 instead of 3 collides with
// SAMPLE_VOLTAGE, and the message must name id 2.
TEST_F(UiTest, FaultyPanelFilesFailWithAMessageAndBuildNothing) {
    const std::string good = readText(samplePath());
    struct Case {
        const char *name;
        std::string text;
        // The panel id to ask for; the undamaged file is loaded with 42 to reach the lookup
        // failure.
        int resource;
        int code;
        // A fragment searched for in the last error message, not the whole wording.
        const char *message;
    } cases[] = {
        {"unknown callback", replaced(good, "\"callback\": \"fnSamplePanel\"", "\"callback\": \"fnNobody\""), SAMPLE,
         UIE_UNKNOWN_CALLBACK, "fnNobody, which is not registered"},
        {"callback of the wrong kind",
         replaced(good, "\"label\": \"Voltage\", \"unit\": \"V\", \"callback\": \"fnSampleCtrl\"",
                  "\"label\": \"Voltage\", \"unit\": \"V\", \"callback\": \"fnSampleMenu\""),
         SAMPLE, UIE_BAD_FILE_FORMAT, "bound both as a"},
        {"registered as another kind",
         replaced(good, "\"label\": \"Name\", \"callback\": \"fnSampleCtrl\"",
                  "\"label\": \"Name\", \"callback\": \"fnOnlyMenu\""),
         SAMPLE, UIE_UNKNOWN_CALLBACK, "fnOnlyMenu, which is registered as a menu callback"},
        {"truncated file", good.substr(0, good.size() / 2), SAMPLE, UIE_BAD_FILE_FORMAT, ":"},
        {"misspelt key", replaced(good, "\"increment\": 0.1", "\"incremnt\": 0.1"), SAMPLE, UIE_BAD_FILE_FORMAT,
         "unknown key \"incremnt\""},
        {"control id twice",
         replaced(good, "{\"id\": 3, \"constant\": \"SAMPLE_MODE\"", "{\"id\": 2, \"constant\": \"SAMPLE_MODE\""),
         SAMPLE, UIE_BAD_FILE_FORMAT, "control id 2 used twice"},
        {"default outside the range", replaced(good, "\"default\": 1.5", "\"default\": 21.5"), SAMPLE,
         UIE_BAD_FILE_FORMAT, "default lies outside"},
        {"ring default not an item", replaced(good, "\"default\": 4,", "\"default\": 9,"), SAMPLE, UIE_BAD_FILE_FORMAT,
         "not the value of an item"},
        {"unknown control type", replaced(good, "\"type\": \"meter\"", "\"type\": \"gauge\""), SAMPLE,
         UIE_BAD_FILE_FORMAT, "unknown control type \"gauge\""},
        {"resource not in the file", good, 42, UIE_RESOURCE_NOT_FOUND, "no panel with resource id 42"},
        // Sizes the run-time setters refuse: a file must not allocate or schedule beyond them.
        {"rows beyond a table's limit", replaced(good, "\"rows\": 2", "\"rows\": 2147483647"), SAMPLE,
         UIE_BAD_FILE_FORMAT, "rows must be 0 to"},
        {"timer interval out of range", replaced(good, "\"interval\": 0.02", "\"interval\": 1e300"), SAMPLE,
         UIE_BAD_FILE_FORMAT, "interval must be above 0 and at most"},
    };
    // Must precede the loop: once registered as a menu callback, fnOnlyMenu is refused for its
    // kind, while fnNobody is refused as unregistered. Both give the same code, so only the
    // message tells them apart.
    ASSERT_EQ(RegisterMenuCallback("fnOnlyMenu", fnSampleMenu), 0);
    const std::string dir = tempDir();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/bad.uir";
        writeText(path, c.text);
        // Counted on the panel that is already open, to show that a failed load adds no controls
        // to it and removes none.
        const size_t before = uitest::controlIds(panel).size();
        const int h = LoadPanel(0, path.c_str(), c.resource);
        EXPECT_EQ(h, c.code);
        EXPECT_NE(std::string(GetUILastErrorMessage()).find(c.message), std::string::npos) << GetUILastErrorMessage();
        EXPECT_EQ(uitest::controlIds(panel).size(), before);
    }
    EXPECT_EQ(LoadPanel(0, (dir + "/missing.uir").c_str(), SAMPLE), UIE_FILE_NOT_FOUND);

    // A FIFO named as the panel file is refused at once instead of waiting for a writer.
    const std::string fifo = dir + "/fifo.uir";
    // Mode 0600 lets the owner read and write, so the refusal comes from the kind of file and not
    // from its permissions.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(LoadPanel(0, fifo.c_str(), SAMPLE), UIE_BAD_FILE_FORMAT);
    EXPECT_NE(std::string(GetUILastErrorMessage()).find("not a regular file"), std::string::npos)
        << GetUILastErrorMessage();
}

TEST_F(UiTest, RealValuedControlsTakeAnyRangeTheFileGives) {
    // A double holds negative numbers and numbers above a million; only the
    // range a file leaves out is 0 to 1e6.
    const std::string good = readText(samplePath());
    // `range` is the JSON text put into the file; `min` and `max` are the same numbers as the
    // control must report them.
    struct Case {
        const char *range;
        double min, max;
    } cases[] = {{"\"min\": -20, \"max\": 20", -20, 20}, {"\"min\": 0, \"max\": 5e6", 0, 5e6}};
    const std::string dir = tempDir();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.range);
        const std::string path = dir + "/range.uir";
        // The default stays 1.5 because it lies in both ranges; one outside would be refused for
        // that reason instead.
        writeText(path, replaced(good, "\"min\": 0, \"max\": 20, \"default\": 1.5",
                                 std::string(c.range) + ", \"default\": 1.5"));
        const int h = LoadPanel(0, path.c_str(), SAMPLE);
        ASSERT_GT(h, 0) << GetUILastErrorMessage();
        EXPECT_EQ(uitest::control(h, SAMPLE_VOLTAGE).min, c.min);
        EXPECT_EQ(uitest::control(h, SAMPLE_VOLTAGE).max, c.max);
        // Reached only after a successful load, since the ASSERT above leaves the test otherwise;
        // each pass closes the panel it opened.
        DiscardPanel(h);
    }
}

// The message has to name the menu item's constant, so that the faulty entry can be found in the
// file.
TEST_F(UiTest, MenuBarWithAnUnknownCallbackIsRefused) {
    const std::string dir = tempDir();
    const std::string path = dir + "/menu.uir";
    writeText(path, replaced(readText(samplePath()), "\"label\": \"Run\", \"callback\": \"fnSampleMenu\"",
                             "\"label\": \"Run\", \"callback\": \"fnRunAway\""));
    EXPECT_EQ(LoadMenuBar(panel, path.c_str(), SAMPLEMENU), UIE_UNKNOWN_CALLBACK);
    EXPECT_NE(std::string(GetUILastErrorMessage()).find("SAMPLEMENU_RUN"), std::string::npos);
}

// The ids are checked while compiling, so a wrong number stops the build of this test. The
// prototypes are then searched for in the header's text, where spacing and parameter names count
// too.
TEST(UiGenerator, HeaderIdsAreThoseTheLayerReads) {
    // sample_ids.h is generated at build time from sample.uir by uirgen.
    static_assert(SAMPLE == 3 && SAMPLE_VOLTAGE == 2 && SAMPLE_TIMER == 11 && OTHER == 5 && OTHER_QUIT == 2);
    static_assert(SAMPLEMENU == 1 && SAMPLEMENU_FILE == 2 && SAMPLEMENU_RUN == 14 && SAMPLEMENU_SEQUENCE == 7);
    const std::string header = readText(PELKOR_UI_TEST_HEADER);
    EXPECT_NE(header.find("int fnSampleCtrl(int panel, int control, int event, void *callbackData, int eventData1, "
                          "int eventData2);"),
              std::string::npos);
    EXPECT_NE(header.find("void fnSampleMenu(int menuBar, int menuItem, void *callbackData, int panel);"),
              std::string::npos);
}

// The panel and its control have different ids but share the constant P, which would define one
// macro twice.
TEST(UiGenerator, ToolRefusesAFaultyFileAndKeepsTheOldHeader) {
    const std::string dir = tempDir();
    const std::string bad = dir + "/bad.uir", out = dir + "/ids.h";
    writeText(bad, "{ \"format\": \"pelkor-panels 1\", \"panels\": [ {\"id\": 1, \"constant\": \"P\", \"controls\": [ "
                   "{\"id\": 2, \"type\": \"numeric\", \"constant\": \"P\"} ] } ] }");
    // Known contents show whether a refused run left the header alone, emptied it or rewrote it.
    writeText(out, "old");
    const std::string cmd = std::string(PELKOR_UIRGEN) + " " + bad + " " + out + " 2>" + dir + "/err.txt";
    // A command that could not be started also gives a nonzero status, so the text captured from
    // stderr is what proves that the tool itself refused the file.
    EXPECT_NE(std::system(cmd.c_str()), 0);
    EXPECT_NE(readText(dir + "/err.txt").find("constant P used twice"), std::string::npos)
        << readText(dir + "/err.txt");
    EXPECT_EQ(readText(out), "old");

    // Writes to the same path, which still holds "old", so this also shows that a good file does
    // replace an existing header.
    const std::string ok = std::string(PELKOR_UIRGEN) + " " + samplePath() + " " + out;
    EXPECT_EQ(std::system(ok.c_str()), 0);
    EXPECT_NE(readText(out).find("#define SAMPLE_CHART2"), std::string::npos);
}
