// Panel-state files, popups and the small run-time services.
#include "ui_fixture.h"

#include <filesystem>
#include <regex>

#include <sys/stat.h>

using namespace uifx;
namespace fs = std::filesystem;

// Checks that panel settings survive a trip through a state file, that unusable files are refused
// whole, and that popups and small file and time helpers keep their contracts. The state tests
// save, change the panel and recall, then read the controls through uitest to see what came back.
// The popup tests queue answers before opening anything, because a confirm or file popup without
// an answer is reported instead of waiting; takePopups then returns what was shown.
TEST_F(UiTest, PanelStateRoundTripRestoresEveryOperatorSetting) {
    const std::string file = tempDir() + "/state.ini";
    SetCtrlVal(panel, SAMPLE_VOLTAGE, 12.5);
    SetCtrlVal(panel, SAMPLE_MODE, (unsigned short)1);
    SetCtrlVal(panel, SAMPLE_OUTPUT, 1);
    // The embedded quotes must be escaped in the file, or the text would end early on recall.
    SetCtrlVal(panel, SAMPLE_NAME, "rig \"7\"");
    SetCtrlVal(panel, SAMPLE_SAMPLES, 250000u);
    // Position -1 appends, taking the table from two rows to three. MakePoint takes column then
    // row, while uitest::cellValue below takes row then column, so MakePoint(1, 3) is read back as
    // 3, 1.
    InsertTableRows(panel, SAMPLE_TABLE, -1, 1, VAL_USE_MASTER_CELL_TYPE);
    SetTableCellVal(panel, SAMPLE_TABLE, MakePoint(1, 3), 7.125);
    SetTableCellVal(panel, SAMPLE_TABLE, MakePoint(2, 3), (short)42);
    SetTableCellVal(panel, SAMPLE_TABLE, MakePoint(3, 3), "last");
    ASSERT_EQ(SavePanelState(panel, file.c_str(), 0), 0) << GetUILastErrorMessage();

    // Each saved value is overwritten, so a match after the recall can come only from the file.
    SetCtrlVal(panel, SAMPLE_VOLTAGE, 1.0);
    SetCtrlVal(panel, SAMPLE_MODE, (unsigned short)0);
    SetCtrlVal(panel, SAMPLE_OUTPUT, 0);
    SetCtrlVal(panel, SAMPLE_NAME, "x");
    SetCtrlVal(panel, SAMPLE_SAMPLES, 5u);
    // A count of -1 deletes through to the end, so the recall has to rebuild the rows before it
    // can fill cells.
    DeleteTableRows(panel, SAMPLE_TABLE, 1, -1);
    events.clear();
    ASSERT_EQ(RecallPanelState(panel, file.c_str(), 0), 0) << GetUILastErrorMessage();

    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 12.5);
    EXPECT_EQ(uitest::control(panel, SAMPLE_MODE).value, 1);
    EXPECT_EQ(uitest::control(panel, SAMPLE_OUTPUT).value, 1);
    EXPECT_EQ(uitest::control(panel, SAMPLE_NAME).text, "rig \"7\"");
    EXPECT_EQ(uitest::control(panel, SAMPLE_SAMPLES).value, 250000);
    ASSERT_EQ(uitest::tableRows(panel, SAMPLE_TABLE), 3);
    EXPECT_DOUBLE_EQ(uitest::cellValue(panel, SAMPLE_TABLE, 3, 1), 7.125);
    EXPECT_EQ(uitest::cellValue(panel, SAMPLE_TABLE, 3, 2), 42);
    EXPECT_EQ(uitest::cellText(panel, SAMPLE_TABLE, 3, 3), "last");
    EXPECT_TRUE(events.empty()) << "a recall is not an operator action";

    // Written through a temporary file renamed over the target: nothing else is left in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto &e : fs::directory_iterator(fs::path(file).parent_path()))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST_F(UiTest, BrokenOrForeignStateFilesAreRefusedWithoutChangingAnything) {
    const std::string dir = tempDir();
    const std::string good = dir + "/good.ini";
    SetCtrlVal(panel, SAMPLE_VOLTAGE, 3.0);
    ASSERT_EQ(SavePanelState(panel, good.c_str(), 0), 0);
    const std::string text = readText(good);
    const int other = LoadPanel(0, samplePath().c_str(), OTHER);
    ASSERT_GT(other, 0);

    std::string badRing = text;
    // Swaps ten characters for ten, so the file stays well formed and only the check against the
    // ring's items can refuse it. If the pattern were absent, replace would throw rather than let
    // the case run on unchanged text.
    badRing.replace(badRing.find("\"value\": 4"), 10, "\"value\": 9");
    struct Case {
        const char *name;
        std::string content; // empty: no file at all; "fifo": a named pipe without a writer
        int panelHandle;
        int index;
        // The two mismatch cases use the intact text, so the code tells a sound file for another
        // panel or index from a damaged one.
        int code;
    } cases[] = {
        {"missing file", "", panel, 0, UIE_FILE_NOT_FOUND},
        {"a FIFO in the file's place", "fifo", panel, 0, UIE_BAD_FILE_FORMAT}, // must not wait for a writer
        {"truncated", text.substr(0, text.size() / 2), panel, 0, UIE_BAD_FILE_FORMAT},
        {"not a state file", "[1, 2, 3]", panel, 0, UIE_BAD_FILE_FORMAT},
        {"another index", text, panel, 1, UIE_STATE_MISMATCH},
        {"another panel", text, other, 0, UIE_STATE_MISMATCH},
        {"ring value not an item", badRing, panel, 0, UIE_BAD_FILE_FORMAT},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/case.ini";
        // Without this the FIFO from the second case would still be there for the third, and
        // writeText would open a pipe that has no reader.
        fs::remove(path);
        if (c.content == "fifo")
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else if (!c.content.empty())
            writeText(path, c.content);
        // Differs from the 3.0 in the file, so even a partly applied recall would show.
        SetCtrlVal(panel, SAMPLE_VOLTAGE, 9.0);
        EXPECT_EQ(RecallPanelState(c.panelHandle, path.c_str(), 0 + c.index), c.code);
        EXPECT_FALSE(std::string(GetUILastErrorMessage()).empty());
        EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 9.0) << "nothing applied from a refused file";
    }
    EXPECT_EQ(SavePanelState(panel, (dir + "/no/such/folder/s.ini").c_str(), 0), UIE_FILE_WRITE);
    EXPECT_EQ(SavePanelState(panel, dir.c_str(), 0), UIE_FILE_WRITE); // a folder is no file
    EXPECT_TRUE(fs::is_directory(dir));
    // Opening a pipe for writing blocks until someone reads it, so the save has to look at the
    // file type before opening.
    const std::string fifo = dir + "/fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(SavePanelState(panel, fifo.c_str(), 0), UIE_FILE_WRITE) << "refused at once, not opened";
    EXPECT_TRUE(fs::is_fifo(fifo)) << "and not replaced";
}

TEST_F(UiTest, SeveralStatesShareOneFile) {
    const std::string file = tempDir() + "/multi.ini";
    SetCtrlVal(panel, SAMPLE_VOLTAGE, 4.0);
    ASSERT_EQ(SavePanelState(panel, file.c_str(), 0), 0);
    SetCtrlVal(panel, SAMPLE_VOLTAGE, 8.0);
    // Saving under index 3 must keep the entry under 0, and the indexes need not be consecutive.
    ASSERT_EQ(SavePanelState(panel, file.c_str(), 3), 0);
    // The panel holds 8.0 at this point, so reading 4.0 proves that the first entry survived the
    // second save.
    ASSERT_EQ(RecallPanelState(panel, file.c_str(), 0), 0);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 4.0);
    ASSERT_EQ(RecallPanelState(panel, file.c_str(), 3), 0);
    EXPECT_DOUBLE_EQ(uitest::control(panel, SAMPLE_VOLTAGE).value, 8.0);
}

TEST_F(UiTest, PopupsAreAnsweredFromTheQueueAndRecorded) {
    const std::string dir = tempDir();
    const std::string existing = dir + "/data.dat";
    writeText(existing, "1\n");
    // Answers are used in the order queued: two for the confirm popups, four for the file popups.
    // The message popup needs none.
    uitest::answerConfirm(true);
    uitest::answerConfirm(false);
    uitest::answerFile(existing);
    uitest::answerFile(dir + "/new.dat");
    uitest::answerFileCancel();
    uitest::answerFile(dir + "/" + std::string(300, 'x'));

    EXPECT_EQ(MessagePopup("Cancel", "The cancel button will terminate the program."), 0);
    EXPECT_EQ(ConfirmPopup("Warning!", "Overwrite?"), 1);
    EXPECT_EQ(ConfirmPopup("Warning!", "Overwrite?"), 0);
    char path[MAX_PATHNAME_LEN] = "PlkData.dat";
    // The result depends on the disk: data.dat was written above and counts as existing, while
    // new.dat was never created and counts as new.
    EXPECT_EQ(FileSelectPopup("", "*.dat", "*.dat", "Select an Auto Sequence", VAL_LOAD_BUTTON, 0, 1, 1, 1, path),
              VAL_EXISTING_FILE_SELECTED);
    EXPECT_EQ(path, existing);
    // Here path is both an input and the result buffer, so the input must be used before the
    // result is written over it.
    EXPECT_EQ(FileSelectPopup("", path, "*.dat", "Save", VAL_SAVE_BUTTON, 0, 0, 1, 1, path), VAL_NEW_FILE_SELECTED);
    EXPECT_EQ(std::string(path), dir + "/new.dat");
    EXPECT_EQ(FileSelectPopup("", path, "*.dat", "Save", VAL_SAVE_BUTTON, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED);
    EXPECT_EQ(std::string(path), dir + "/new.dat") << "a cancel leaves the path as it was";
    EXPECT_EQ(FileSelectPopup("", path, "*.dat", "Save", VAL_SAVE_BUTTON, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED)
        << "a path longer than the buffer is refused, never cut";
    EXPECT_EQ(std::string(path), dir + "/new.dat");
    // The overlong path was refused but still used up its answer.
    EXPECT_EQ(uitest::pendingAnswers(), 0u);

    const auto rec = uitest::takePopups();
    // One message, two confirms and four file popups, in call order, so rec[3] is the load dialog
    // and rec[5] the cancelled one.
    ASSERT_EQ(rec.size(), 7u);
    EXPECT_EQ(rec[0].kind, "message");
    EXPECT_EQ(rec[0].text, "The cancel button will terminate the program.");
    EXPECT_EQ(rec[1].answer, "yes");
    EXPECT_EQ(rec[2].answer, "no");
    EXPECT_EQ(rec[3].title, "Select an Auto Sequence");
    EXPECT_EQ(rec[3].defaultFileSpec, "*.dat");
    EXPECT_EQ(rec[3].buttonLabel, VAL_LOAD_BUTTON);
    EXPECT_EQ(rec[3].restrictExtension, 1);
    EXPECT_EQ(rec[5].answer, "(cancel)");
}

TEST_F(UiTest, AnUnansweredPopupIsReportedInsteadOfWaiting) {
    std::vector<std::string> reports;
    uitest::onUnansweredPopup([&](const std::string &what) { reports.push_back(what); });
    // No answer counts as a refusal, so an overwrite is not agreed to by default.
    EXPECT_EQ(ConfirmPopup("Warning!", "Overwrite?"), 0);
    char path[MAX_PATHNAME_LEN] = "keep";
    EXPECT_EQ(FileSelectPopup("", "", "*.dat", "Pick", VAL_OK_BUTTON, 0, 0, 1, 1, path), VAL_NO_FILE_SELECTED);
    EXPECT_STREQ(path, "keep");
    // Exactly one report for each of the two popups.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[0].find("Warning!"), std::string::npos);
}

TEST(UiUtilities, FileSizeTimeAndDelay) {
    const std::string dir = tempDir();
    writeText(dir + "/five", "12345");
    // Starts at -1 so that the 5 below must have been written by the call.
    long size = -1;
    EXPECT_EQ(CVI_GetFileSize((dir + "/five").c_str(), &size), 0);
    EXPECT_EQ(size, 5);
    EXPECT_LT(CVI_GetFileSize((dir + "/none").c_str(), &size), 0);
    EXPECT_LT(CVI_GetFileSize(dir.c_str(), &size), 0);
    // The whole string must be a zero-padded 24-hour time: 09:05:07 matches, 9:05:07 and 24:00:00
    // do not.
    EXPECT_TRUE(std::regex_match(TimeStr(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]")));
    Delay(0.001);
    // A negative delay has to return at once; taken as a huge unsigned wait it would hang the
    // test.
    Delay(-1.0);
    EXPECT_STREQ(GetUILErrorString(UIE_UNKNOWN_CALLBACK), "Callback name not registered");
}
