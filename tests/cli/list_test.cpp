// "pelkor list" as a user runs it: the machine's resources from a device tree
// the test lays out, aliases to the emulator on a real pseudo-terminal and a
// real TCP socket, and gpib.conf; --identify asks each and leaves a port that
// another holder has to it.
#include "cli_process.h"
#include "emulator.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using namespace pelkor::test;

// One resource's JSON object out of the list's array: from its "resource" to the next '}'.
std::string entryOf(const std::string &json, const std::string &resource) {
    // The search starts at the opening brace, so "resource" has to be the object's first key, and
    // the closing quote keeps a longer name from matching. The cut ends at the first '}', which
    // holds as long as the objects are flat and no value contains that character. A resource that
    // is not listed gives an empty string, in which the tests' searches then fail.
    const auto at = json.find("{\"resource\":\"" + resource + "\"");
    return at == std::string::npos ? std::string() : json.substr(at, json.find('}', at) - at + 1);
}

// Gives each test its own device tree, configuration and two running emulators. The program runs
// as a separate process, so the tests steer it only through env_ and its arguments, and see what
// it did from its output and the emulators' transcripts.
class List : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = scratch::testFolder("pelkor-list");
        // a machine with one FTDI adapter: its device, sysfs entry and by-id link
        const fs::path root = dir_ / "root";
        fs::create_directories(root / "dev/serial/by-id");
        scratch::writeFile(root / "dev/ttyUSB0", "");
        // The identity files belong to the USB device 1-2, while the tty sits below its interface
        // 1-2:1.0. A reader that follows the class entry's "device" link therefore has to climb
        // two levels to find them.
        const fs::path usb = root / "sys/devices/pci0000:00/usb1/1-2";
        fs::create_directories(usb / "1-2:1.0/ttyUSB0");
        for (const auto &[file, text] :
             std::vector<std::pair<std::string, std::string>>{{"manufacturer", "FTDI\n"},
                                                              {"product", "FT232R USB UART\n"},
                                                              {"serial", "A50285BI\n"},
                                                              {"idVendor", "0403\n"},
                                                              {"idProduct", "6001\n"}}) {
            scratch::writeFile(usb / file, text);
        }
        fs::create_directories(root / "sys/class/tty/ttyUSB0");
        fs::create_directory_symlink(usb / "1-2:1.0/ttyUSB0", root / "sys/class/tty/ttyUSB0/device");
        // The target is relative, so from dev/serial/by-id it leads to dev/ttyUSB0 inside the
        // test's root and not to the real machine's /dev.
        fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0");

        // Both emulators must be serving before the alias file is written, because it holds the
        // terminal's path and the port number they return.
        pty_ = emuPty_.servePty();
        tcp_ = emuTcp_.serveTcp();
        fs::create_directories(dir_ / "config/pelkor");
        // Alias 7 is the terminal, alias 8 the socket with a comment behind it, and alias 9 a
        // target that is deliberately invalid.
        scratch::writeFile(dir_ / "config/pelkor/ports", "7 = " + pty_ + "\n8 = tcp:127.0.0.1:" + std::to_string(tcp_) +
                                                             "  # the bench\n9 = nowhere\n");
        // The board's minor 0 and the device's pad 5 together make the resource GPIB0::5::INSTR
        // that the tests look up.
        scratch::writeFile(dir_ / "gpib.conf", "/* one board */\ninterface {\n minor = 0\n board_type = \"ni_usb_b\"\n"
                                               " name = \"gpib0\"\n}\ndevice {\n minor = 0\n name = \"psu\"\n"
                                               " pad = 5\n}\n");
        env_ = {"PELKOR_DEVICE_ROOT=" + root.string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
                "IB_CONFIG=" + (dir_ / "gpib.conf").string()};
    }

    fs::path dir_;
    // The lambda sets the model before the emulator is constructed. It differs from the default
    // model of emuTcp_, so the identify test can tell the two answers apart.
    pelkor::emu::Emulator emuPty_{[] {
        pelkor::emu::Options o;
        o.model = "ZMA60-20";
        return o;
    }()};
    pelkor::emu::Emulator emuTcp_;
    std::string pty_;
    std::uint16_t tcp_ = 0;
    std::vector<std::string> env_;
};

TEST_F(List, ShowsAdaptersAliasesAndGpibWithTheirResourceStringsOpeningNothing) {
    Result r = run({"list", "--json"}, env_);
    ASSERT_EQ(0, r.exitCode) << r.err;
    ASSERT_EQ('[', r.out.front()) << r.out;
    // Comparing the whole object also fixes the order of the fields and rules out extra ones.
    EXPECT_EQ(entryOf(r.out, "ASRL7::INSTR"), "{\"resource\":\"ASRL7::INSTR\",\"kind\":\"alias\",\"device\":\"" + pty_ +
                                                  "\",\"note\":\"alias in " + (dir_ / "config/pelkor/ports").string() +
                                                  "\"}")
        << r.out;
    EXPECT_NE(std::string::npos, entryOf(r.out, "ASRL8::INSTR").find("tcp:127.0.0.1:" + std::to_string(tcp_))) << r.out;
    // a broken alias is listed with what is wrong with it
    EXPECT_NE(std::string::npos, entryOf(r.out, "ASRL9::INSTR").find("neither a device path")) << r.out;
    // The expected path has no root prefix: the program reads below PELKOR_DEVICE_ROOT but names
    // devices as the machine itself would.
    const std::string adapter = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    EXPECT_EQ(entryOf(r.out, "ASRL" + adapter + "::INSTR"),
              "{\"resource\":\"ASRL" + adapter +
                  "::INSTR\",\"kind\":\"serial\",\"device\":\"/dev/ttyUSB0\","
                  "\"by_id\":\"" +
                  adapter +
                  "\",\"vendor\":\"FTDI\",\"model\":\"FT232R USB UART\",\"serial\":\"A50285BI\","
                  "\"usb_id\":\"0403:6001\"}")
        << r.out;
    EXPECT_NE(std::string::npos, entryOf(r.out, "GPIB0::INTFC").find("\"model\":\"ni_usb_b\"")) << r.out;
    EXPECT_NE(std::string::npos, entryOf(r.out, "GPIB0::5::INSTR").find("\"note\":\"name psu\"")) << r.out;
    // Empty transcripts show that a plain list sent neither emulator a message.
    EXPECT_TRUE(emuPty_.transcript().empty());
    EXPECT_TRUE(emuTcp_.transcript().empty());

    Result text = run({"list"}, env_);
    EXPECT_EQ(0, text.exitCode) << text.err;
    EXPECT_NE(std::string::npos, text.out.find("resource: ASRL7::INSTR\nkind:     alias\ndevice:   " + pty_))
        << text.out;
}

TEST_F(List, IdentifyAsksEachOnlyForItsIdentityAndLeavesABusyPortToItsHolder) {
    Result r = run({"list", "--identify", "--json", "--timeout", "300ms"}, env_);
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(
        std::string::npos,
        entryOf(r.out, "ASRL7::INSTR")
            .find("\"answer\":\"supply\",\"identity\":\"ID ZMA60-20 Version 1.14TR\",\"supply_model\":\"ZMA60-20\""))
        << r.out;
    EXPECT_NE(std::string::npos, entryOf(r.out, "ASRL8::INSTR").find("\"supply_model\":\"ZMA12-100\"")) << r.out;
    // No instrument stands behind the GPIB entry; its failure is reported in the entry while the
    // exit code stays 0.
    EXPECT_NE(std::string::npos, entryOf(r.out, "GPIB0::5::INSTR").find("\"answer\":\"failed\"")) << r.out;
    std::vector<std::string> sent;
    for (const auto &entry : emuPty_.transcript()) {
        sent.push_back(entry.message);
    }
    // The whole list is compared, so a second query or a setting sent along would fail here.
    EXPECT_EQ(std::vector<std::string>{"ID?"}, sent);
    // Without this the "ID?" from above would still be in the transcript when the loop expects it
    // empty.
    emuPty_.clearTranscript();

    // the test's own hold on the emulator's terminal, first as our I/O layer
    // takes it (flock), then in exclusive mode alone (which root opens through)
    for (const bool withFlock : {true, false}) {
        // O_NOCTTY keeps the terminal from becoming the test's controlling one, and O_CLOEXEC
        // keeps the started program from inheriting this descriptor and the lock that goes with
        // it.
        const int fd = ::open(pty_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        if (withFlock) {
            // The lock belongs to this open file, so it conflicts with one the program requests
            // through its own open, even though the test started that program.
            ASSERT_EQ(0, ::flock(fd, LOCK_EX | LOCK_NB));
        } else {
            ASSERT_EQ(0, ::ioctl(fd, TIOCEXCL));
        }
        Result busy = run({"list", "--identify", "--json", "--timeout", "300ms"}, env_);
        EXPECT_EQ(0, busy.exitCode) << busy.err;
        EXPECT_NE(std::string::npos, entryOf(busy.out, "ASRL7::INSTR").find("\"answer\":\"busy\"")) << busy.out;
        EXPECT_TRUE(emuPty_.transcript().empty()) << "withFlock " << withFlock;
        int exclusive = -1;
        // Exclusive mode belongs to the terminal and not to the descriptor, so it is read back to
        // see that the program left it set, and then cleared before the close.
        if (!withFlock) {
            ASSERT_EQ(0, ::ioctl(fd, TIOCGEXCL, &exclusive));
            EXPECT_EQ(1, exclusive); // the holder's claim stands
            ::ioctl(fd, TIOCNXCL);
        }
        ::close(fd);
    }
}

} // namespace
