// The connection panel's list of serial ports, on a made-up /dev and /sys (a
// temporary folder standing for "/"): what is listed, what picking does, and
// what the panel says of a number that reaches no device. No terminal is
// opened: the listing only looks at names.
#include "app_fixture.h"

#include <filesystem>
#include <fstream>
#include <functional>

#include <unistd.h>

using namespace appfx;
namespace fs = std::filesystem;

namespace {

uitest::ControlState configCtrl(int control) {
    return uitest::control(gConfigPanelHandle, control);
}

std::vector<std::string> listedLabels() {
    std::vector<std::string> out;
    for (const auto &item : configCtrl(CONFIGPANEL_PORT_LIST).items)
        out.push_back(item.first);
    return out;
}

double valueOf(const std::string &label) {
    for (const auto &item : configCtrl(CONFIGPANEL_PORT_LIST).items)
        if (item.first == label)
            return item.second;
    ADD_FAILURE() << "no item " << label;
    return -1;
}

} // namespace

class SerialPortListTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        root = configHome + "/root";
        setEnv("PELKOR_DEVICE_ROOT", root);
        for (const char *name : {"ttyS0", "ttyS1", "ttyUSB0", "ttyACM0", "tty0", "ttyprintk"})
            touch("/dev/" + std::string(name));
        uart("ttyS0", 4); // a 16550A is fitted
        uart("ttyS1", 0); // registered, but nothing behind it
        fs::create_directories(root + "/dev/serial/by-id");
        fs::create_symlink("../../ttyUSB0", root + "/dev/serial/by-id/" + kFtdi);
        // Port 3 reaches the ACM device by alias; port 5 is a TCP gateway.
        fs::create_directories(configHome + "/pelkor");
        std::ofstream(configHome + "/pelkor/ports") << "3 = /dev/ttyACM0\n5 = tcp:127.0.0.1:5025";
    }
    void touch(const std::string &path) {
        fs::create_directories(fs::path(root + path).parent_path());
        std::ofstream(root + path).put('\0');
    }
    void uart(const std::string &name, int type) {
        fs::create_directories(root + "/sys/class/tty/" + name);
        std::ofstream(root + "/sys/class/tty/" + name + "/type") << type << "\n";
    }
    static constexpr const char *kFtdi = "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    std::string root;
};

TEST_F(SerialPortListTest, ListsThePortsThatExistAndAPickSetsTheNumber) {
    runProgram([&] {
        chooseInterface(4);
        EXPECT_TRUE(configCtrl(CONFIGPANEL_PORT_LIST).visible);
        EXPECT_EQ(listedLabels(), (std::vector<std::string>{
                                      "(other)",
                                      "1  /dev/ttyS0",
                                      "3  /dev/ttyACM0",
                                      "5  tcp:127.0.0.1:5025",
                                      "new: /dev/ttyUSB0 - FTDI FT232R USB UART A50285BI",
                                  }));

        // A listed port: its number goes to the port field.
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, valueOf("3  /dev/ttyACM0")), 0)
            << uitest::lastError();
        EXPECT_EQ(configCtrl(CONFIGPANEL_COM_PORT).value, 3);
        EXPECT_EQ(configCtrl(CONFIGPANEL_RS232_INFO_3).text.rfind("/dev/ttyACM0 (alias in ", 0), 0u)
            << configCtrl(CONFIGPANEL_RS232_INFO_3).text;

        // A typed number follows the list the other way.
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 1), 0);
        EXPECT_EQ(configCtrl(CONFIGPANEL_PORT_LIST).value, 1);
        EXPECT_EQ(configCtrl(CONFIGPANEL_RS232_INFO_3).text, "/dev/ttyS0 (default)");

        // The adapter without a number gets the first free one (2: ttyS1 has
        // no UART) as an alias to its stable name; the list shows it so.
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_PORT_LIST,
                                   valueOf("new: /dev/ttyUSB0 - FTDI FT232R USB UART A50285BI")),
                  0)
            << uitest::lastError();
        EXPECT_TRUE(popupsTitled("Serial Port").empty());
        EXPECT_EQ(configCtrl(CONFIGPANEL_COM_PORT).value, 2);
        const std::string stable = "/dev/serial/by-id/" + std::string(kFtdi);
        EXPECT_EQ(readText(configHome + "/pelkor/ports"),
                  "3 = /dev/ttyACM0\n5 = tcp:127.0.0.1:5025\n2 = " + stable + "   # added by the connection panel\n");
        EXPECT_EQ(configCtrl(CONFIGPANEL_PORT_LIST).value, 2);
        EXPECT_EQ(listedLabels()[2], "2  " + stable + " - FTDI FT232R USB UART A50285BI");
        EXPECT_EQ(configCtrl(CONFIGPANEL_RS232_INFO_3).text.rfind(stable + " (alias in ", 0), 0u)
            << configCtrl(CONFIGPANEL_RS232_INFO_3).text;
    });
}

TEST_F(SerialPortListTest, ANumberThatReachesNoDeviceSaysSoBeforeConnect) {
    setEnv("PELKOR_ASRL8", "/dev/ttyUSB7");
    runProgram([&] {
        chooseInterface(4);
        const struct {
            int port;
            std::string says;
        } cases[] = {
            {2, "no device: /dev/ttyS1 (default): no serial port is fitted behind it"},
            {9, "no device: /dev/ttyS8 (default): it does not exist"},
            {8, "no device: /dev/ttyUSB7 (environment PELKOR_ASRL8): it does not exist"}, // listed as an alias
            {1, "/dev/ttyS0 (default)"},
        };
        EXPECT_EQ(listedLabels()[4], "8  /dev/ttyUSB7 (missing)");
        for (const auto &c : cases) {
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, c.port), 0);
            EXPECT_EQ(configCtrl(CONFIGPANEL_RS232_INFO_3).text, c.says);
            EXPECT_EQ(configCtrl(CONFIGPANEL_PORT_LIST).value, c.port == 1 || c.port == 8 ? c.port : 0) << c.port;
        }
    });
}

// The list reflects the machine of the moment and is no setting: a stored
// choice survives a port that has gone since.
TEST_F(SerialPortListTest, TheStoredNumberIsRecalledWhenItsPortHasGone) {
    runProgram([&] {
        chooseInterface(4);
        ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, 1), 0) << uitest::lastError();
        EXPECT_EQ(configCtrl(CONFIGPANEL_COM_PORT).value, 1);
        pelkorSaveConfigSettings(); // what Connect does first
    });
    uitest::reset();
    uart("ttyS0", 0);
    runProgram([&] {
        EXPECT_EQ(configCtrl(CONFIGPANEL_INTERFACE).value, 4);
        EXPECT_EQ(configCtrl(CONFIGPANEL_COM_PORT).value, 1);
        EXPECT_EQ(configCtrl(CONFIGPANEL_PORT_LIST).value, 0);
        EXPECT_EQ(listedLabels()[1], "3  /dev/ttyACM0");
    });
}

// A new adapter that cannot get an alias keeps the number as it was and the
// panel says why.
TEST_F(SerialPortListTest, AnAliasThatCannotBeMadeIsToldAndChangesNothing) {
    const std::string ports = configHome + "/pelkor/ports";
    const struct {
        const char *name;
        bool asRoot; // root writes any file: the case cannot be made
        std::function<void()> make;
        std::string says;
    } cases[] = {
        {"the alias file is a folder", true, [&] { fs::remove(ports), fs::create_directory(ports); },
         "/dev/ttyUSB0 cannot be given a port number:\nASRL255: cannot read the port alias file " + ports +
             " (Is a directory); make it a readable text file or remove it"},
        {"the alias file is read-only", false,
         [&] {
             fs::remove_all(ports);
             std::ofstream(ports) << "# mine\n";
             fs::permissions(ports, fs::perms(0444));
         },
         "/dev/ttyUSB0 cannot be given port number 2:\nthe alias file " + ports +
             "\ncannot be written: Permission denied"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.asRoot && geteuid() == 0)
            continue;
        c.make();
        uitest::reset();
        runProgram([&] {
            chooseInterface(4);
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_COM_PORT, 1), 0);
            const std::string adapter = "new: /dev/ttyUSB0 - FTDI FT232R USB UART A50285BI";
            ASSERT_EQ(uitest::setValue(gConfigPanelHandle, CONFIGPANEL_PORT_LIST, valueOf(adapter)), 0)
                << uitest::lastError();
            const auto told = popupsTitled("Serial Port");
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].text, c.says);
            EXPECT_EQ(configCtrl(CONFIGPANEL_COM_PORT).value, 1);
            EXPECT_EQ(configCtrl(CONFIGPANEL_PORT_LIST).value, 1);
        });
    }
}
