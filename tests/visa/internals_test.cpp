// Pure pieces of the I/O layer: resource-name grammar and the GPIB time-out mapping.
#include "gpib_transport.h"
#include "resource_name.h"

#include <gtest/gtest.h>

using namespace pelkor::visa;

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
    for (const auto &c : cases) {
        const auto name = parseResourceName(c.text);
        ASSERT_TRUE(name.has_value()) << c.text;
        EXPECT_EQ(name->canonical(), c.canonical) << c.text;
    }
    EXPECT_EQ(parseResourceName("GPIB0::5::INSTR")->secondary, VI_NO_SEC_ADDR);
    EXPECT_EQ(parseResourceName("GPIB0::5::0::INSTR")->secondary, 0);
}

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
    for (const auto &c : cases) {
        EXPECT_EQ(gpibTimeoutCode(c.ms), c.code) << c.ms << " ms";
    }
}
