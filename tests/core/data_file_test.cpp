// The acquisition's data file on its own: what is on disk after each line,
// the overwrite rules, and failures the test brings about for real (a file
// size limit, a removed or replaced file), after which no whole line is lost.
#include "data_file.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using scratch::readFile;
using scratch::writeFile;

const char *const kHeader = "Time      Voltage  Current\n";
const char *const kLine1 = "12:00:00  5.00     1.00\n";
const char *const kLine2 = "12:00:02  5.01     1.00\n";
const char *const kLine3 = "12:00:04  5.02     0.99\n";

// Where rescued lines go: the rescue folder of the running test.
fs::path gRescueFolder;

const char *rescueInFolder(const char *name, char *buffer, size_t size) {
    std::snprintf(buffer, size, "%s", (gRescueFolder / name).c_str());
    return buffer;
}

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch::testFolder("pelkor_data_file_tests");
        fs::create_directories(dir / "rescue");
        gRescueFolder = dir / "rescue";
    }
    void TearDown() override {
        pelkorDataFileClose(&file);
        fs::remove_all(dir);
    }
    // Opens `path` and writes the header and two lines, each checked.
    void openWithTwoLines(const fs::path &path) {
        ASSERT_EQ(pelkorDataFileOpen(&file, path.c_str()), 0) << file.failure;
        for (const char *line : {kHeader, kLine1, kLine2})
            ASSERT_EQ(pelkorDataFileWriteLine(&file, line), 0) << file.failure;
    }
    fs::path dir;
    PelkorDataFile file{};
};

} // namespace

TEST_F(DataFileTest, EachLineIsOnDiskAtOnceAndOpeningAgainStartsTheFileAfresh) {
    const fs::path path = dir / "data.dat";
    writeFile(path, "an older session\n");
    EXPECT_TRUE(pelkorDataFileExists(path.c_str())) << "a question before it is overwritten";

    openWithTwoLines(path);
    EXPECT_EQ(readFile(path), std::string(kHeader) + kLine1 + kLine2) << "read while the file is still open";
    EXPECT_EQ(file.goodSize, (long long)(std::strlen(kHeader) + std::strlen(kLine1) + std::strlen(kLine2)));

    // Opened again while open (a session ended by a driver error leaves it so).
    ASSERT_EQ(pelkorDataFileOpen(&file, path.c_str()), 0);
    EXPECT_EQ(file.goodSize, 0);
    EXPECT_EQ(readFile(path), "");
    ASSERT_EQ(pelkorDataFileWriteLine(&file, kHeader), 0);
    pelkorDataFileClose(&file);
    EXPECT_EQ(file.stream, nullptr);
    pelkorDataFileClose(&file); // closing twice is harmless
    EXPECT_EQ(readFile(path), kHeader);

    // A special file takes lines though it has nothing to sync.
    ASSERT_EQ(pelkorDataFileOpen(&file, "/dev/null"), 0);
    EXPECT_EQ(pelkorDataFileWriteLine(&file, kLine1), 0) << file.failure;
}

TEST_F(DataFileTest, OnlyARegularFileCountsAsOneToOverwrite) {
    fs::create_directories(dir / "folder");
    writeFile(dir / "empty.dat", "");
    fs::create_symlink(dir / "empty.dat", dir / "link.dat");
    fs::create_symlink(dir / "none.dat", dir / "dangling.dat");
    const struct {
        fs::path path;
        bool exists;
    } cases[] = {
        {dir / "empty.dat", true}, {dir / "link.dat", true},      {dir / "missing.dat", false},
        {dir / "folder", false},   {dir / "dangling.dat", false}, {"/dev/null", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pelkorDataFileExists(c.path.c_str()), c.exists) << c.path;
}

TEST_F(DataFileTest, ABareNameIsInTheWorkingFolder) {
    char full[2048];
    pelkorDataFileFullPath("PlkData.dat", full, sizeof full);
    EXPECT_EQ(std::string(full), (fs::current_path() / "PlkData.dat").string());
    pelkorDataFileFullPath("/var/tmp/x.dat", full, sizeof full);
    EXPECT_EQ(std::string(full), "/var/tmp/x.dat");
}

TEST_F(DataFileTest, AFileThatCannotBeOpenedSaysWhyAndStaysClosed) {
    const std::string tooLong(PELKOR_DATA_FILE_MAX_PATH, 'x');
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {(dir / "missing" / "data.dat").string(), ENOENT},
        {dir.string(), EISDIR},
        {tooLong, ENAMETOOLONG},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.substr(0, 80));
        errno = 0;
        EXPECT_EQ(pelkorDataFileOpen(&file, c.path.c_str()), -1);
        EXPECT_EQ(errno, c.error);
        EXPECT_EQ(file.stream, nullptr);
        EXPECT_EQ(std::string(file.failure), std::strerror(c.error));
    }
}

// The disk fills up in the middle of a line: the part that reached the file
// is cut off again, so the file ends with the last whole line.
TEST_F(DataFileTest, AFullDiskInTheMiddleOfALineLeavesTheWholeLinesBefore) {
    const fs::path path = dir / "data.dat";
    openWithTwoLines(path);

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    auto *previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = (rlim_t)file.goodSize + 5;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int written = pelkorDataFileWriteLine(&file, kLine3);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(written, -1);
    EXPECT_EQ(std::string(file.failure), std::strerror(EFBIG));
    char where[1024] = "unchanged";
    EXPECT_EQ(pelkorDataFileCloseFailed(&file, rescueInFolder, where, sizeof where), PELKOR_DATA_IN_FILE);
    EXPECT_STREQ(where, "");
    EXPECT_EQ(file.stream, nullptr);
    EXPECT_EQ(readFile(path), std::string(kHeader) + kLine1 + kLine2);
    EXPECT_TRUE(fs::is_empty(gRescueFolder)) << "nothing to rescue";
}

// A file that is gone or replaced would swallow every later line unseen: the
// next line fails, and the lines written before are copied from the still
// open file to the rescue folder.
TEST_F(DataFileTest, ARemovedOrReplacedFileFailsTheNextLineAndItsLinesAreRescued) {
    const struct {
        const char *what;
        void (*act)(const fs::path &folder, const fs::path &file);
    } cases[] = {
        {"folder removed", [](const fs::path &folder, const fs::path &) { fs::remove_all(folder); }},
        {"file removed", [](const fs::path &, const fs::path &f) { fs::remove(f); }},
        {"file replaced",
         [](const fs::path &folder, const fs::path &f) {
             writeFile(folder / "other.dat", "someone else's\n");
             fs::rename(folder / "other.dat", f);
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / "session";
        const fs::path path = folder / "data.dat";
        fs::create_directories(folder);
        for (const auto &old : fs::directory_iterator(gRescueFolder))
            fs::remove(old.path());
        openWithTwoLines(path);

        c.act(folder, path);
        ASSERT_EQ(pelkorDataFileWriteLine(&file, kLine3), -1);
        EXPECT_STREQ(file.failure, "The file or its folder was removed or replaced.");
        char where[1024];
        ASSERT_EQ(pelkorDataFileCloseFailed(&file, rescueInFolder, where, sizeof where), PELKOR_DATA_RESCUED);
        const fs::path copy(where);
        EXPECT_EQ(copy.parent_path(), gRescueFolder);
        EXPECT_EQ(copy.filename().string().rfind("PlkData-rescued-", 0), 0u) << copy;
        EXPECT_EQ(readFile(copy), std::string(kHeader) + kLine1 + kLine2) << "the failed line is not in the copy";
        if (fs::exists(path)) {
            EXPECT_EQ(readFile(path), "someone else's\n") << "a file put in its place is left alone";
        }
        fs::remove_all(folder);
    }
}

TEST_F(DataFileTest, ARescueThatFailsTooSaysWhereItTriedAndWhy) {
    const fs::path path = dir / "data.dat";
    openWithTwoLines(path);
    fs::remove(path);
    gRescueFolder = dir / "no-such-folder";
    ASSERT_EQ(pelkorDataFileWriteLine(&file, kLine3), -1);
    char where[1024];
    EXPECT_EQ(pelkorDataFileCloseFailed(&file, rescueInFolder, where, sizeof where), PELKOR_DATA_LOST);
    const std::string told(where);
    EXPECT_EQ(told.rfind((gRescueFolder / "PlkData-rescued-").string(), 0), 0u) << told;
    EXPECT_NE(told.find(std::string(": ") + std::strerror(ENOENT)), std::string::npos) << told;
    EXPECT_EQ(file.stream, nullptr);
}

// The command-line log writes through the same unit: a new file only, never
// over an existing name (a link to nothing included); a rescued copy named
// after the file and taken up to go on writing; a stream adopted as it is.
TEST_F(DataFileTest, ALogCreatesOnlyNewFilesAndGoesOnInTheRescuedCopy) {
    const fs::path path = dir / "run.csv";
    writeFile(dir / "old.csv", "yesterday\n");
    fs::create_symlink(dir / "nowhere.csv", dir / "dangling.csv");
    for (const fs::path &taken : {dir / "old.csv", dir / "dangling.csv"}) {
        errno = 0;
        EXPECT_EQ(pelkorDataFileCreate(&file, taken.c_str()), -1) << taken;
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(readFile(dir / "old.csv"), "yesterday\n");
    EXPECT_FALSE(fs::exists(dir / "nowhere.csv"));

    ASSERT_EQ(pelkorDataFileCreate(&file, path.c_str()), 0) << file.failure;
    std::snprintf(file.rescueLike, sizeof file.rescueLike, "run.csv");
    for (const char *line : {kHeader, kLine1})
        ASSERT_EQ(pelkorDataFileWriteLine(&file, line), 0) << file.failure;
    // the file removed, then its copy replaced, within one second: the
    // second copy gets a name of its own
    fs::path copies[2];
    for (auto &copy : copies) {
        if (&copy == &copies[0]) {
            fs::remove(file.path);
        } else {
            writeFile(dir / "other.csv", "someone else's\n");
            fs::rename(dir / "other.csv", file.path);
        }
        ASSERT_EQ(pelkorDataFileWriteLine(&file, kLine2), -1);
        char where[1024];
        ASSERT_EQ(pelkorDataFileCloseFailed(&file, rescueInFolder, where, sizeof where), PELKOR_DATA_RESCUED);
        copy = where;
        EXPECT_EQ(copy.filename().string().rfind("run-rescued-", 0), 0u) << copy;
        EXPECT_EQ(copy.extension(), ".csv");
        ASSERT_EQ(pelkorDataFileAppend(&file, where), 0) << file.failure;
        EXPECT_EQ(file.goodSize, (long long)fs::file_size(copy));
        ASSERT_EQ(pelkorDataFileWriteLine(&file, kLine2), 0) << file.failure;
    }
    EXPECT_NE(copies[0], copies[1]);
    EXPECT_EQ(readFile(copies[0]), "someone else's\n");
    EXPECT_EQ(readFile(copies[1]), std::string(kHeader) + kLine1 + kLine2 + kLine2);

    // standard output and the like: adopted, never closed, nothing watched
    std::FILE *stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    pelkorDataFileAdopt(&file, stream, "standard output");
    EXPECT_EQ(pelkorDataFileWriteLine(&file, kLine3), 0) << file.failure;
    pelkorDataFileClose(&file);
    EXPECT_EQ(std::fseek(stream, 0, SEEK_SET), 0) << "still open";
    char back[64] = "";
    EXPECT_NE(std::fgets(back, sizeof back, stream), nullptr);
    EXPECT_STREQ(back, kLine3);
    std::fclose(stream);
}
