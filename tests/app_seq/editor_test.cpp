// The sequence editor on the whole program: opening and closing, the step
// commands and their limits, and saving and loading through the file popups.
#include "seq_fixture.h"

#include <filesystem>
#include <fstream>

using namespace appfx;
using namespace seqfx;
using pelkor::emu::Emulator;

namespace {

// Drives the sequence editor through menu commands, cell edits and scripted popups, then compares
// the table, the repeat control, the files and the recorded popups with what is expected. Each
// test passes a lambda to runProgram, connects to the simulation or an emulator, and only then
// opens the editor, because the allowed ranges come from the connected model. File names are
// queued with answerFile before the menu command that asks for them. Popups pile up in one shared
// list until takePopups empties it, so the expected counts depend on where it was last called.
const char *const kFileErrorText =
    "There was a problem loading the Auto Sequence File.\nIt has either been corrupted, or it contains values\nthat "
    "are outside of this particular power supply's\noperating range.\n\nThe file cannot be loaded!";

// Binary mode writes the text byte for byte, embedded zero bytes included, and an existing file is
// replaced. That lets one path be reused for case after case.
void writeFile(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

} // namespace

class EditorTest : public AppTest {
protected:
    // The popups shown while connecting are taken at the end, so a test can count its own from
    // zero. A failed ASSERT here returns from this helper only; the calling test carries on.
    void connectSimulation() {
        chooseInterface(0);
        connect();
        ASSERT_TRUE(uitest::panelVisible(gMainPanelHandle));
        uitest::takePopups();
    }
    void connectEmulator(Emulator &emu) {
        // The variable must be set before connect(). Its 9 matches the COM port chosen below,
        // which is how the program reaches the emulator's pseudo-terminal.
        setEnv("PELKOR_ASRL9", emu.servePty());
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 9), 0);
        connect();
        ASSERT_FALSE(uitest::quitRequested());
        ASSERT_TRUE(uitest::panelVisible(gMainPanelHandle));
    }
    std::string path(const std::string &name) const { return configHome + "/" + name; }
};

TEST_F(EditorTest, OpeningStopsThePollingAndSetsTheCellRangesClosingBringsTheMainPanelBack) {
    runProgram([&] {
        connectSimulation(); // ZMA12-100: 12 V, 100 A, OVP 13.2 V
        ASSERT_TRUE(mainCtrl(MAINPANEL_TIMER).enabled);
        // Three ways out: the Close command, the Close button and the window's close item.
        const std::function<void()> closers[] = {
            [] { menu(SEQMENU_FILE_CLOSE); },
            [] { ASSERT_EQ(uitest::commit(gSequencePanelHandle, SEQPANEL_CLOSE), 0) << uitest::lastError(); },
            [] { ASSERT_EQ(uitest::closePanel(gSequencePanelHandle), 0) << uitest::lastError(); },
        };
        // Each round adds one step and leaves it there, so the three openings should find 0, 1 and
        // 2 rows.
        int expectedRows = 0;
        for (const auto &close : closers) {
            openEditor();
            EXPECT_FALSE(uitest::panelVisible(gMainPanelHandle));
            EXPECT_FALSE(mainCtrl(MAINPANEL_TIMER).enabled);
            EXPECT_EQ(rows(), expectedRows); // the table keeps its steps between openings
            menu(SEQMENU_EDIT_ADD);
            ++expectedRows;
            // In column order: voltage, current and OVP limit.
            const double maxima[3] = {12.0, 100.0, 13.2};
            for (int c = 1; c <= 3; ++c)
                EXPECT_NEAR(uitest::cell(gSequencePanelHandle, SEQPANEL_TABLE, 1, c).max, maxima[c - 1], 1e-9) << c;
            // A value above the rating cannot be typed in.
            ASSERT_EQ(uitest::editCell(gSequencePanelHandle, SEQPANEL_TABLE, 1, 1, 50.0), 0);
            // The entry of 50 is pulled down to the column's maximum of 12, and editCell still
            // reports success.
            EXPECT_NEAR(cell(1, 1), 12.0, 1e-9);

            close();
            EXPECT_FALSE(uitest::panelVisible(gSequencePanelHandle));
            EXPECT_TRUE(uitest::panelVisible(gMainPanelHandle));
            EXPECT_TRUE(mainCtrl(MAINPANEL_TIMER).enabled);
            EXPECT_NEAR(mainCtrl(MAINPANEL_OVP).max, 13.2, 1e-9); // ranges set up afresh
            EXPECT_FALSE(uitest::quitRequested());
        }
        EXPECT_TRUE(uitest::popups().empty());
    });
}

TEST_F(EditorTest, NinetyNineStepsAreTheLimitOfAddAndInsertUntilOneIsDeleted) {
    runProgram([&] {
        connectSimulation();
        openEditor();
        // Deleting from an empty table does nothing.
        menu(SEQMENU_EDIT_DELETE);
        // Both delete commands are tried, as one works on the active cell and the other on the
        // last row, and an empty table has neither step.
        menu(SEQMENU_EDIT_DELETE_LAST);
        EXPECT_EQ(rows(), 0);
        for (int i = 0; i < 99; ++i)
            menu(SEQMENU_EDIT_ADD);
        ASSERT_EQ(rows(), 99);
        EXPECT_TRUE(uitest::popups().empty());
        // A refused command must leave 99 rows and show exactly one message. Taking the popups in
        // every round keeps the second command's count apart from the first's.
        for (int item : {SEQMENU_EDIT_ADD, SEQMENU_EDIT_INSERT}) {
            menu(item);
            EXPECT_EQ(rows(), 99);
            const auto shown = uitest::takePopups();
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, "Error!");
            EXPECT_EQ(shown[0].text, "There is a limit of 99 steps per sequence.");
        }
        // One step below the limit both commands work again: 99 goes to 98 and back to 99, without
        // a message.
        for (int item : {SEQMENU_EDIT_ADD, SEQMENU_EDIT_INSERT}) {
            menu(SEQMENU_EDIT_DELETE_LAST);
            ASSERT_EQ(rows(), 98);
            menu(item);
            EXPECT_EQ(rows(), 99);
        }
        EXPECT_TRUE(uitest::popups().empty());
    });
}

TEST_F(EditorTest, InsertAndDeleteWorkOnTheRowOfTheActiveCell) {
    runProgram([&] {
        connectSimulation();
        openEditor();
        // Every row has its own voltage, 1 to 5, so column 1 alone tells which row ended up where.
        addSteps({{1, 1, 0, 0, 0, 1}, {2, 1, 0, 0, 0, 2}, {3, 1, 0, 0, 0, 3}, {4, 1, 0, 0, 0, 4}, {5, 1, 0, 0, 0, 5}});
        // The fields are voltage, current, OVP limit, hours, minutes and seconds, so a new step
        // holds for 10 s.
        const Step fresh{0, 0, 0, 0, 0, 10}; // the columns' defaults

        // Row 3, column 2 becomes the active cell. Insert puts the new row at that place and moves
        // the old row 3 down to row 4.
        ASSERT_EQ(uitest::clickCell(gSequencePanelHandle, SEQPANEL_TABLE, 3, 2), 0) << uitest::lastError();
        menu(SEQMENU_EDIT_INSERT);
        ASSERT_EQ(rows(), 6);
        const std::vector<double> volts = {1, 2, 0, 3, 4, 5};
        for (int r = 1; r <= 6; ++r)
            EXPECT_EQ(cell(r, 1), volts[r - 1]) << r;
        // The vector counts from 0 and the table from 1, so index 2 is the inserted row 3.
        EXPECT_TRUE(tableSteps()[2] == fresh);
        // New rows get the same display setting whichever command made them.
        const int justify = uitest::cell(gSequencePanelHandle, SEQPANEL_TABLE, 3, 4).justify;
        // Row 3 came from Insert, while row 6 is the old row 5, made when the steps were added.
        // All their cells must match one reference cell.
        for (int c = 1; c <= 6; ++c) {
            EXPECT_EQ(uitest::cell(gSequencePanelHandle, SEQPANEL_TABLE, 3, c).justify, justify) << c;
            EXPECT_EQ(uitest::cell(gSequencePanelHandle, SEQPANEL_TABLE, 6, c).justify, justify) << c;
        }

        ASSERT_EQ(uitest::clickCell(gSequencePanelHandle, SEQPANEL_TABLE, 5, 1), 0);
        menu(SEQMENU_EDIT_DELETE); // the old row 4
        ASSERT_EQ(rows(), 5);
        const std::vector<double> after = {1, 2, 0, 3, 5};
        for (int r = 1; r <= 5; ++r)
            EXPECT_EQ(cell(r, 1), after[r - 1]) << r;
        // This removes the row with 5 V at the end, whichever cell is active, and leaves 1, 2, 0,
        // 3.
        menu(SEQMENU_EDIT_DELETE_LAST);
        ASSERT_EQ(rows(), 4);
        EXPECT_EQ(cell(4, 1), 3);
    });
}

TEST_F(EditorTest, SaveWritesTheFileAndLoadBringsTableAndRepeatBack) {
    const std::string file = path("two.dat");
    runProgram([&] {
        connectSimulation();
        openEditor();
        addSteps({{5, 1, 0, 0, 0, 30}, {10, 2, 12, 0, 1, 0}});
        setRepeat(3);
        // The answer has to be queued first, because the file popup opens and is answered inside
        // the menu call.
        uitest::answerFile(file);
        menu(SEQMENU_FILE_SAVE);
        auto shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].kind, "file");
        EXPECT_EQ(shown[0].title, "Select an Auto Sequence");
        EXPECT_EQ(shown[0].defaultFileSpec, "*.dat");
        EXPECT_EQ(shown[0].fileTypeList, "*.dat");
        EXPECT_EQ(shown[0].buttonLabel, VAL_SAVE_BUTTON);
        EXPECT_EQ(shown[0].restrictExtension, 1);
        // The file holds the step count, the repeat value, then the table column by column: both
        // voltages, both currents, both OVP limits, then hours, minutes and seconds. The first
        // three columns have six decimals, the times are whole numbers.
        const std::string written = "2\n3\n5.000000\n10.000000\n1.000000\n2.000000\n0.000000\n12.000000\n"
                                    "0\n0\n0\n1\n30\n0\n";
        EXPECT_EQ(readText(file), written);
        EXPECT_STREQ(gascSequenceFile, file.c_str());

        // The next Save offers the last file; a cancel changes nothing.
        uitest::answerFileCancel();
        menu(SEQMENU_FILE_SAVE);
        shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].defaultFileSpec, file);
        EXPECT_EQ(readText(file), written);

        // Change everything, then load the file back.
        menu(SEQMENU_EDIT_ADD);
        // The table now has three rows and a changed first one, so Load must both restore values
        // and drop the extra row.
        fillRow(1, {7, 7, 7, 7, 7, 7});
        setRepeat(9);
        uitest::answerFile(file);
        menu(SEQMENU_FILE_LOAD);
        shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 1u);
        // Load offers the plain pattern even though a file name is remembered; only Save proposes
        // the last file.
        EXPECT_EQ(shown[0].defaultFileSpec, "*.dat");
        EXPECT_EQ(shown[0].buttonLabel, VAL_LOAD_BUTTON);
        const std::vector<Step> expected = {{5, 1, 0, 0, 0, 30}, {10, 2, 12, 0, 1, 0}};
        EXPECT_TRUE(tableSteps() == expected);
        EXPECT_EQ(seqCtrl(SEQPANEL_REPEAT).value, 3);
    });
}

TEST_F(EditorTest, ABrokenFileShowsFileErrorAndLeavesTableAndRepeatAsTheyWere) {
    // A valid file of 14 values. Its first 30 characters end inside the fifth value, at "1.00000",
    // which makes the truncated case below.
    const std::string example =
        "2\n3\n5.000000\n10.000000\n1.000000\n2.000000\n0.000000\n12.000000\n0\n0\n0\n1\n30\n0\n";
    struct Case {
        const char *what;
        std::string text;
    };
    // Each text breaks one rule for the 12 V model. A missing final newline counts as broken
    // although all values are there. The binary string gives its length of 10 because it contains
    // zero bytes, and its literal is split so that the E is not read as part of the hex escape.
    // 1e400 is beyond the range of a double.
    const Case cases[] = {
        {"101 steps", "101\n1\n"},
        {"negative count", "-2\n1\n"},
        {"voltage above the rating", "1\n1\n12.5\n1\n0\n0\n0\n1\n"},
        {"100 seconds", "1\n1\n1\n1\n0\n0\n0\n100\n"},
        {"-1 hours", "1\n1\n1\n1\n0\n-1\n0\n1\n"},
        {"truncated", example.substr(0, 30)},
        {"no final newline", example.substr(0, example.size() - 1)},
        {"binary garbage", std::string("\x7f"
                                       "ELF\x02\x01\x01\0\0\0",
                                       10)},
        {"huge number", "1\n1\n1e400\n1\n0\n0\n0\n1\n"},
    };
    runProgram([&] {
        connectSimulation();
        openEditor();
        // The values within a row all differ, so a load that stored only some columns before
        // failing would show up in the comparison.
        addSteps({{3, 4, 5, 1, 2, 3}, {6, 7, 8, 4, 5, 6}});
        setRepeat(42);
        const auto before = tableSteps();
        for (const auto &c : cases) {
            const std::string file = path("bad.dat");
            writeFile(file, c.text);
            uitest::answerFile(file);
            menu(SEQMENU_FILE_LOAD);
            const auto shown = uitest::takePopups();
            // The first popup is the file selection and the second the error message.
            ASSERT_EQ(shown.size(), 2u) << c.what;
            EXPECT_EQ(shown[1].title, "File Error!") << c.what;
            EXPECT_EQ(shown[1].text, kFileErrorText) << c.what;
            EXPECT_TRUE(tableSteps() == before) << c.what;
            EXPECT_EQ(seqCtrl(SEQPANEL_REPEAT).value, 42) << c.what;
        }
        // 75 minutes and 90 seconds are fine.
        writeFile(path("long.dat"), "2\n5\n1\n2\n1\n1\n0\n0\n0\n0\n75\n0\n0\n90\n");
        uitest::answerFile(path("long.dat"));
        menu(SEQMENU_FILE_LOAD);
        ASSERT_EQ(uitest::takePopups().size(), 1u);
        // The times are kept as written: 75 minutes does not become 1 hour 15 minutes, nor 90
        // seconds 1 minute 30.
        const std::vector<Step> loaded = {{1, 1, 0, 0, 75, 0}, {2, 1, 0, 0, 0, 90}};
        EXPECT_TRUE(tableSteps() == loaded);
        EXPECT_EQ(seqCtrl(SEQPANEL_REPEAT).value, 5);
    });
}

TEST_F(EditorTest, AFileThatCannotBeOpenedOrWrittenIsNamedInAClearMessageAndChangesNothing) {
    runProgram([&] {
        connectSimulation();
        openEditor();
        addSteps({{3, 4, 5, 1, 2, 3}});
        const auto before = tableSteps();

        // Load: a file that exists but cannot be read (the process's own
        // memory file, read from address 0).
        const std::string unreadable = "/proc/self/mem";
        uitest::answerFile(unreadable);
        menu(SEQMENU_FILE_LOAD);
        auto shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].title, "File Error!");
        // Only parts of the message are compared: the kind of failure, which differs from the text
        // for broken contents, and the path.
        EXPECT_NE(shown[1].text.find("could not be opened"), std::string::npos) << shown[1].text;
        EXPECT_NE(shown[1].text.find(unreadable), std::string::npos) << shown[1].text;
        EXPECT_TRUE(tableSteps() == before);

        // Save: into a folder that does not exist.
        const std::string nowhere = path("no/such/folder/seq.dat");
        uitest::answerFile(nowhere);
        menu(SEQMENU_FILE_SAVE);
        shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].title, "File Error!");
        EXPECT_NE(shown[1].text.find("could not be saved"), std::string::npos) << shown[1].text;
        EXPECT_NE(shown[1].text.find(nowhere), std::string::npos);
        // The save must not create the missing parent folders either.
        EXPECT_FALSE(std::filesystem::exists(path("no")));
        EXPECT_TRUE(tableSteps() == before);

        // Save: through a link to nothing; refused with the reason, the link kept.
        const std::string dangling = path("dangling.dat");
        // Creating a link does not need its target to exist, so this one points to nothing from
        // the start.
        std::filesystem::create_symlink(path("missing.dat"), dangling);
        uitest::answerFile(dangling);
        menu(SEQMENU_FILE_SAVE);
        shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].title, "File Error!");
        EXPECT_EQ(shown[1].text, "The Auto Sequence File could not be saved:\n" + dangling +
                                     "\n\nThe name is a symbolic link to a file that does not exist.\n\nNothing "
                                     "has been changed.");
        // is_symlink looks at the link itself, while exists would follow it. The target is
        // therefore checked under its own name.
        EXPECT_TRUE(std::filesystem::is_symlink(dangling));
        EXPECT_FALSE(std::filesystem::exists(path("missing.dat")));
        EXPECT_FALSE(uitest::quitRequested());
    });
}

TEST_F(EditorTest, AFileIsCheckedAgainstTheModelConnectedWhenItIsLoaded) {
    const std::string file = path("hundred.dat");
    // One step, two passes: 100 V, 2 A, OVP limit 110 V, held for 10 s. A 60 V model has to refuse
    // it and a 600 V model can take it.
    writeFile(file, "1\n2\n100.000000\n2.000000\n110.000000\n0\n0\n10\n");
    struct Case {
        const char *model;
        bool loads;
    };
    for (const Case c : {Case{"ZMA60-20", false}, Case{"ZMA600-4", true}}) {
        pelkor::emu::Options options;
        options.model = c.model;
        Emulator emu(options);
        // The program runs twice within this one test, so the harness is reset before each run.
        uitest::reset();
        runProgram([&] {
            connectEmulator(emu);
            openEditor();
            uitest::takePopups();
            uitest::answerFile(file);
            menu(SEQMENU_FILE_LOAD);
            const auto shown = uitest::takePopups();
            // A file that loads shows the selection popup alone; a refused one adds the error
            // message and leaves the table empty.
            ASSERT_EQ(shown.size(), c.loads ? 1u : 2u) << c.model;
            EXPECT_EQ(rows(), c.loads ? 1 : 0) << c.model;
            if (c.loads) {
                EXPECT_EQ(cell(1, 1), 100.0);
                EXPECT_EQ(cell(1, 3), 110.0);
                EXPECT_EQ(seqCtrl(SEQPANEL_REPEAT).value, 2);
            }
        });
    }
}

TEST_F(EditorTest, RightClickOnTheAutoSequenceButtonAndTheRepeatControlShowsHelp) {
    runProgram([&] {
        connectSimulation();
        ASSERT_EQ(uitest::rightClick(gMainPanelHandle, MAINPANEL_AUTO_SEQUENCE), 0);
        // A right click gives help only; it must not open the editor as the button otherwise does.
        EXPECT_FALSE(uitest::panelVisible(gSequencePanelHandle));
        openEditor();
        ASSERT_EQ(uitest::rightClick(gSequencePanelHandle, SEQPANEL_REPEAT), 0);
        // Both help texts are taken together, in the order of the clicks, as nothing empties the
        // list in between.
        const auto shown = uitest::takePopups();
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0].title, "Auto Sequence");
        EXPECT_EQ(shown[0].text, "This button will display a new Panel that can be used\nto build and run Auto "
                                 "Sequences.\nSequences can consist of up to 99 separate steps, and\ncan be repeated "
                                 "up to 65535 times. You can also save\nas many different sequences as you need.");
        EXPECT_EQ(shown[1].title, "Repeat!");
        EXPECT_EQ(shown[1].text, "If this control is set to '1', the sequence will run once only.\nIf it is set to "
                                 "'2' or more, it will repeat 'X' number of times.");
        // Asking for help leaves the control at its starting value of 1.
        EXPECT_EQ(seqCtrl(SEQPANEL_REPEAT).value, 1);
    });
}
