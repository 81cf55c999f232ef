// The sequence file on its own: exact text written, round trip, every rule of
// the reader, and a save that fails half-way.
#include "scratch_files.h"
#include "sequence_file.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <clocale>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Ratings of a ZMA60-20 and of a ZMA600-4.
const PelkorSequenceLimits kZma60 = {60.0, 20.0, 66.0};
// The third number is the highest OVP setting, a tenth above the rated voltage: 66 for 60 V and
// 660 for 600 V. Two models are needed because whether a text is accepted depends on the limits it
// is read with.
const PelkorSequenceLimits kZma600 = {600.0, 4.0, 660.0};

// A structure full of marks, so any write to it shows.
PelkorSequence sentinel() {
    PelkorSequence s;
    // memset marks the padding as well as the fields, and same() compares both. An unsigned short
    // then holds 0xA5A5, which is 42405, a value no accepted hold field can have.
    std::memset(&s, 0xA5, sizeof s);
    return s;
}

// Meant for copies of sentinel(). Structures built field by field may differ in their padding
// although their values agree.
bool same(const PelkorSequence &a, const PelkorSequence &b) {
    // every byte, padding too: a refused file must leave the caller's structure untouched
    return std::memcmp(&a, &b, sizeof a) == 0; // NOLINT(bugprone-suspicious-memory-comparison,cert-exp42-c)
}

// The length goes in beside the pointer, so a text with NUL bytes inside reaches the reader whole
// instead of ending at the first one.
int parse(const std::string &text, const PelkorSequenceLimits &limits, PelkorSequence &out) {
    return pelkorSequenceParse(text.data(), text.size(), &limits, &out);
}

using scratch::readFile;
using scratch::writeFile;

// For the tests that need real files. Those that only parse text in memory use the plain suite
// SequenceFileReader and get no folder.
class SequenceFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = scratch::testFolder("pelkor_seq_file_tests"); }
    // Without root, a folder that has lost its write permission cannot be emptied, so a test that
    // locks one has to unlock it before it ends.
    void TearDown() override { fs::remove_all(dir); }
    // Counts the direct entries of a folder, links included, without going into subfolders. A
    // count of 1 after a save shows that no temporary file stayed behind.
    size_t filesIn(const fs::path &d) const {
        return (size_t)std::distance(fs::directory_iterator(d), fs::directory_iterator());
    }
    fs::path dir;
};

// The two-step example: 5 V, 1 A, OVP at the maximum, 30 s; 10 V, 2 A, 12 V, 1 min; three passes.
const char *const kExample = "2\n3\n5.000000\n10.000000\n1.000000\n2.000000\n0.000000\n12.000000\n0\n0\n0\n1\n30\n0\n";

// The same sequence as kExample, but ordered by step. The text goes by column: both voltages, both
// currents, both OVP limits, then hours, minutes and seconds. Step 1 therefore takes the second
// number of each pair: 10 V, 2 A, 12 V, 0 h, 1 min, 0 s.
PelkorSequence example() {
    PelkorSequence s{};
    s.numSteps = 2;
    s.repeat = 3;
    s.steps[0] = {5.0, 1.0, 0.0, 0, 0, 30};
    s.steps[1] = {10.0, 2.0, 12.0, 0, 1, 0};
    return s;
}

} // namespace

// The text is compared before anything is loaded, because a mistake shared by writer and reader
// would still pass a round trip.
TEST_F(SequenceFileTest, SaveWritesTheFormatExactlyAndLoadGivesTheSameSequenceBack) {
    const fs::path file = dir / "two.dat";
    const PelkorSequence seq = example();
    ASSERT_EQ(pelkorSequenceSaveFile(file.c_str(), &seq, nullptr), PELKOR_SEQ_OK);
    EXPECT_EQ(readFile(file), kExample);
    EXPECT_EQ(filesIn(dir), 1u); // no temporary file left beside it

    // Starting from marks instead of zeros, a field the loader forgot to fill would show up in the
    // comparison of the steps.
    PelkorSequence back = sentinel();
    ASSERT_EQ(pelkorSequenceLoadFile(file.c_str(), &kZma60, &back, nullptr), PELKOR_SEQ_OK);
    ASSERT_EQ(back.numSteps, 2);
    EXPECT_EQ(back.repeat, 3);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(&back.steps[i], &seq.steps[i], sizeof seq.steps[i]),
                  0) // NOLINT(bugprone-suspicious-memory-comparison,cert-exp42-c): both zero-filled
            << i;
}

TEST_F(SequenceFileTest, NinetyNineStepsAndEveryRepeatValueSurviveTheRoundTrip) {
    const fs::path file = dir / "full.dat";
    // The values lie on both sides of the signed 16-bit limit. 40000 squeezed into a signed short
    // becomes -25536, and it still has to come back as 40000.
    for (unsigned repeat : {1u, 2u, 32767u, 32768u, 40000u, 65535u}) {
        PelkorSequence seq{};
        seq.numSteps = PELKOR_SEQ_MAX_STEPS;
        seq.repeat = (unsigned short)repeat;
        // For i from 0 to 98 the values stay within the ZMA60-20: at most 58.8 V and 19.6 A. OVP
        // alternates between the maximum and 0, and hours, minutes and seconds follow different
        // patterns, so swapped columns would show.
        for (int i = 0; i < seq.numSteps; ++i)
            seq.steps[i] = {i * 0.6,
                            i * 0.2,
                            i % 2 ? 0.0 : 66.0,
                            (unsigned short)(i % 100),
                            (unsigned short)((i * 7) % 100),
                            (unsigned short)(99 - i)};
        ASSERT_EQ(pelkorSequenceSaveFile(file.c_str(), &seq, nullptr), PELKOR_SEQ_OK);
        PelkorSequence back{};
        ASSERT_EQ(pelkorSequenceLoadFile(file.c_str(), &kZma60, &back, nullptr), PELKOR_SEQ_OK) << repeat;
        EXPECT_EQ(back.numSteps, seq.numSteps);
        EXPECT_EQ(back.repeat, repeat);
        for (int i = 0; i < seq.numSteps; ++i) {
            // Six decimals are written, so rounding can move a value by up to half of 0.000001. 3
            // * 0.6 is slightly less than 1.8 in a double but is written as 1.800000. The OVP
            // values 66 and 0 have exact decimal forms and are compared for equality below.
            EXPECT_NEAR(back.steps[i].voltage, seq.steps[i].voltage, 5e-7) << i;
            EXPECT_NEAR(back.steps[i].current, seq.steps[i].current, 5e-7) << i;
            EXPECT_EQ(back.steps[i].ovp, seq.steps[i].ovp) << i;
            EXPECT_EQ(back.steps[i].hours, seq.steps[i].hours) << i;
            EXPECT_EQ(back.steps[i].minutes, seq.steps[i].minutes) << i;
            EXPECT_EQ(back.steps[i].seconds, seq.steps[i].seconds) << i;
        }
    }
}

TEST(SequenceFileReader, AcceptsWhatTheFormatAllows) {
    struct Case {
        const char *what;
        std::string text;
        int steps;
        unsigned repeat;
        // Hold time of the last step in seconds, or -1 when the sequence has no step to look at.
        long lastHold;
    };
    // Any white space separates values, and minutes and seconds may go up to 99 without being
    // carried over: 75 minutes hold for 4500 s, and 99 h 99 min 99 s for 356400 + 5940 + 99 =
    // 362439 s.
    const Case cases[] = {
        {"the example", kExample, 2, 3, 60},
        {"all on one line, tabs and CRLF", "2 3 5 10\t1 2 0 12\r\n0 0 0 1 30 0\r\n", 2, 3, 60},
        {"text after the last value is ignored", std::string(kExample) + "garbage \x01\x02", 2, 3, 60},
        {"75 minutes", "1\n1\n1\n1\n0\n0\n75\n0\n", 1, 1, 4500},
        {"90 seconds", "1\n1\n1\n1\n0\n0\n0\n90\n", 1, 1, 90},
        {"99 h 99 min 99 s", "1\n1\n1\n1\n0\n99\n99\n99\n", 1, 1, 99L * 3600 + 99L * 60 + 99},
        {"values at the ratings", "1\n1\n60\n20\n66\n0\n0\n1\n", 1, 1, 1},
        {"zero steps", "0\n1\n", 0, 1, -1},
        {"repeat 0 passes the checks", "0\n0\n", 0, 0, -1},
        {"repeat 65535", "0\n65535\n", 0, 65535, -1},
        {"repeat -1 is the 16 bits 65535", "0\n-1\n", 0, 65535, -1},
        {"signs and exponents", "1\n+2\n+1.5e1\n2E-1\n-0\n0\n0\n+5\n", 1, 2, 5},
    };
    for (const auto &c : cases) {
        PelkorSequence out = sentinel();
        // A refused case ends the test here, since the steps indexed below would still hold marks.
        ASSERT_EQ(parse(c.text, kZma60, out), PELKOR_SEQ_OK) << c.what;
        EXPECT_EQ(out.numSteps, c.steps) << c.what;
        EXPECT_EQ(out.repeat, c.repeat) << c.what;
        // With zero steps the index would be -1, so those cases carry a negative lastHold and skip
        // this check.
        if (c.lastHold >= 0) {
            EXPECT_EQ(pelkorSequenceHoldTime(&out.steps[c.steps - 1]), c.lastHold) << c.what;
        }
    }
    PelkorSequence out{};
    // Only the hold time of this kind of spelling was checked in the loop; here the voltage,
    // current and OVP are compared with the exact doubles.
    ASSERT_EQ(parse("1\n2\n+1.5e1\n2E-1\n-0\n0\n0\n5\n", kZma60, out), PELKOR_SEQ_OK);
    EXPECT_EQ(out.steps[0].voltage, 15.0);
    EXPECT_EQ(out.steps[0].current, 0.2);
    // Comparing with 0.0 would pass for either sign, because -0.0 == 0.0, so the sign bit itself
    // is tested.
    EXPECT_FALSE(std::signbit(out.steps[0].ovp)); // written back as 0.000000, not -0.000000
}

TEST(SequenceFileReader, RefusesEveryBrokenFileAndLeavesTheResultUntouched) {
    // Cut in three places below. Up to "10.0" one of two voltages remains; six characters fewer
    // end the text at the 1 of the second minutes value, without its newline; one fewer drops just
    // the last newline. A number at the very end is refused because it may be cut short, as 30
    // would be to 3.
    const std::string example = kExample;
    struct Case {
        const char *what;
        // A std::string so it can hold NUL bytes. The cases with NULs give their length
        // explicitly, as the constructor would otherwise stop at the first one.
        std::string text;
    };
    // Several cases catch a check made too late. Narrowed to 16 bits, 65537 hours would become 1
    // and repeat 65536 would become 0, both acceptable, so the range has to be checked on the wide
    // value. The leading zeros spell a voltage of 0, which is in range, so only their number makes
    // the file refused.
    const Case cases[] = {
        {"empty", ""},
        {"only white space", " \n\t\r\n"},
        {"101 steps", "101\n1\n"},
        {"100 steps", "100\n1\n"},
        {"negative count", "-1\n1\n"},
        {"count with a fraction", "1.5\n1\n1\n1\n0\n0\n0\n1\n"},
        {"count in hex", "0x1\n1\n1\n1\n0\n0\n0\n1\n"},
        {"count followed by letters", "1abc\n1\n1\n1\n0\n0\n0\n1\n"},
        {"no repeat", "0\n"},
        {"repeat wider than 16 bits", "0\n65536\n"},
        {"repeat below a 16-bit value", "0\n-32769\n"},
        {"repeat not a number", "0\nthree\n"},
        {"voltage above the rating", "1\n1\n60.5\n1\n0\n0\n0\n1\n"},
        {"current above the rating", "1\n1\n1\n20.01\n0\n0\n0\n1\n"},
        {"OVP above the maximum", "1\n1\n1\n1\n66.1\n0\n0\n1\n"},
        {"negative voltage", "1\n1\n-0.1\n1\n0\n0\n0\n1\n"},
        {"voltage NaN", "1\n1\nnan\n1\n0\n0\n0\n1\n"},
        {"voltage infinite", "1\n1\ninf\n1\n0\n0\n0\n1\n"},
        {"voltage overflows", "1\n1\n1e999\n1\n0\n0\n0\n1\n"},
        {"voltage underflows", "1\n1\n1e-999\n1\n0\n0\n0\n1\n"},
        {"decimal comma", "1\n1\n1,5\n1\n0\n0\n0\n1\n"},
        {"100 seconds", "1\n1\n1\n1\n0\n0\n0\n100\n"},
        {"-1 hours", "1\n1\n1\n1\n0\n-1\n0\n1\n"},
        {"hours that wrap to 1 in 16 bits", "1\n1\n1\n1\n0\n65537\n0\n1\n"},
        {"integer beyond a long", "1\n1\n1\n1\n0\n0\n0\n99999999999999999999999\n"},
        {"hours with a fraction", "1\n1\n1\n1\n0\n0.5\n0\n1\n"},
        {"truncated in the voltages", example.substr(0, example.find("10.0"))},
        {"truncated in the minutes", example.substr(0, example.size() - 6)},
        {"no newline after the last value", example.substr(0, example.size() - 1)},
        {"no newline after the count", "0"},
        {"NUL bytes", std::string("2\n3\n\0\0\0\0", 8)},
        {"NUL inside a number", std::string("1\n1\n1\0.5\n1\n0\n0\n0\n1\n", 19)},
        {"binary garbage", std::string("\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR", 16)},
        {"a number longer than any value", "1\n1\n" + std::string(100000, '1') + "\n1\n0\n0\n0\n1\n"},
        {"leading zeros past the limit", "1\n1\n" + std::string(PELKOR_SEQ_MAX_TOKEN + 1, '0') + "\n1\n0\n0\n0\n1\n"},
    };
    for (const auto &c : cases) {
        PelkorSequence out = sentinel();
        // EXPECT lets the loop go on, so one run names each case that fails.
        EXPECT_EQ(parse(c.text, kZma60, out), PELKOR_SEQ_ERR_FORMAT) << c.what;
        EXPECT_TRUE(same(out, sentinel())) << c.what;
    }
}

// The file does not name a model. 100 V and OVP 110 V exceed the 60 V and 66 V of the first limits
// but fit 600 V and 660 V, while 2 A fits both, so the same text is refused and then accepted.
TEST(SequenceFileReader, ValuesAreCheckedAgainstTheModelConnectedAtLoadTime) {
    const std::string file = "1\n1\n100\n2\n110\n0\n0\n10\n";
    PelkorSequence out = sentinel();
    EXPECT_EQ(parse(file, kZma60, out), PELKOR_SEQ_ERR_FORMAT);
    EXPECT_TRUE(same(out, sentinel()));
    ASSERT_EQ(parse(file, kZma600, out), PELKOR_SEQ_OK);
    EXPECT_EQ(out.steps[0].voltage, 100.0);
}

TEST_F(SequenceFileTest, NumbersAreWrittenAndReadWithAPointUnderACommaLocale) {
    // Copied into a string, because a later setlocale call may overwrite the text its returned
    // pointer refers to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    // The same locale goes by either spelling, depending on the system.
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8"))
        GTEST_SKIP() << "no German locale installed";
    const fs::path file = dir / "de.dat";
    const PelkorSequence seq = example();
    // Both results are kept and checked only after the locale is back. A failed ASSERT returns at
    // once and would leave the comma locale set for the tests that follow.
    const int saved = pelkorSequenceSaveFile(file.c_str(), &seq, nullptr);
    PelkorSequence back{};
    const int loaded = pelkorSequenceLoadFile(file.c_str(), &kZma60, &back, nullptr);
    std::setlocale(LC_ALL, previous.c_str());
    ASSERT_EQ(saved, PELKOR_SEQ_OK);
    EXPECT_EQ(readFile(file), kExample);
    ASSERT_EQ(loaded, PELKOR_SEQ_OK);
    EXPECT_EQ(back.steps[1].ovp, 12.0);
}

TEST_F(SequenceFileTest, HugeFilesAreRefusedWithoutBeingReadWhole) {
    // 2 GB, nearly all of it a hole of NUL bytes after a valid start.
    const fs::path sparse = dir / "huge.dat";
    writeFile(sparse, "2\n3\n5.0\n");
    // 2ull << 30 is 2147483648, one more than a 32-bit int can hold. Growing the file this way
    // normally stores no data for the hole, which reads as NUL bytes.
    fs::resize_file(sparse, 2ull << 30);
    PelkorSequence out = sentinel();
    int err = 0;
    EXPECT_EQ(pelkorSequenceLoadFile(sparse.c_str(), &kZma60, &out, &err), PELKOR_SEQ_ERR_FORMAT);
    EXPECT_TRUE(same(out, sentinel()));

    // 64 MB of digits: refused after the longest value a file can hold.
    const fs::path digits = dir / "digits.dat";
    {
        std::ofstream f(digits, std::ios::binary);
        f << "1\n1\n";
        const std::string block(1 << 20, '7');
        for (int i = 0; i < 64; ++i)
            f << block;
        f << "\n";
    }
    // Opened by the test itself, so that the position can be asked for after the reader returns.
    // The stream stays the caller's to close.
    FILE *stream = std::fopen(digits.c_str(), "r");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(pelkorSequenceReadStream(stream, &kZma60, &out), PELKOR_SEQ_ERR_FORMAT);
    // ftell gives the bytes taken by the reader, not what stdio fetched ahead into its buffer, so
    // it shows how far the reader went.
    EXPECT_LT(std::ftell(stream), 4096L); // stopped at once, not at the end of the file
    std::fclose(stream);
    EXPECT_TRUE(same(out, sentinel()));
}

TEST_F(SequenceFileTest, AFileThatCannotBeOpenedIsToldApartFromABrokenOne) {
    PelkorSequence out = sentinel();
    int err = 0;
    EXPECT_EQ(pelkorSequenceLoadFile((dir / "missing.dat").c_str(), &kZma60, &out, &err), PELKOR_SEQ_ERR_OPEN);
    EXPECT_EQ(err, ENOENT);
    err = 0;
    // On Linux a folder can be opened for reading and only the read fails, with EISDIR. The loader
    // still has to report it as a file that could not be opened.
    EXPECT_EQ(pelkorSequenceLoadFile(dir.c_str(), &kZma60, &out, &err), PELKOR_SEQ_ERR_OPEN); // a folder
    EXPECT_EQ(err, EISDIR);
    // a FIFO or a device: refused at once, never waited on or read without end
    ASSERT_EQ(::mkfifo((dir / "pipe.dat").c_str(), 0600), 0);
    // Nothing writes to this pipe, so an ordinary blocking open for reading would hang the test.
    EXPECT_EQ(pelkorSequenceLoadFile((dir / "pipe.dat").c_str(), &kZma60, &out, &err), PELKOR_SEQ_ERR_NOT_A_FILE);
    EXPECT_EQ(pelkorSequenceLoadFile("/dev/zero", &kZma60, &out, &err), PELKOR_SEQ_ERR_NOT_A_FILE);
    EXPECT_TRUE(same(out, sentinel()));
}

// A step whose OVP limit is below its voltage loads (the panel saved such
// files) and is found, so it can be named before a run.
TEST(SequenceFileReader, FindsTheStepsWhoseOvpIsBelowTheirVoltage) {
    // steps: 5 V under OVP 0 (the maximum, 66 V); 10 V under 5 V; 12 V under 12 V; 30 V under 20 V
    const char *text = "4\n1\n5.0\n10.0\n12.0\n30.0\n1.0\n1.0\n1.0\n1.0\n0.0\n5.0\n12.0\n20.0\n"
                       "0\n0\n0\n0\n0\n0\n0\n0\n1\n1\n1\n1\n";
    // Needs no starting value: an accepted text fills in the count and the steps, and a refused
    // one ends the test on the next line.
    PelkorSequence seq;
    ASSERT_EQ(parse(text, kZma60, seq), PELKOR_SEQ_OK);
    // The last argument is the step to start from, and the result is the index of the first match
    // at or after it. Step 0 passes because its OVP 0 counts as 66 V; step 1 has 5 V under 10 V
    // and is returned.
    EXPECT_EQ(pelkorSequenceOvpBelowVoltage(&seq, 66.0, 0), 1);
    // Step 2 is passed over because 12 V under 12 V is equal, not below, so step 3 is found.
    // Starting again at the result plus one walks through the matches until -1.
    EXPECT_EQ(pelkorSequenceOvpBelowVoltage(&seq, 66.0, 2), 3);
    EXPECT_EQ(pelkorSequenceOvpBelowVoltage(&seq, 66.0, 4), -1);
    // With a maximum of 4 V, step 0 is found: its OVP 0 now means 4 V, less than its 5 V.
    EXPECT_EQ(pelkorSequenceOvpBelowVoltage(&seq, 4.0, 0), 0) << "OVP 0 is the model's maximum";
    EXPECT_EQ(pelkorSequenceOvpBelowVoltage(nullptr, 66.0, 0), -1);
}

TEST_F(SequenceFileTest, AFailedSaveLeavesTheOldFileWholeAndNoTemporaryFile) {
    const fs::path file = dir / "keep.dat";
    writeFile(file, kExample);
    PelkorSequence big{};
    big.numSteps = PELKOR_SEQ_MAX_STEPS;
    big.repeat = 7;
    for (int i = 0; i < big.numSteps; ++i)
        big.steps[i] = {12.345678, 1.5, 13.0, 1, 2, 3};

    // The disk "fills up" after 64 bytes: a file size limit, with its signal ignored.
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with EFBIG, which the
    // save can report.
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without root.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    int err = 0;
    const int status = pelkorSequenceSaveFile(file.c_str(), &big, &err);
    // The limit applies to the whole process, so it is lifted before any check can return early or
    // write a report to a file.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(status, PELKOR_SEQ_ERR_WRITE);
    EXPECT_EQ(err, EFBIG);
    EXPECT_EQ(readFile(file), kExample);
    EXPECT_EQ(filesIn(dir), 1u);

    // A folder that does not exist, and a "folder" that is a file.
    for (const fs::path &bad : {dir / "no" / "such.dat", file / "x.dat"}) {
        // Cleared for each path, so a value other than 0 must come from this call.
        err = 0;
        EXPECT_EQ(pelkorSequenceSaveFile(bad.c_str(), &big, &err), PELKOR_SEQ_ERR_WRITE) << bad;
        EXPECT_NE(err, 0) << bad;
    }
    EXPECT_EQ(readFile(file), kExample);
    EXPECT_EQ(filesIn(dir), 1u);
}

// Renaming a new file over link.dat would turn the link into a plain file and leave real.dat with
// its old text. The checks rule that out by looking at the link and its target separately.
TEST_F(SequenceFileTest, SavingThroughALinkReplacesTheFileItNamesAndKeepsItsMode) {
    const fs::path real = dir / "real.dat";
    const fs::path link = dir / "link.dat";
    writeFile(real, "old\n");
    fs::permissions(real, fs::perms(0640));
    fs::create_symlink(real, link);
    const PelkorSequence seq = example();
    ASSERT_EQ(pelkorSequenceSaveFile(link.c_str(), &seq, nullptr), PELKOR_SEQ_OK);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), kExample);
    // status follows links and describes the file itself. A newly created file would get its mode
    // from its creator and the umask, so 0640 has to be carried over.
    EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
}

// A save goes only where a plain write of the file may go, and leaves the file
// the one it was: owner, mode and every name of it.
TEST_F(SequenceFileTest, SaveGoesOnlyWhereAPlainWriteMayAndKeepsTheFileWhatItWas) {
    // Root is not held back by permission bits, so some expected results depend on who runs the
    // test.
    const bool root = geteuid() == 0;
    const uid_t other = 65534; // nobody
    const PelkorSequence seq = example();
    // Each case runs in the order make, save, check, in a folder of its own.
    struct Case {
        const char *name;
        bool needsRoot;
        // Makes the files in `d`; returns the name the operator saves to.
        std::function<fs::path(const fs::path &d)> make;
        int status; // expected
        std::function<void(const fs::path &d)> check;
    };
    // Uses EXPECT because ASSERT returns without a value and cannot stand in a function that
    // returns one. stat follows links, so the result describes the target.
    const auto statOf = [](const fs::path &p) {
        struct stat st {};
        EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
        return st;
    };
    const Case cases[] = {
        {"own read-only file: refused, except for root who may write it", false,
         [](const fs::path &d) {
             // The text is written before the mode is set, as an ordinary user could not write it
             // afterwards.
             writeFile(d / "ro.dat", "old\n");
             fs::permissions(d / "ro.dat", fs::perms(0444));
             return d / "ro.dat";
         },
         root ? PELKOR_SEQ_OK : PELKOR_SEQ_ERR_WRITE,
         [&](const fs::path &d) {
             EXPECT_EQ(readFile(d / "ro.dat"), root ? kExample : "old\n");
             EXPECT_EQ(fs::status(d / "ro.dat").permissions(), fs::perms(0444));
         }},
        {"another user's private file saved by root keeps its owner and mode", true,
         [&](const fs::path &d) {
             writeFile(d / "theirs.dat", "old\n");
             EXPECT_EQ(::chown((d / "theirs.dat").c_str(), other, other), 0);
             fs::permissions(d / "theirs.dat", fs::perms(0600));
             return d / "theirs.dat";
         },
         PELKOR_SEQ_OK,
         [&](const fs::path &d) {
             const struct stat st = statOf(d / "theirs.dat");
             EXPECT_EQ(st.st_uid, other);
             EXPECT_EQ(st.st_gid, other);
             // The mask removes the file type and leaves the permission bits with set-id and
             // sticky.
             EXPECT_EQ(st.st_mode & 07777, 0600u);
             EXPECT_EQ(readFile(d / "theirs.dat"), kExample);
         }},
        {"hard link: written in place, both names see the new sequence", false,
         [](const fs::path &d) {
             writeFile(d / "a.dat", "old\n");
             fs::create_hard_link(d / "a.dat", d / "b.dat");
             return d / "a.dat";
         },
         PELKOR_SEQ_OK,
         [&](const fs::path &d) {
             EXPECT_EQ(readFile(d / "b.dat"), kExample);
             // A rename would give a.dat a new inode and leave b.dat with the old text. The same
             // inode and a link count of 2 show that the existing file was written.
             EXPECT_EQ(statOf(d / "a.dat").st_ino, statOf(d / "b.dat").st_ino);
             EXPECT_EQ(statOf(d / "a.dat").st_nlink, 2u);
         }},
        {"dangling link: refused, the link stays and nothing is created", false,
         [](const fs::path &d) {
             fs::create_symlink(d / "missing.dat", d / "dangling.dat");
             return d / "dangling.dat";
         },
         PELKOR_SEQ_ERR_DANGLING_LINK,
         [](const fs::path &d) {
             EXPECT_TRUE(fs::is_symlink(d / "dangling.dat"));
             // exists follows links, so the target is checked by its own name: an ordinary open
             // for writing with creation would have made it through the link.
             EXPECT_FALSE(fs::exists(d / "missing.dat"));
         }},
        {"link in a shared folder to another user's file: refused, even for root", true,
         [&](const fs::path &d) {
             fs::create_directory(d / "shared");
             // World-writable with the sticky bit, like /tmp. Linux can restrict following links
             // in such folders to those owned by the user following them or by the folder's owner.
             fs::permissions(d / "shared", fs::perms(01777));
             writeFile(d / "victim.dat", "theirs\n");
             EXPECT_EQ(::chown((d / "victim.dat").c_str(), other, other), 0);
             // Mode 0666 lets anyone write the file, so the refusal must come from its owner and
             // not from its permissions.
             fs::permissions(d / "victim.dat", fs::perms(0666));
             fs::create_symlink(d / "victim.dat", d / "shared" / "seq.dat");
             return d / "shared" / "seq.dat";
         },
         PELKOR_SEQ_ERR_FOREIGN_LINK,
         [&](const fs::path &d) {
             EXPECT_EQ(readFile(d / "victim.dat"), "theirs\n");
             EXPECT_EQ(statOf(d / "victim.dat").st_uid, other);
         }},
        {"link in a shared folder to the user's own file: saved through", false,
         [](const fs::path &d) {
             fs::create_directory(d / "shared");
             fs::permissions(d / "shared", fs::perms(01777));
             writeFile(d / "mine.dat", "old\n");
             fs::create_symlink(d / "mine.dat", d / "shared" / "seq.dat");
             return d / "shared" / "seq.dat";
         },
         PELKOR_SEQ_OK,
         [](const fs::path &d) {
             EXPECT_EQ(readFile(d / "mine.dat"), kExample);
             EXPECT_TRUE(fs::is_symlink(d / "shared" / "seq.dat"));
         }},
        {"link planted in a shared folder by another user, to the saver's own file: refused", true,
         [&](const fs::path &d) {
             fs::create_directory(d / "shared");
             fs::permissions(d / "shared", fs::perms(01777));
             writeFile(d / "mine.dat", "old\n");
             fs::create_symlink(d / "mine.dat", d / "shared" / "seq.dat");
             // lchown changes the link itself; chown would follow it and give away mine.dat, which
             // has to stay the saver's.
             EXPECT_EQ(::lchown((d / "shared" / "seq.dat").c_str(), other, other), 0);
             return d / "shared" / "seq.dat";
         },
         PELKOR_SEQ_ERR_FOREIGN_LINK,
         [](const fs::path &d) {
             EXPECT_EQ(readFile(d / "mine.dat"), "old\n");
             EXPECT_TRUE(fs::is_symlink(d / "shared" / "seq.dat"));
         }},
        {"link in a shared folder made by the folder's owner: saved through, as the kernel allows", true,
         [&](const fs::path &d) {
             fs::create_directory(d / "shared");
             fs::permissions(d / "shared", fs::perms(01777));
             EXPECT_EQ(::chown((d / "shared").c_str(), other, other), 0);
             writeFile(d / "mine.dat", "old\n");
             fs::create_symlink(d / "mine.dat", d / "shared" / "seq.dat");
             // Link and folder now have the same owner, and that is the only difference from the
             // refused case before.
             EXPECT_EQ(::lchown((d / "shared" / "seq.dat").c_str(), other, other), 0);
             return d / "shared" / "seq.dat";
         },
         PELKOR_SEQ_OK, [](const fs::path &d) { EXPECT_EQ(readFile(d / "mine.dat"), kExample); }},
        {"a pipe: refused without waiting for a reader", false,
         [](const fs::path &d) {
             // An ordinary open of a pipe for writing waits until something reads it, and nothing
             // does here.
             EXPECT_EQ(::mkfifo((d / "pipe.dat").c_str(), 0644), 0);
             return d / "pipe.dat";
         },
         PELKOR_SEQ_ERR_NOT_A_FILE, [](const fs::path &d) { EXPECT_TRUE(fs::is_fifo(d / "pipe.dat")); }},
        {"writable file in a folder the user may not write: saved", false,
         [](const fs::path &d) {
             fs::create_directory(d / "locked");
             writeFile(d / "locked" / "seq.dat", "old\n");
             // Locked only after the file is in place. A user without root cannot create a
             // temporary file here, so the save has to work with the existing file.
             fs::permissions(d / "locked", fs::perms(0555));
             return d / "locked" / "seq.dat";
         },
         PELKOR_SEQ_OK,
         [](const fs::path &d) {
             EXPECT_EQ(readFile(d / "locked" / "seq.dat"), kExample);
             EXPECT_EQ(std::distance(fs::directory_iterator(d / "locked"), fs::directory_iterator()), 1);
             // Unlocked again so that TearDown can delete the file inside.
             fs::permissions(d / "locked", fs::perms(0755));
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Moves on to the next case, as GTEST_SKIP would end the test and drop the cases that need
        // no root.
        if (c.needsRoot && !root)
            continue; // another user's file cannot be made without root
        // c refers to an element of the array, so the pointer difference is its index. Folders 0,
        // 1, 2 and so on keep apart cases that use the same names, such as "shared".
        const fs::path d = dir / std::to_string(&c - cases);
        fs::create_directories(d);
        const fs::path target = c.make(d);
        int err = 0;
        const int status = pelkorSequenceSaveFile(target.c_str(), &seq, &err);
        EXPECT_EQ(status, c.status) << pelkorSequenceErrorText(status, err);
        // Of the cases here only the read-only file expects this status, and the reason must be
        // the denied permission.
        if (c.status == PELKOR_SEQ_ERR_WRITE) {
            EXPECT_EQ(err, EACCES);
        }
        c.check(d);
    }
}
