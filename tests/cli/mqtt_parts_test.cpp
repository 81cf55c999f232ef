// The plain pieces of "pelkor mqtt": broker addresses, its options, the
// default topic name, the setpoint check and the queue kept while away.
#include "mqtt_bridge.h"

#include <gtest/gtest.h>

namespace {

using namespace pelkor::cli;

TEST(MqttParts, BrokerAddressesAndTheirErrors) {
    struct Good {
        const char *url;
        bool tls;
        const char *host;
        int port;
    } const good[] = {
        {"mqtt://broker.lab", false, "broker.lab", 1883},
        {"mqtts://broker.lab", true, "broker.lab", 8883},
        {"mqtt://10.0.0.5:1884/", false, "10.0.0.5", 1884},
    };
    for (const auto &g : good) {
        const BrokerAddress a = parseBroker(g.url);
        EXPECT_EQ(g.tls, a.tls) << g.url;
        EXPECT_EQ(g.host, a.host) << g.url;
        EXPECT_EQ(g.port, a.port) << g.url;
    }
    for (const char *bad : {"broker.lab:1883", "tcp://broker.lab", "mqtt://", "mqtt://host:0", "mqtt://host:70000",
                            "mqtt://host:x", "mqtt://user:pw@host"}) {
        EXPECT_THROW(parseBroker(bad), UsageError) << bad;
    }
}

TEST(MqttParts, OptionsRefuseControlWithoutAuthenticationAndPasswordsOnTheCommandLine) {
    const MqttSettings s = parseMqttArgs({"--broker=mqtt://h:2000", "--interval", "200ms", "--name", "psu1",
                                          "--keepalive", "10", "--queue", "5", "--client-id", "x"});
    EXPECT_EQ(2000, s.broker.port);
    EXPECT_DOUBLE_EQ(0.2, s.interval);
    EXPECT_EQ("psu1", s.name);
    EXPECT_EQ(10, s.keepalive);
    EXPECT_EQ(5u, s.queue);
    EXPECT_FALSE(s.allowControl);
    EXPECT_TRUE(
        parseMqttArgs({"--broker", "mqtts://h", "--allow-control", "--cert", "c.pem", "--key", "k.pem"}).allowControl);
    const std::vector<std::vector<std::string>> refused = {
        {"--allow-control"},
        {"--allow-control", "--broker", "mqtt://h", "--cert", "c.pem", "--key", "k.pem"}, // TLS options need mqtts
        {"--broker", "mqtts://h", "--cert", "c.pem"},                                     // a key with the cert
        {"--password", "secret"},
        {"--name", "a/b"},
        {"--name", "#"},
        {"--interval", "0"},
        {"--keepalive", "1"},
        {"--queue", "-1"},
        {"--interval"},
        {"--bogus"},
    };
    for (const auto &args : refused) {
        EXPECT_THROW(parseMqttArgs(args), UsageError) << args[0];
    }
}

TEST(MqttParts, DefaultNameIsOneTopicLevelFromModelAndResource) {
    Target tcp;
    tcp.resource = "TCPIP::192.168.1.20::5025::SOCKET";
    EXPECT_EQ("zma12-100-tcpip-192-168-1-20-5025", defaultBridgeName("ZMA12-100", tcp));
    Target serial;
    serial.resource = "ASRL/dev/ttyUSB0::INSTR";
    EXPECT_EQ("zk60-1-asrl-dev-ttyusb0", defaultBridgeName("ZK60-1", serial));
    Target simulated;
    simulated.simulate = true;
    EXPECT_EQ("zk250-0-25-sim", defaultBridgeName("ZK250-0.25", simulated));
}

TEST(MqttParts, SetpointsAreCheckedAgainstTheRatings) {
    const Ratings r{60, 20, 66};
    EXPECT_FALSE(refuseSetpoint("voltage", 60, r));
    EXPECT_FALSE(refuseSetpoint("ovp", 66, r));
    EXPECT_FALSE(refuseSetpoint("current", 0, r));
    EXPECT_EQ("voltage 60.5 V is outside 0 to 60 V of this model", refuseSetpoint("voltage", 60.5, r).value_or(""));
    EXPECT_TRUE(refuseSetpoint("current", 20.01, r));
    EXPECT_TRUE(refuseSetpoint("ovp", -0.1, r));
}

TEST(MqttParts, QueueKeepsTheNewestAndCountsWhatItDropped) {
    BoundedQueue q(3);
    for (int i = 1; i <= 5; ++i) {
        q.push(std::to_string(i));
    }
    EXPECT_EQ(2u, q.dropped());
    EXPECT_EQ((std::deque<std::string>{"3", "4", "5"}), q.take());
    EXPECT_EQ(0u, q.size());
    BoundedQueue none(0);
    none.push("x");
    EXPECT_EQ(1u, none.dropped());
    EXPECT_EQ(0u, none.size());
}

} // namespace

namespace {

TEST(MqttParts, PayloadsAreQuotedPrintableAndShort) {
    struct Case {
        std::string payload, shown;
    } const cases[] = {
        {"12.5", "12.5"},
        {std::string("on\0off", 6), "on\\x00off"},
        {"a\\b\n\xff", "a\\x5Cb\\x0A\\xFF"},
        {std::string(64, 'x'), std::string(64, 'x')},
        {std::string(65, 'x'), std::string(64, 'x') + "... (65 bytes)"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.shown, shownPayload(c.payload)) << c.shown;
    }
}

} // namespace
