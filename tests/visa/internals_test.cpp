// Pure pieces of the I/O layer: resource-name grammar, the GPIB time-out mapping, the
// GPIB setup checks and the words for a failed TCP connect.
#include "gpib_transport.h"
#include "resource_name.h"
#include "transport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using namespace pelkor::visa;

// Board numbers default to 0, a missing INSTR is appended and keywords become upper case, while
// host names and device paths keep their spelling: "tcpip3::Gateway.Lab" turns into
// "TCPIP3::Gateway.Lab".
TEST(ResourceNames, AcceptedFormsAndTheirCanonicalNames) {
    const struct {
        const char *text;
        const char *canonical;
    } cases[] = {
        {"GPIB0::5::INSTR", "GPIB0::5::INSTR"},
        {"gpib::5", "GPIB0::5::INSTR"},
        {"GPIB1::5::0::INSTR", "GPIB1::5::0::INSTR"}, // secondary 0 is not "no secondary"
        {"GPIB0::30::30", "GPIB0::30::30::INSTR"},
        {"ASRL2::INSTR", "ASRL2::INSTR"},
        {"asrl2", "ASRL2::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", "ASRL/dev/ttyUSB0::INSTR"},
        {"asrl/dev/serial/by-id/usb-FTDI_A1::instr", "ASRL/dev/serial/by-id/usb-FTDI_A1::INSTR"},
        {"TCPIP::127.0.0.1::5025::SOCKET", "TCPIP0::127.0.0.1::5025::SOCKET"},
        {"tcpip3::Gateway.Lab::4001::socket", "TCPIP3::Gateway.Lab::4001::SOCKET"},
    };
    // The ASSERT ends the test before an empty result could be dereferenced on the next line.
    for (const auto &c : cases) {
        const auto name = parseResourceName(c.text);
        ASSERT_TRUE(name.has_value()) << c.text;
        EXPECT_EQ(name->canonical(), c.canonical) << c.text;
    }
    // The parsed field is checked directly here: a missing secondary address must read as
    // VI_NO_SEC_ADDR, so that 0 stays usable as a real address.
    EXPECT_EQ(parseResourceName("GPIB0::5::INSTR")->secondary, VI_NO_SEC_ADDR);
    EXPECT_EQ(parseResourceName("GPIB0::5::0::INSTR")->secondary, 0);
}

// The numbers probe the edges: GPIB addresses 30 are accepted above and 31 is refused here, and a
// TCP port of 0 or 70000 lies outside 1 to 65535. The rest have an empty or missing field, a class
// that does not fit the interface, or an unknown interface.
TEST(ResourceNames, RejectedForms) {
    for (const char *text : {"", "GPIB0::31::INSTR", "GPIB0::::INSTR", "GPIB0", "GPIB0::5::31::INSTR",
                             "GPIBx::5::INSTR", "ASRL2::SOCKET", "ASRLfoo::INSTR", "TCPIP::127.0.0.1::SOCKET",
                             "TCPIP::127.0.0.1::0::SOCKET", "TCPIP::127.0.0.1::70000::SOCKET",
                             "TCPIP::127.0.0.1::5025::INSTR", "USB0::0x1234::0x5678::SN::INSTR", "COM1"}) {
        EXPECT_FALSE(parseResourceName(text).has_value()) << text;
    }
}

TEST(GpibTimeouts, VisaMillisecondsMapToTheShortestSufficientConstant) {
    const struct {
        ViUInt32 ms;
        int code;
    } cases[] = {
        {0, 1},               // "return at once" is the shortest time-out, never "no time-out"
        {1, 5},               // 1 ms
        {2, 6},               // 3 ms
        {1000, 11},           // exactly 1 s
        {1001, 12},           // 3 s
        {5000, 13},           // the driver's 5000 ms -> 10 s
        {1000000, 17},        // 1000 s
        {2000000, 17},        // longer: still the longest finite one
        {VI_TMO_INFINITE, 0}, // no time-out
    };
    // A value between two steps rounds up, so 1001 ms gives code 12 (3 s), since code 11 would
    // expire 1 ms early. Above the longest step the code stays at 17 and does not turn into 0,
    // which would wait forever.
    for (const auto &c : cases) {
        EXPECT_EQ(gpibTimeoutCode(c.ms), c.code) << c.ms << " ms";
    }
}

namespace {

// A folder with a gpib.conf and a stand-in for the board's device file.
class GpibSetup : public ::testing::Test {
protected:
    // Runs before each test of the fixture, so every test starts with an empty folder: neither
    // gpib.conf nor the device file exists until the test writes it.
    void SetUp() override {
        char pattern[] = "/tmp/pelkor-gpib-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // mkdtemp creates the folder with mode 0700. Without the wider mode, a child that has
        // given up root could not reach the files inside, and the check would report the wrong
        // step.
        std::filesystem::permissions(dir_, std::filesystem::perms(0755));
        config_ = (dir_ / "gpib.conf").string();
        device_ = (dir_ / "gpib1").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The temporary stream truncates an existing file and closes at the end of the statement, so a
    // following check() sees the complete new text.
    void write(const std::string &path, const std::string &text) { std::ofstream(path) << text; }
    GpibSetupFinding check() { return gpibSetupFinding(1, config_, device_); }

    std::filesystem::path dir_;
    std::string config_, device_;
};

} // namespace

TEST_F(GpibSetup, EachMissingStepIsNamedInTheOrderOfTheSetup) {
    // Runs check() on what is on disk at that moment, so each call has to follow the file change
    // it is about. The size must stay below 256 to leave room for the terminating NUL.
    auto expect = [&](ViStatus status, const std::string &text) {
        const GpibSetupFinding f = check();
        EXPECT_EQ(f.status, status) << f.text;
        EXPECT_NE(f.text.find(text), std::string::npos) << f.text;
        EXPECT_LT(f.text.size(), 256u) << f.text; // descriptions travel in 256-byte buffers
    };
    expect(VI_ERROR_INTF_NUM_NCONFIG, "cannot read " + config_ + " (No such file or directory)");
    std::filesystem::create_directory(config_); // a folder in its place is unreadable, not an empty file
    expect(VI_ERROR_INTF_NUM_NCONFIG, "cannot read " + config_ + " (Is a directory)");
    // The folder has to go first, because write() cannot open a path that is a directory.
    std::filesystem::remove(config_);

    // Board 1 only in a device section and a commented-out interface; an interface without a minor is board 0.
    write(config_, "interface { minor = 0 board_type = \"ni_pci\" }\n"
                   "interface { board_type = \"ni_usb_b\" }\n"
                   "/* interface { minor = 1 } */\n"
                   "device { minor = 1 name = \"dvm\" pad = 7 }\n");
    expect(VI_ERROR_INTF_NUM_NCONFIG, "no interface with minor = 1 in " + config_);

    // Tabs, repeated spaces and a trailing comment must not hide the setting, so the finding moves
    // on to the next step, the device file.
    write(config_, "interface {\n\tminor\t=  1\n\tboard_type = \"ni_usb_b\" /* the bench adapter */\n}\n");
    expect(VI_ERROR_INTF_NUM_NCONFIG, "no " + device_ + ", so the linux-gpib kernel module is not loaded");

    // An empty regular file can be opened but is no configured board, which leads to the last
    // step.
    write(device_, "");
    expect(VI_ERROR_INTF_NUM_NCONFIG,
           device_ + " is there but the board is not set up: run 'sudo gpib_config --minor 1'");
}

TEST_F(GpibSetup, DeviceFileTheUserMayNotOpenNamesItsGroup) {
    write(config_, "interface { minor = 1 }\n");
    write(device_, "");
    std::filesystem::permissions(device_, std::filesystem::perms::none);
    const group *owner = ::getgrgid(::getegid());
    ASSERT_NE(owner, nullptr);
    // Copied at once, because getgrgid returns static storage that a later group lookup may
    // overwrite.
    const std::string groupName = owner->gr_name;
    // Checked as an ordinary user: root may open anything.
    int pipeFds[2];
    // The pipe must exist before the fork so that both processes share it. A failed EXPECT in the
    // child would not reach the parent's test result, so the child sends its finding back as text.
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group is dropped first: once the user id has changed, the process no longer has the
        // right to change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(2);
        }
        const GpibSetupFinding f = check();
        const std::string report = std::to_string(f.status) + "|" + f.text;
        (void)!::write(pipeFds[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buf[512];
    // read returns 0 only when every write end is closed, which is why the parent closes its own
    // copy before this loop.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) {
        report.append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int wstatus = 0;
    ::waitpid(child, &wstatus, 0);
    ASSERT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << wstatus;
    // The decimal status stands before the first '|', and the rest of the report is the text.
    EXPECT_EQ(report.substr(0, report.find('|')), std::to_string(VI_ERROR_NPERMISSION)) << report;
    EXPECT_NE(
        report.find("you may not open " + device_ + ". Join its group: 'sudo usermod -aG " + groupName + " $USER'"),
        std::string::npos)
        << report;
}

// Each cause of a failed connect in its own words, from the errno alone:
// nothing is sent anywhere.
TEST(TcpConnectFailures, EachErrnoNamesItsOwnCause) {
    const struct {
        int err;
        const char *words;
    } cases[] = {
        {ECONNREFUSED, "10.0.0.9:5025 refused the connection: nothing listens on port 5025"},
        {EHOSTUNREACH, "no route to the host 10.0.0.9"},
        {ENETUNREACH, "the network of 10.0.0.9 cannot be reached from this computer"},
        {ETIMEDOUT, "no answer from 10.0.0.9:5025"},
        {EACCES, "cannot connect to 10.0.0.9:5025: Permission denied"},
    };
    // The port appears where it matters, as for a refusal, and not where the host itself is
    // unreachable. EACCES shows the general form, which ends in the system's own error text.
    // "closed" must not occur, as no connection was ever established.
    for (const auto &c : cases) {
        const std::string text = connectFailureText(c.err, "10.0.0.9", "5025");
        EXPECT_NE(std::string::npos, text.find(c.words)) << text;
        EXPECT_EQ(std::string::npos, text.find("closed")) << text;
    }
}
