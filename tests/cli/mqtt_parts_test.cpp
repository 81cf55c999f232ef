// The plain pieces of "pelkor mqtt": broker addresses, its options, the
// default topic name, the setpoint check and the queue kept while away.
#include "logger.h"
#include "mqtt_bridge.h"

#include <gtest/gtest.h>

namespace {

using namespace pelkor::cli;

// The good rows fix the rules by example: the port defaults to 1883 for mqtt and 8883 for mqtts,
// tcp means mqtt without TLS, a closing slash is dropped, and the brackets around an IPv6 address
// are removed while a zone such as %eth0 stays.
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
        {"tcp://broker.lab:1884", false, "broker.lab", 1884},
        {"mqtt://[::1]:1883", false, "::1", 1883},
        {"mqtt://[::1]", false, "::1", 1883},
        {"mqtts://[fe80::1%eth0]:8884", true, "fe80::1%eth0", 8884},
        {"mqtts://[2001:db8::5]", true, "2001:db8::5", 8883},
    };
    for (const auto &g : good) {
        const BrokerAddress a = parseBroker(g.url);
        EXPECT_EQ(g.tls, a.tls) << g.url;
        EXPECT_EQ(g.host, a.host) << g.url;
        EXPECT_EQ(g.port, a.port) << g.url;
    }
    // brokerText writes the full form back: tcp becomes mqtt, the default port is filled in and an
    // IPv6 host gets its brackets again.
    EXPECT_EQ("mqtt://[::1]:1883", brokerText(parseBroker("tcp://[::1]")));
    EXPECT_EQ("mqtts://broker.lab:8883", brokerText(parseBroker("mqtts://broker.lab")));
    // each malformed address says what is wrong with it
    const struct {
        // Each row gives only a telling part of the message, so the rest of the wording may
        // change. Brackets are required for IPv6 because in ::1:1883 the colon before the port
        // looks like those of the address.
        const char *url, *words;
    } bad[] = {
        {"broker.lab:1883", "takes mqtt://HOST"},
        {"ssl://broker.lab", "takes mqtt://HOST"},
        {"mqtt://", "names no host"},
        {"mqtt://host:0", "not between 1 and 65535"},
        {"mqtt://host:70000", "not between 1 and 65535"},
        {"mqtt://host:x", "is not a number"},
        {"mqtt://host:", "without a port"},
        {"mqtt://user:pw@host", "--password-file"},
        {"mqtt://::1:1883", "in brackets"},
        {"mqtt://[::1", "never closes it"},
        {"mqtt://[::1]1883", "only :PORT may follow"},
        {"mqtt://[::1]:", "without a port"},
        {"mqtt://[]:1883", "no IPv6 address"},
        {"mqtt://[broker.lab]", "no IPv6 address"},
    };
    // The catch is written out because EXPECT_THROW would not show the message. ADD_FAILURE lets
    // the remaining rows run after an address that was wrongly accepted.
    for (const auto &b : bad) {
        try {
            parseBroker(b.url);
            ADD_FAILURE() << b.url << " was taken";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(b.words)) << b.url << ": " << e.what();
        }
    }
}

TEST(MqttParts, NamesThatCannotBeATopicLevelAreRefusedWithTheReason) {
    // The result is an optional reason, so an empty one means that the name can be used.
    EXPECT_FALSE(unusableName("rack1-psu3"));
    EXPECT_FALSE(unusableName("prüfstand 2")); // UTF-8 and a space are fine in a topic
    // The literal with \x01 is split in two because a hex escape takes in every hex digit that
    // follows, and the b would become part of it. The byte 0xff occurs nowhere in valid UTF-8.
    const struct {
        std::string name, words;
    } bad[] = {
        {"", "empty"},
        {"a\xff", "not UTF-8"},
        {"a\x01"
         "b",
         "control character"},
        {"a/b", "'/'"},
        {"#", "wildcards"},
        {std::string(129, 'x'), "too long"},
    };
    for (const auto &b : bad) {
        // A name that was wrongly accepted becomes an empty text here, which contains none of the
        // words, so the check fails as it should.
        EXPECT_NE(std::string::npos, unusableName(b.name).value_or("").find(b.words)) << b.words;
    }
    EXPECT_THROW(parseMqttArgs({"--client-id", "a\xff"}), UsageError);
}

TEST(MqttParts, EveryEventTheBridgeSendsHasItsCode) {
    // eventCode has only the text to go by, so rewording an event can change its code. A text it
    // does not recognise gets kEventOther.
    const struct {
        std::string text;
        int code;
    } cases[] = {
        {"link lost: The connection was lost", 200},
        {"link restored", 201},
        {"different supply: was ZMA12-100, now ZK60-1", 202},
        {"reconnect refused, the supply that answered is not the one bridged", 203},
        {"error: Time-out", 204},
        {"missed 2 readings: a reading took longer than the interval", 205},
        {"supply error 6: Attempt to exceed Soft Limits", 120},
        {"broker connection regained", 300},
        {"control allowed: a client without credentials cannot publish", 301},
        {"control refused: the broker refused", 302},
        {"refused a retained request on pelkor/x/set/output", 303},
        {"something else", kEventOther},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.code, eventCode(c.text)) << c.text;
    }
    // what the status register's changes say, each with a code of its own kind
    const struct {
        // The status register before and after one change, with the code of the single event it
        // should cause.
        std::uint16_t before, now;
        int code;
    } changes[] = {
        {0, PELKOR_VAL_STATUS_CV, 100},
        {PELKOR_VAL_STATUS_CV, 0, 101},
        {PELKOR_VAL_STATUS_CV, PELKOR_VAL_STATUS_CC, 102},
        {PELKOR_VAL_STATUS_CV, PELKOR_VAL_STATUS_OV, 103},
        {PELKOR_VAL_STATUS_OV, PELKOR_VAL_STATUS_CV, 104},
        {PELKOR_VAL_STATUS_CV, PELKOR_VAL_STATUS_FOLD, 105},
        {PELKOR_VAL_STATUS_FOLD, 0, 106},
        {PELKOR_VAL_STATUS_CV, PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_REM, 107},
        {PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_REM, PELKOR_VAL_STATUS_CV, 108},
        {PELKOR_VAL_STATUS_CV, PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_OT, 109},
        {PELKOR_VAL_STATUS_CV | PELKOR_VAL_STATUS_OT, PELKOR_VAL_STATUS_CV, 110},
    };
    for (const auto &c : changes) {
        const auto texts = statusEvents(c.before, c.now);
        // One change must give one event: CV to CC is 102 alone, without an "output off" or
        // "output on" beside it. The check is fatal because texts[0] is read next.
        ASSERT_EQ(1u, texts.size()) << c.code;
        EXPECT_EQ(c.code, eventCode(texts[0])) << texts[0];
    }
    EXPECT_EQ(R"({"time":"T","code":101,"event":"output off"})", eventJson("T", 101, "output off"));
}

TEST(MqttParts, OptionsRefuseControlWithoutAuthenticationAndPasswordsOnTheCommandLine) {
    // Covers both ways to give a value, --broker=VALUE and the value as the next argument. The
    // interval is kept in seconds, so 200ms becomes 0.2.
    const MqttSettings s = parseMqttArgs({"--broker=mqtt://h:2000", "--interval", "200ms", "--name", "psu1",
                                          "--keepalive", "10", "--queue", "5", "--client-id", "x"});
    EXPECT_EQ(2000, s.broker.port);
    EXPECT_DOUBLE_EQ(0.2, s.interval);
    EXPECT_EQ("psu1", s.name);
    EXPECT_EQ(10, s.keepalive);
    EXPECT_EQ(5u, s.queue);
    EXPECT_FALSE(s.allowControl);
    // A client certificate with its key over mqtts counts as authentication, so control is allowed
    // without a password file.
    EXPECT_TRUE(
        parseMqttArgs({"--broker", "mqtts://h", "--allow-control", "--cert", "c.pem", "--key", "k.pem"}).allowControl);
    // Each row is a complete command line that must be refused, whether for a missing partner
    // option, an invalid value, a missing value (the lone --interval) or an unknown option.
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

// Letters become lower case, each run of other separators becomes one hyphen, and the closing
// ::SOCKET or ::INSTR is dropped. So ASRL/dev/ttyUSB0::INSTR ends up as asrl-dev-ttyusb0, with no
// slash left to split the topic.
TEST(MqttParts, DefaultNameIsOneTopicLevelFromModelAndResource) {
    Target tcp;
    tcp.resource = "TCPIP::192.168.1.20::5025::SOCKET";
    EXPECT_EQ("zma12-100-tcpip-192-168-1-20-5025", defaultBridgeName("ZMA12-100", tcp));
    Target serial;
    serial.resource = "ASRL/dev/ttyUSB0::INSTR";
    EXPECT_EQ("zk60-1-asrl-dev-ttyusb0", defaultBridgeName("ZK60-1", serial));
    Target simulated;
    // A simulated supply has no resource string here, so "sim" takes its place; the dot in the
    // model name also turns into a hyphen.
    simulated.simulate = true;
    EXPECT_EQ("zk250-0-25-sim", defaultBridgeName("ZK250-0.25", simulated));
}

TEST(MqttParts, SetpointsAreCheckedAgainstTheRatings) {
    // The ratings are 60 V, 20 A and an OVP limit of 66 V. Both ends of a range are allowed, so
    // 60, 66 and 0 pass while 60.5, 20.01 and -0.1 are refused.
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
    // With room for three, pushing 4 drops 1 and pushing 5 drops 2, which leaves 3, 4 and 5.
    for (int i = 1; i <= 5; ++i) {
        q.push(std::to_string(i));
    }
    EXPECT_EQ(2u, q.dropped());
    // take() hands the messages over oldest first and leaves the queue empty.
    EXPECT_EQ((std::deque<std::string>{"3", "4", "5"}), q.take());
    EXPECT_EQ(0u, q.size());
    // With no room at all, the pushed message is itself the one dropped, and it is still counted.
    BoundedQueue none(0);
    none.push("x");
    EXPECT_EQ(1u, none.dropped());
    EXPECT_EQ(0u, none.size());
}

} // namespace

namespace {

TEST(MqttParts, PayloadsAreQuotedPrintableAndShort) {
    // The explicit length 6 is needed to get past the zero byte, where a plain C string would end.
    // A backslash is shown as \x5C too, so a payload that spells out \x00 cannot be mistaken for
    // an escaped zero byte. Cutting starts above 64 bytes: 65 shows the first 64 and the full
    // size.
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

namespace {

// Home Assistant reads these as JSON: each must parse (checked by Python's
// own reader), and the names given to the bridge must come out escaped.
TEST(MqttParts, DiscoveryConfigsAreJsonAndTheOutputsOtherFormIsRemoved) {
    // The quote in the model name would break the JSON if it were not escaped; the final false
    // asks for the messages of a bridge without control.
    const auto messages = discoveryMessages("homeassistant", "psu", "ZMA\"60", "4.0", false);
    ASSERT_EQ(6u, messages.size());
    std::string lines;
    for (const auto &m : messages) {
        // An empty payload is how an MQTT discovery entry is removed; it is not JSON, so it must
        // not reach the reader. The others go one per line, so a raw line break inside a payload
        // would fail too.
        if (!m.payload.empty()) {
            lines += m.payload + "\n";
        }
    }
    EXPECT_EQ("", messages.back().payload) << "the switch form is removed without control";
    EXPECT_EQ("homeassistant/switch/pelkor-psu/output/config", messages.back().topic);
    // NOLINTNEXTLINE(cert-env33-c): the test runs Python's own JSON reader, a fixed command
    std::FILE *python = ::popen("python3 -c 'import json,sys\n"
                                "for line in sys.stdin: json.loads(line)\n' >/dev/null 2>&1",
                                "w");
    ASSERT_NE(nullptr, python);
    std::fwrite(lines.data(), 1, lines.size(), python);
    // pclose ends the reader's input and waits for it. The status is 0 only if every line parsed;
    // it is also nonzero when python3 cannot be run.
    EXPECT_EQ(0, ::pclose(python)) << lines;
}

} // namespace
