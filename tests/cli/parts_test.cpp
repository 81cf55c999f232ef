// The command-line tool's plain pieces: the log's events and CSV
// fields, time stamps, number and duration arguments, the option string.
#include "commands.h"
#include "logger.h"
#include "regular_file.h"
#include "report.h"
#include "stop_signal.h"
#include "supply_watch.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

using namespace pelkor::cli;

namespace {

TEST(LogEvents, StatusChangesBecomeEvents) {
    using V = std::vector<std::string>;
    constexpr std::uint16_t CV = PELKOR_VAL_STATUS_CV, CC = PELKOR_VAL_STATUS_CC, OV = PELKOR_VAL_STATUS_OV,
                            REM = PELKOR_VAL_STATUS_REM, OT = PELKOR_VAL_STATUS_OT, FOLD = PELKOR_VAL_STATUS_FOLD;
    struct Case {
        std::optional<std::uint16_t> before;
        std::uint16_t now;
        V events;
    } const cases[] = {
        {std::nullopt, CV, {}},
        {CV, CV | PELKOR_VAL_STATUS_PON, {}},
        {CV, CC, {"mode CV -> CC"}},
        {CC, CV, {"mode CC -> CV"}},
        {CV, 0, {"output off"}},
        {0, CC, {"output on in CC"}},
        {CV, OV, {"OVP trip"}},
        {OV, 0, {"OVP cleared, output off"}},
        {OV, CV, {"OVP cleared, output on in CV"}},
        {CC, FOLD, {"foldback shutdown"}},
        {CV, CV | REM, {"remote"}},
        {CV | REM, CV, {"local"}},
        {CV, CC | OT, {"mode CV -> CC", "status OT set"}},
        {CV | OT, CV, {"status OT cleared"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.events, statusEvents(c.before, c.now)) << (c.before ? *c.before : -1) << " -> " << c.now;
    }
}

TEST(LogFile, FieldsAndTimeStamps) {
    EXPECT_EQ("output off", csvField("output off"));
    EXPECT_EQ("\"link lost: a, b\"", csvField("link lost: a, b"));
    EXPECT_EQ("\"say \"\"no\"\"\"", csvField("say \"no\""));
    EXPECT_EQ("\"two\nlines\"", csvField("two\nlines"));

    using namespace std::chrono;
    EXPECT_EQ("1970-01-01T00:00:00.000Z", isoUtc(system_clock::time_point{}));
    EXPECT_EQ("2026-12-15T21:55:48.123Z", isoUtc(system_clock::time_point{milliseconds(1797371748123LL)}));
    EXPECT_EQ("1969-12-31T23:59:59.999Z", isoUtc(system_clock::time_point{milliseconds(-1)}));
}

// Rows stamped from one monotonic start: the UTC time and the elapsed
// seconds agree, and neither ever goes back, whatever order moments come in.
TEST(LogFile, StampsComeFromOneStartAndNeverGoBack) {
    using namespace std::chrono;
    const steady_clock::time_point start{seconds(1000)};
    SampleClock clock(start, system_clock::time_point{milliseconds(1797371748000LL)});
    const auto a = clock.stamp(start + milliseconds(1500));
    EXPECT_EQ("2026-12-15T21:55:49.500Z", a.utc);
    EXPECT_DOUBLE_EQ(1.5, a.elapsed);
    // a reading asked for before the last row written (a reopen's start) is no earlier than it
    const auto b = clock.stamp(start + milliseconds(700));
    EXPECT_EQ(a.utc, b.utc);
    EXPECT_DOUBLE_EQ(1.5, b.elapsed);
    EXPECT_DOUBLE_EQ(3.25, clock.stamp(start + milliseconds(3250)).elapsed);
}

TEST(LogEvents, AnotherSupplyAfterAReconnectNamesBoth) {
    const Identity old{"ZMA12-100", "ID ZMA12-100 Version 1.14TR"};
    EXPECT_EQ(std::nullopt, identityChange(old, old));
    EXPECT_EQ("different supply: was ZMA12-100 (ID ZMA12-100 Version 1.14TR), now ZK60-1 (ID ZK60-1 Version "
              "1.14TR); the readings from here are the ZK60-1's",
              identityChange(old, {"ZK60-1", "ID ZK60-1 Version 1.14TR"}));
    // the same model with another firmware is another supply too
    EXPECT_NE(std::nullopt, identityChange(old, {"ZMA12-100", "ID ZMA12-100 Version 1.15TR"}));
}

// A named file that is a FIFO, a device or a folder is refused at once: the
// read never waits for a writer that will not come.
TEST(Arguments, OnlyARegularFileIsRead) {
    const auto dir = std::filesystem::temp_directory_path() / ("pelkor-parts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "password", fifo = dir / "fifo", big = dir / "big";
    std::ofstream(file) << "user:secret\n";
    std::ofstream(big) << std::string(5000, 'x');
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    EXPECT_EQ("user:secret\n", readRegularFile(file, "--password-file"));
    const struct {
        std::string path;
        const char *why;
    } cases[] = {
        {fifo, "not a regular file"},    {"/dev/zero", "not a regular file"},
        {dir, "Is a directory"},         {(dir / "missing").string(), "No such file"},
        {big, "larger than 4096 bytes"},
    };
    for (const auto &c : cases) {
        try {
            readRegularFile(c.path, "--password-file", 4096);
            ADD_FAILURE() << c.path << " read";
        } catch (const UsageError &e) {
            EXPECT_EQ(0u, std::string(e.what()).find("--password-file " + c.path + ": ")) << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.why)) << e.what();
        }
    }
    std::filesystem::remove_all(dir);
}

// The stop flag as the program's signal handler sets it: raised by a signal
// delivered to the thread that waits, never written by another thread.
volatile std::sig_atomic_t testStop = 0;
extern "C" void raiseTestStop(int) {
    testStop = 1;
}

// A stop is obeyed while a job still waits (a silent supply): the job is
// left to finish alone, and a job that ends in time hands back what it threw.
TEST(StopSignals, AStopAbandonsAJobThatDoesNotEnd) {
    testStop = 0;
    volatile std::sig_atomic_t &stop = testStop;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = raiseTestStop;
    ASSERT_EQ(0, ::sigaction(SIGUSR1, &action, &previous));
    StoppableWorker worker;
    int value = 0;
    EXPECT_TRUE(worker.run([&] { value = 7; }, &stop));
    EXPECT_EQ(7, value);
    EXPECT_THROW(worker.run([] { throw std::runtime_error("failed"); }, &stop), std::runtime_error);

    auto release = std::make_shared<std::atomic<bool>>(false);
    const pthread_t waiter = ::pthread_self();
    std::thread stopper([waiter] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::pthread_kill(waiter, SIGUSR1);
    });
    EXPECT_FALSE(worker.run(
        [release] {
            while (!*release) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        },
        &stop));
    stopper.join();
    EXPECT_TRUE(jobAbandoned());
    EXPECT_FALSE(worker.run([] {}, &stop)) << "an abandoned worker takes no more jobs";
    *release = true; // the abandoned job ends on its own thread
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(Arguments, NumbersAndDurationsIgnoreTheLocaleAndRefuseJunk) {
    const char *german = std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_DOUBLE_EQ(12.5, parseNumber("12.5", "voltage"));
    EXPECT_DOUBLE_EQ(-1, parseNumber("-1", "voltage"));
    for (const char *bad : {"", "12,5", "5V", "nan", "inf", "1e999", " 5"}) {
        EXPECT_THROW(parseNumber(bad, "voltage"), UsageError) << bad;
    }
    struct {
        const char *text;
        double seconds;
    } const durations[] = {{"0.5", 0.5}, {"500ms", 0.5}, {"90s", 90},   {"15m", 900},
                           {"2h", 7200}, {"1d", 86400},  {"1.5h", 5400}};
    for (const auto &d : durations) {
        EXPECT_DOUBLE_EQ(d.seconds, parseSeconds(d.text, "--step")) << d.text;
    }
    for (const char *bad : {"m", "5x", "h5", "5 m", "ms", "1e306d"}) {
        EXPECT_THROW(parseSeconds(bad, "--step"), UsageError) << bad;
    }
    // what the schedule cannot hold is refused, with the limit in the message
    EXPECT_DOUBLE_EQ(1e9, parseSeconds("1e9", "--step"));
    EXPECT_DOUBLE_EQ(0, parseSeconds("0", "--duration"));
    for (const char *beyond : {"1e10", "1e300", "200000d", "9.3e9", "1e306d"}) {
        try {
            parseSeconds(beyond, "--interval");
            ADD_FAILURE() << beyond << " accepted";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find("at most 1000000000 s"), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).find("--interval: '" + std::string(beyond) + "'"), 0u) << e.what();
        }
    }
    for (const char *bad : {"nan", "inf", "-inf", "-1", "-5m"}) {
        EXPECT_THROW(parseSeconds(bad, "--step"), UsageError) << bad;
    }
    EXPECT_EQ("12.500", formatNumber(12.5, 3));
    EXPECT_EQ("13.2", formatNumber(13.2, -1));
    if (german != nullptr) {
        std::setlocale(LC_ALL, "C");
    }
}

TEST(Arguments, OptionStringPutsTheUsersOptionsAfterOursAndTheModelLast) {
    Target live;
    live.resource = "ASRL3::INSTR";
    EXPECT_EQ("Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1", optionString(live, ""));
    live.options = "Cache=0";
    live.model = "ZK60-1";
    EXPECT_EQ("Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1,QueryInstrStatus=0,Cache=0,DriverSetup=Model:ZK60-1",
              optionString(live, "QueryInstrStatus=0"));
    live.timeout = 0.2;
    EXPECT_EQ("Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1,Cache=0,DriverSetup=Model:ZK60-1;Timeout:200",
              optionString(live, ""));
    live.model.clear();
    live.timeout = 0.0005; // rounded up, never to no time at all
    EXPECT_EQ("Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1,Cache=0,DriverSetup=Timeout:1",
              optionString(live, ""));
    Target simulated;
    simulated.simulate = true;
    simulated.options = "driversetup=Model:ZK7-6";
    EXPECT_EQ("Simulate=1,RangeCheck=1,QueryInstrStatus=1,Cache=1,driversetup=Model:ZK7-6",
              optionString(simulated, ""));
    simulated.model = "ZK15-4"; // two choices of model
    EXPECT_THROW(optionString(simulated, ""), UsageError);
}

TEST(Arguments, SimulateInTheOptionsIsReadAsTheDriverReadsIt) {
    const struct {
        const char *options;
        std::optional<bool> simulate;
    } cases[] = {
        {"", std::nullopt},
        {"Cache=0", std::nullopt},
        {"Simulate=1", true},
        {" simulate = TRUE ,Cache=1", true},
        {"Simulate=VI_TRUE,Simulate=0", false},                       // the last one counts
        {"Cache=1,DriverSetup=Model:ZK7-6,Simulate=1", std::nullopt}, // part of DriverSetup's value
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.simulate, simulateOption(c.options)) << c.options;
    }
}

TEST(Arguments, OnOffInAnyCase) {
    for (const char *word : {"on", "ON", "On", "1", "true", "TRUE"}) {
        bool on = false;
        EXPECT_TRUE(parseOnOff(word, on) && on) << word;
    }
    for (const char *word : {"off", "OFF", "Off", "0", "False"}) {
        bool on = true;
        EXPECT_TRUE(parseOnOff(word, on) && !on) << word;
    }
    bool on = false;
    for (const char *word : {"", "onn", "yes", " on", "2"}) {
        EXPECT_FALSE(parseOnOff(word, on)) << word;
    }
}

TEST(Report, TextLinesAlignAndJsonIsOneObject) {
    Report r;
    r.text("model", "model", "ZMA12-100 \"A\"");
    r.number("voltage", "voltage", 5, 3, "V");
    r.words("status", "status", {"CV", "REM"});
    r.words("fault", "fault", {});
    r.flag("simulated", "simulated", true, "yes", "no");

    char *buffer = nullptr;
    std::size_t size = 0;
    std::FILE *out = open_memstream(&buffer, &size);
    r.print(out, false);
    r.print(out, true);
    std::fclose(out);
    EXPECT_EQ("model:     ZMA12-100 \"A\"\n"
              "voltage:   5.000 V\n"
              "status:    CV REM\n"
              "fault:     -\n"
              "simulated: yes\n"
              "{\"model\":\"ZMA12-100 \\\"A\\\"\",\"voltage\":5.000,\"status\":[\"CV\",\"REM\"],\"fault\":[],"
              "\"simulated\":true}\n",
              std::string(buffer, size));
    std::free(buffer);
}

// JSON is UTF-8: well-formed sequences pass as they are, every other byte
// (a supply's Latin-1 0xB5) is escaped as the character of its value.
TEST(Report, JsonIsAlwaysValidUtf8AndKeepsEveryByte) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"5 \xb5"
         "A",
         "\"5 \\u00b5A\""}, // a lone Latin-1 byte
        {"\xc2\xb5"
         "A",
         "\"\xc2\xb5"
         "A\""},                                                                // the same as UTF-8
        {"\xe2\x82\xac \xf0\x9f\x94\x8c", "\"\xe2\x82\xac \xf0\x9f\x94\x8c\""}, // 3 and 4 bytes
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},                                     // overlong '/'
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},                          // a surrogate
        {"\xe2\x82", "\"\\u00e2\\u0082\""},                                     // cut short at the end
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},               // above U+10FFFF
        {std::string("a\0b\x01", 4), "\"a\\u0000b\\u0001\""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.out, jsonString(c.in)) << c.in;
    }
}

} // namespace
