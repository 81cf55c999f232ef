// The front panel's port list is the driver's list of resources (the one
// "pelkor list" shows) cut to serial ports and numbered aliases: on a made-up
// /dev and /sys (a folder standing for "/") with an alias file of its own.
// Nothing is opened.
#include "scratch_files.h"
#include "serial_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

class SerialPorts : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch::testFolder("pelkor-core-ports");
        root = dir / "root";
        for (const char *name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "tty0"})
            touch("/dev/" + std::string(name));
        uart("ttyS0", 4); // a UART is fitted
        uart("ttyS1", 0); // registered, nothing behind it
        fs::create_directories(root / "dev/serial/by-id");
        fs::create_symlink("../../ttyUSB0", root / "dev/serial/by-id" / kFtdi);
        fs::create_directories(dir / "config/pelkor");
        setenv("PELKOR_DEVICE_ROOT", root.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PELKOR_DEVICE_ROOT");
        unsetenv("XDG_CONFIG_HOME");
    }
    void touch(const std::string &path) {
        fs::create_directories(fs::path(root.string() + path).parent_path());
        scratch::writeFile(root.string() + path, std::string(1, '\0'));
    }
    void uart(const std::string &name, int type) {
        fs::create_directories(root / "sys/class/tty" / name);
        scratch::writeFile(root / "sys/class/tty" / name / "type", std::to_string(type) + "\n");
    }
    // "number device stablePath | description" per port.
    static std::vector<std::string> listed() {
        std::vector<PelkorSerialPort> ports(PELKOR_MAX_LISTED_PORTS);
        const int n = pelkorListSerialPorts(ports.data(), PELKOR_MAX_LISTED_PORTS);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            const auto &p = ports[static_cast<std::size_t>(i)];
            out.push_back(std::to_string(p.number) + " " + p.device + " " + p.stablePath + " | " + p.description);
        }
        return out;
    }
    static constexpr const char *kFtdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::path dir, root;
};

TEST_F(SerialPorts, TheDriversListByNumberWithAdaptersByTheirStableNameLast) {
    // port 3 reaches the ACM device; 5 is a TCP gateway; 300 is beyond the
    // panel's port numbers
    scratch::writeFile(dir / "config/pelkor/ports",
                       "3 = /dev/ttyACM0\n5 = tcp:127.0.0.1:5025\n300 = tcp:127.0.0.1:1\n");
    const std::string byId = "/dev/serial/by-id/" + std::string(kFtdi);
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "1 /dev/ttyS0 /dev/ttyS0 | ",
                            "3 /dev/ttyACM0 /dev/ttyACM0 | ",
                            "5 tcp:127.0.0.1:5025 tcp:127.0.0.1:5025 | ",
                            "0 /dev/ttyUSB0 " + byId + " | FTDI FT232R USB UART A50285BI",
                        }));
}

TEST_F(SerialPorts, AnAliasFileThatCannotBeReadStillListsThePortsByTheirOwnNumbers) {
    fs::create_directory(dir / "config/pelkor/ports"); // a folder, not a file
    const std::string byId = "/dev/serial/by-id/" + std::string(kFtdi);
    EXPECT_EQ(listed(), (std::vector<std::string>{
                            "1 /dev/ttyS0 /dev/ttyS0 | ",
                            "0 /dev/ttyACM0 /dev/ttyACM0 | ",
                            "0 /dev/ttyUSB0 " + byId + " | FTDI FT232R USB UART A50285BI",
                        }));
}

TEST_F(SerialPorts, ADeviceIsPresentWhenItsNodeIsThereAndABuiltInPortHasAUart) {
    struct Case {
        const char *device;
        int present;
        const char *why;
    } const cases[] = {
        {"/dev/ttyS0", 1, ""},
        {"/dev/ttyS1", 0, "no serial port is fitted behind it"},
        {"/dev/ttyUSB7", 0, "it does not exist"},
        {"tcp:127.0.0.1:5025", 1, ""},
    };
    for (const auto &c : cases) {
        char why[128] = "";
        EXPECT_EQ(pelkorSerialDevicePresent(c.device, why, sizeof why), c.present) << c.device;
        EXPECT_STREQ(why, c.why) << c.device;
    }
}

} // namespace
