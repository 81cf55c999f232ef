// "pelkor mqtt" as a lab runs it: a real mosquitto broker on a free loopback
// port, the bridge as a separate process against the supply emulator, and a
// subscriber made with libmosquitto that checks what the broker delivered.
#include "cli_process.h"
#include "mosquitto_broker.h"
#include "emulator.h"

#include <gtest/gtest.h>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelkor::test;
using namespace std::chrono_literals;

// Long enough for a loaded machine; only a fault runs into it.
constexpr auto kPatience = 30s;

using Broker = pelkor::test::MosquittoBroker;

// What the broker delivered for one publish, copied out of the library's buffers. MQTT sets the
// retain flag on a stored message handed over at subscribe time and clears it on live delivery to
// an ordinary subscription, which is why tests that check for a stored copy open a second, later
// Subscriber.
struct Message {
    std::string topic, payload;
    bool retained;
    std::string correlation; // MQTT v5 correlation data, when the message has some
};

// Plain substring test. Callers pass JSON fragments as raw text, so key order, spacing and number
// format count: "\"voltage\":1," with its comma matches the value 1 but not 1.5 or 10.
bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// An MQTT v5 client that subscribes to everything under the given filter
// and keeps what arrives, and publishes as a dashboard or a script would.
class Subscriber {
public:
    // Connects, starts the library's network thread and returns once the broker has answered the
    // subscription, so what is published after construction reaches messages_. If no answer comes
    // within kPatience it returns all the same, and the test's first waitFor then reports the
    // failure.
    explicit Subscriber(const Broker &broker, const char *user = nullptr, const char *password = nullptr,
                        std::string filter = "pelkor/#")
        : filter_(std::move(filter)) {
        // One init for each Subscriber, paired with the cleanup in its destructor; several
        // subscribers are alive at once in most of these tests.
        mosquitto_lib_init();
        // A null id with a clean session lets the library make up the client id, so subscribers on
        // one broker do not push each other off. The last argument comes back as self in the
        // callbacks; the object must therefore stay at its address for as long as the client
        // exists.
        mosq_ = mosquitto_new(nullptr, true, this);
        mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
        if (user != nullptr) {
            mosquitto_username_pw_set(mosq_, user, password);
        }
        // Subscribing from the connect callback, not after mosquitto_connect, waits for the
        // broker's acceptance and also repeats the subscription when the network thread
        // reconnects: a clean session keeps none. The 1 asks for QoS 1 delivery.
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *self, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, static_cast<Subscriber *>(self)->filter_.c_str(), 1);
            }
        });
        // Runs when the broker answers the subscribe request. The granted QoS values are ignored,
        // so subscribed_ means answered, not necessarily granted.
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<Subscriber *>(self)->subscribed_ = true;
        });
        mosquitto_message_v5_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m,
                                                    const mosquitto_property *properties) {
            auto *s = static_cast<Subscriber *>(self);
            // The payload is built from pointer and length because it need not end in a zero byte
            // and may contain some. The copy is needed as the message belongs to the library and
            // is gone after the callback.
            Message message{m->topic, std::string(static_cast<const char *>(m->payload), m->payloadlen), m->retain, {}};
            void *data = nullptr;
            std::uint16_t length = 0;
            // The call returns null when the message has no correlation data, leaving the field
            // empty. Otherwise it allocates a copy that the caller must release with free.
            if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &length, false)) {
                message.correlation.assign(static_cast<const char *>(data), length);
                std::free(data);
            }
            // This callback runs on the network thread while the test thread reads the same vector
            // in waitFor and messages(). The lock is taken last, when the message is already
            // complete, and held for the push alone.
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back(std::move(message));
        });
        // EXPECT instead of ASSERT because a fatal gtest assertion returns from its function,
        // which a constructor does not allow. The 10 is the keepalive in seconds.
        EXPECT_EQ(MOSQ_ERR_SUCCESS, mosquitto_connect(mosq_, broker.host(), broker.port(), 10));
        mosquitto_loop_start(mosq_);
        const auto until = std::chrono::steady_clock::now() + kPatience;
        // Replies and events are sent once; a subscriber not yet registered at the broker would
        // miss them, and the test would wait for something already gone.
        while (!subscribed_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ~Subscriber() {
        // The order matters: the disconnect makes the network loop end, loop_stop without force
        // then joins its thread, and only after that may the client be destroyed. Otherwise a
        // callback could still be using mutex_ and messages_ while they go away.
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
        mosquitto_lib_cleanup();
    }
    // The first message on a topic ending in leaf that satisfies the check.
    std::optional<Message> waitFor(const std::string &leaf, const std::function<bool(const Message &)> &check = {},
                                   std::chrono::milliseconds patience = kPatience) {
        // Polls the collected messages from the first one on at every pass and removes nothing. A
        // message that satisfied an earlier call can therefore match again, so callers who repeat
        // a request need a check that tells the new answer from the old, such as its value or id.
        const auto until = std::chrono::steady_clock::now() + patience;
        // The search comes before the look at the clock, so what has already arrived is found even
        // with no patience left.
        do {
            {
                // The inner block releases the lock before the sleep; held across it, the lock
                // would keep the network thread from adding the very message awaited.
                std::lock_guard lock(mutex_);
                for (const auto &m : messages_) {
                    // Compares the end of the topic: "pelkor/psu/state" has 16 characters and
                    // "/state" 6, so the comparison starts at 10. The size test must come first,
                    // since the unsigned subtraction would wrap for a topic shorter than leaf. An
                    // empty leaf matches any topic, and an empty check accepts any message.
                    if (m.topic.size() >= leaf.size() &&
                        m.topic.compare(m.topic.size() - leaf.size(), leaf.size(), leaf) == 0 && (!check || check(m))) {
                        // Returned as a copy, because the network thread may add to the vector,
                        // and so move its elements, as soon as the lock is released.
                        return m;
                    }
                }
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }
    // Shorthand for the common check that the payload contains part. Capturing it by reference is
    // fine because the other overload runs the check before it returns and does not keep it.
    std::optional<Message> waitFor(const std::string &leaf, const std::string &part) {
        return waitFor(leaf, [&](const Message &m) { return has(m.payload, part); });
    }
    // A snapshot taken under the lock, so that a test can count and loop over it while more
    // messages arrive.
    std::vector<Message> messages() {
        std::lock_guard lock(mutex_);
        return messages_;
    }
    // Hands the message to the library at QoS 1 and returns without waiting for the broker's
    // acknowledgement; a test that needs to know the outcome waits for a reply. The payload goes
    // out by size, so zero bytes survive, and an empty payload with retain set makes the broker
    // drop its stored message.
    void publish(const std::string &topic, const std::string &payload, bool retain = false,
                 const std::string &responseTopic = {}, const std::string &correlation = {}) {
        mosquitto_property *properties = nullptr;
        if (!responseTopic.empty()) {
            mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC, responseTopic.c_str());
        }
        if (!correlation.empty()) {
            // Correlation data carries a 16-bit length in MQTT, hence the cast: callers must stay
            // within 65535 bytes.
            mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                          static_cast<std::uint16_t>(correlation.size()));
        }
        mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, retain,
                             properties);
        // The property list belongs to this function, not to the library, and is released once the
        // publish call has returned. It stays null when neither optional argument was given.
        mosquitto_property_free_all(&properties);
    }

private:
    std::string filter_;
    mosquitto *mosq_ = nullptr;
    // Atomic because the network thread sets it while the constructor polls it from the test
    // thread, without the mutex.
    std::atomic<bool> subscribed_{false};
    std::mutex mutex_;
    std::vector<Message> messages_;
};

// Rereads the whole file until the text shows up. It returns nothing and simply gives up after
// kPatience, so the caller's next check has to be the one that fails.
void waitForText(const fs::path &file, const std::string &text) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (readFile(file).find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
}

std::string tcpResource(pelkor::emu::Emulator &emu) {
    return "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET";
}

// Follows one bridge from start to a clean stop. The supply is set up before the bridge starts so
// that the first state message already has the known values, and the subscriber is there first
// too, so it sees the messages in the order they were published.
TEST(Mqtt, PublishesStateReadingsAndEventsThenGoesOfflineOnStop) {
    Broker broker;
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    options.loadOhms = 10.0;
    pelkor::emu::Emulator emu(options);
    const std::string port = std::to_string(emu.serveTcp());
    const std::string resource = "TCPIP::127.0.0.1::" + port + "::SOCKET";
    emu.exchange("VSET 5");
    emu.exchange("ISET 1");
    emu.exchange("OUT 1");
    Subscriber sub(broker);
    Program bridge({"-r", resource, "mqtt", "--broker", broker.url(), "--interval", "0.2"});
    // the name: the model and a short form of the resource
    const std::string prefix = "pelkor/zma60-20-tcpip-127-0-0-1-" + port + "/";

    ASSERT_TRUE(sub.waitFor("/status", "online")) << bridge.err();
    auto state = sub.waitFor("/state");
    ASSERT_TRUE(state) << bridge.err();
    EXPECT_EQ(prefix + "state", state->topic);
    for (const char *part :
         {"\"model\":\"ZMA60-20\"", "\"rated_voltage\":60,\"rated_current\":20,\"ovp_max\":66",
          "\"voltage\":5,\"current_limit\":1", "\"output\":true", "\"link\":\"up\"", "\"control\":false"}) {
        EXPECT_TRUE(has(state->payload, part)) << part << " not in " << state->payload;
    }
    // 5 V on 10 ohm: 0.5 A, constant voltage
    auto reading = sub.waitFor("/readings", "\"voltage\":5.000,\"current\":0.500,\"mode\":\"CV\"}");
    ASSERT_TRUE(reading);
    // Readings are a stream and not a state, so they are expected without the retain flag.
    EXPECT_FALSE(reading->retained);
    EXPECT_EQ(0u, reading->payload.find("{\"time\":\"20")) << reading->payload;
    // The offset checks the length of the time: {"time":" takes 9 characters and a form like
    // 2030-01-02T03:04:05.678 takes 23, which puts the Z at index 9 + 23 = 32. Without the
    // milliseconds it would stand at 28.
    EXPECT_EQ(32u, reading->payload.find("Z\",\"voltage\"")) << reading->payload; // ISO-8601 UTC with ms

    // 5 V on 2 ohm would be 2.5 A: the 1 A limit takes over
    emu.setLoad(2.0);
    EXPECT_TRUE(sub.waitFor("/events", "\"event\":\"mode CV -> CC\""));
    EXPECT_TRUE(sub.waitFor("/state", "\"mode\":\"CC\""));

    // a dashboard that starts later sees the state and the status at once
    Subscriber late(broker);
    // The check on the flag picks the broker's stored copy; a state published live while this
    // subscriber is connected would say nothing about what a late dashboard gets.
    auto retained = late.waitFor("/state", [](const Message &m) { return m.retained; });
    ASSERT_TRUE(retained);
    EXPECT_TRUE(has(retained->payload, "\"mode\":\"CC\"")) << retained->payload;

    // SIGTERM is the orderly way out: the bridge has to end with status 0 and mark itself offline.
    // The kill test further down covers the case where it gets no chance to.
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
    EXPECT_TRUE(sub.waitFor("/status", "offline"));
}

TEST(Mqtt, ReachesABrokerOnTheIpv6LoopbackInEachFormOfItsAddress) {
    if (!hasIpv6Loopback()) {
        GTEST_SKIP() << "this machine has no IPv6 loopback address (::1)";
    }
    BrokerSetup setup;
    setup.ipv6 = true;
    Broker broker(setup);
    Subscriber sub(broker);
    const std::string port = std::to_string(broker.port());
    int n = 0;
    for (const std::string &url : {"mqtt://[::1]:" + port, "tcp://[::1]:" + port + "/"}) {
        // A new name for each round, v6-1 and then v6-2: the subscriber keeps the messages of the
        // first round, and under a shared name they would satisfy the second round even if that
        // URL did not work.
        const std::string name = "v6-" + std::to_string(++n);
        Program bridge({"--simulate", "mqtt", "--broker", url, "--name", name, "--interval", "0.2"});
        EXPECT_TRUE(sub.waitFor("pelkor/" + name + "/readings", "\"voltage\"")) << url << ": " << bridge.err();
        EXPECT_TRUE(has(bridge.err(), "to mqtt://[::1]:" + port)) << bridge.err();
        bridge.signal(SIGTERM);
        EXPECT_EQ(0, bridge.wait()) << bridge.err();
    }
}

// What Telegraf's JSON parser makes of one payload, checked with Python's
// JSON reader: the time key in the Go layout's form (RFC 3339, UTC), each
// listed string field a string, and every other field a number (Telegraf
// drops strings that are not listed, so nothing else may hide there).
bool telegrafTakes(const std::string &payload, const std::string &timeKey, const std::string &stringFields) {
    // Each check pops its key, so the last loop sees just the fields nobody listed. It compares
    // type(v) instead of using isinstance because Python's bool is a kind of int and would slip
    // through as a number. A failed assert or a missing key ends Python with a non-zero status,
    // which becomes false here.
    const std::string script =
        "import json,re,sys\n"
        "o=json.loads(sys.stdin.read())\n"
        "strings=json.loads(sys.argv[2])\n"
        "assert re.fullmatch(r'\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d+)?Z',o.pop(sys.argv[1]))\n"
        "for k in strings: assert isinstance(o.pop(k),str), k\n"
        "for k,v in o.items(): assert type(v) in (int,float), k\n";
    // The process id keeps test processes that run side by side apart. Calls within one process
    // reuse the name, which works because each call removes the directory before it returns.
    const fs::path dir = fs::temp_directory_path() / ("pelkor-telegraf-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Both streams are temporaries, closed and flushed at the end of their statement, so the files
    // are complete when Python opens them.
    std::ofstream(dir / "check.py") << script;
    std::ofstream(dir / "payload") << payload;
    // The single quotes carry the JSON list with its double quotes through the shell unchanged;
    // neither argument may contain a single quote itself. The payload goes through a file on stdin
    // and so needs no quoting.
    const std::string command = "python3 " + (dir / "check.py").string() + " '" + timeKey + "' '" + stringFields +
                                "' < " + (dir / "payload").string();
    // NOLINTNEXTLINE(cert-env33-c): the test runs the example's checker, a command it builds from its own paths
    const int status = std::system(command.c_str());
    fs::remove_all(dir);
    return status == 0;
}

// The Telegraf example of the README (examples/telegraf/pelkor.conf) against
// what the bridge really publishes: its topic filters receive messages, and
// each of them parses as that section of the example expects. Telegraf
// itself is not run here.
TEST(Mqtt, TheTelegrafExampleMatchesTheTopicsAndFieldsTheBridgePublishes) {
    const std::string conf = readFile(fs::path(PELKOR_SOURCE_DIR) / "examples/telegraf/pelkor.conf");
    struct Section {
        std::string topic, timeKey, strings;
    };
    std::vector<Section> sections;
    std::istringstream lines(conf);
    // A small line reader, enough for the example's layout and no general TOML parser: one setting
    // to a line, " = " around the equals sign, and the section header before its settings, since
    // those are stored in sections.back().
    for (std::string line; std::getline(lines, line);) {
        auto value = [&](const char *key) -> std::optional<std::string> {
            const auto at = line.find(std::string(key) + " = ");
            // A '#' before the key means the setting is commented out. One after it does not
            // count, as it may be a wildcard within a topic filter. With no '#' at all, find
            // returns npos, which is not less than at.
            if (at == std::string::npos || line.find('#') < at) {
                return std::nullopt;
            }
            // Skips the key and the three characters of " = ".
            return line.substr(at + std::strlen(key) + 3);
        };
        if (line.find("[[inputs.mqtt_consumer]]") != std::string::npos) {
            sections.emplace_back();
        } else if (auto topics = value("topics")) {
            // Cuts two characters from either end: ["a/b"] is 7 long, and 3 characters from index
            // 2 give a/b. This holds for a list with a single topic.
            sections.back().topic = topics->substr(2, topics->size() - 4); // ["..."]
        } else if (auto key = value("json_time_key")) {
            sections.back().timeKey = key->substr(1, key->size() - 2);
        } else if (auto strings = value("json_string_fields")) {
            // Kept with its brackets and quotes, because a TOML list of plain strings is also
            // valid JSON and the Python check parses it as such.
            sections.back().strings = *strings;
        }
    }
    ASSERT_EQ(2u, sections.size()) << conf;

    Broker broker;
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    pelkor::emu::Emulator emu(options);
    // Held by pointer because a Subscriber cannot be moved: it owns a mutex, and the library has
    // its address. Entry i belongs to sections[i].
    std::vector<std::unique_ptr<Subscriber>> subs;
    subs.reserve(sections.size());
    for (const auto &section : sections) {
        subs.push_back(std::make_unique<Subscriber>(broker, nullptr, nullptr, section.topic));
    }
    Program bridge({"-r", tcpResource(emu), "mqtt", "--broker", broker.url(), "--name", "psu", "--interval", "0.2"});
    // Relies on the readings section standing first in the example. Waiting for a reading also
    // makes sure that the bridge is in touch with the supply before its output is switched.
    ASSERT_TRUE(subs[0]->waitFor("/readings")) << bridge.err();
    emu.exchange("OUT 0"); // an event
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const auto &section = sections[i];
        // The empty leaf accepts whatever arrived, since the section's own topic filter has
        // already made the choice at the broker.
        auto message = subs[i]->waitFor("");
        ASSERT_TRUE(message) << section.topic << " received nothing";
        EXPECT_TRUE(telegrafTakes(message->payload, section.timeKey, section.strings))
            << section.topic << ": " << message->payload;
    }
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// SIGKILL leaves the bridge no time to publish anything, so the "offline" must come from the
// broker, which sends the will left with it when the connection ends without a proper goodbye. The
// late subscriber then checks that the will was retained and has replaced the stored "online".
TEST(Mqtt, LastWillMarksTheSupplyOfflineWhenTheBridgeIsKilled) {
    Broker broker;
    Subscriber sub(broker);
    Program bridge({"--simulate", "mqtt", "--broker", broker.url(), "--name", "rack1-psu3", "--keepalive", "5"});
    ASSERT_TRUE(sub.waitFor("pelkor/rack1-psu3/status", "online")) << bridge.err();
    bridge.signal(SIGKILL);
    bridge.wait();
    EXPECT_TRUE(sub.waitFor("pelkor/rack1-psu3/status", "offline"));
    Subscriber late(broker);
    auto status = late.waitFor("pelkor/rack1-psu3/status");
    ASSERT_TRUE(status);
    EXPECT_EQ("offline", status->payload);
    EXPECT_TRUE(status->retained);
}

// First the starts that must be refused, with exit status 2 and a message naming the cause, then a
// bridge with valid credentials that obeys good requests and turns down bad ones before they reach
// the supply.
TEST(Mqtt, ControlNeedsCredentialsAndRefusesWhatTheModelCannotDo) {
    Broker broker(true);
    const fs::path secret = broker.dir() / "bridge.secret";
    std::ofstream(secret) << "lab:s3cret\n";

    // no authentication, or a file others may read: the bridge does not start
    struct Case {
        std::vector<std::string> extra;
        std::string err;
    } const refused[] = {
        {{}, "--allow-control needs authentication"},
        {{"--password-file", secret.string()}, "may be read by others; chmod 600"},
        {{"--password", "s3cret"}, "put it in --password-file"},
        // a client key is a secret as well
        {{"--broker", "mqtts://127.0.0.1:1", "--cert", secret.string(), "--key", secret.string()},
         "--key " + secret.string() + " may be read by others"},
    };
    // Group read is enough to count as readable by others. It is set before the loop because two
    // of the cases depend on it, one for the password file and one for the client key.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto &c : refused) {
        std::vector<std::string> args{"--simulate", "mqtt", "--broker", broker.url(), "--allow-control"};
        // The extra options follow the common ones, so the key case names --broker a second time.
        // Its expected message is about the key file and not about a connection.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = run(args);
        EXPECT_EQ(2, r.exitCode) << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
    // The same file with the group's right taken away is now accepted, which shows that the mode
    // and not the content caused the refusals.
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);

    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    pelkor::emu::Emulator emu(options);
    const std::string resource = tcpResource(emu);
    Subscriber sub(broker, "lab", "s3cret");
    Program bridge({"-r", resource, "mqtt", "--broker", broker.url(), "--name", "psu", "--allow-control",
                    "--password-file", secret.string()});
    ASSERT_TRUE(sub.waitFor("pelkor/psu/status", "online")) << bridge.err();
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"control\":true"));

    sub.publish("pelkor/psu/set/voltage", "12.5");
    auto reply = sub.waitFor("pelkor/psu/reply", "\"request\":\"voltage\",\"value\":\"12.5\"");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(has(reply->payload, "\"status\":0,\"result\":\"done\"")) << reply->payload;
    // Can be checked without waiting, since the reply with "done" has already arrived.
    EXPECT_DOUBLE_EQ(12.5, emu.state().vset);

    // above the model's 60 V, not a number, unknown: refused, nothing sent
    emu.clearTranscript();
    for (const auto &[what, value] : std::vector<std::pair<std::string, std::string>>{
             {"voltage", "60.5"}, {"current", "-1"}, {"ovp", "abc"}, {"output", "maybe"}, {"fan", "1"}}) {
        sub.publish("pelkor/psu/set/" + what, value);
        reply = sub.waitFor("pelkor/psu/reply", "\"request\":\"" + what + "\",\"value\":\"" + value + "\"");
        ASSERT_TRUE(reply) << what;
        EXPECT_TRUE(has(reply->payload, "\"status\":-1074135024,\"error\":")) << reply->payload;
        EXPECT_TRUE(has(reply->payload, "nothing was changed")) << reply->payload;
    }
    // A valid request after the bad ones shows that the bridge still obeys, and its reply means
    // the bridge has got past them when the transcript is read. It leaves the setpoints alone and
    // so does not disturb the check for VSET, ISET and OVSET.
    sub.publish("pelkor/psu/set/output", "on");
    ASSERT_TRUE(sub.waitFor("pelkor/psu/reply", "\"request\":\"output\",\"value\":\"on\",\"status\":0"));
    for (const auto &entry : emu.transcript()) {
        // the setpoints are read back (VSET? ...), never set
        EXPECT_FALSE(has(entry.message, "VSET ") || has(entry.message, "ISET ") || has(entry.message, "OVSET "))
            << entry.message << " reached the supply";
    }
    EXPECT_DOUBLE_EQ(12.5, emu.state().vset);
    EXPECT_TRUE(emu.state().output);
}

// Two outages in one run: a broker that is missing at the start and one that goes away later. The
// bridge must outlast both without a restart and bring back its retained topics by itself.
TEST(Mqtt, WaitsForABrokerAndSurvivesItsRestartRepublishingItsState) {
    auto broker = std::make_unique<Broker>();
    broker->stop(); // not there yet when the bridge starts
    Program bridge({"--simulate", "mqtt", "--broker", broker->url(), "--name", "psu", "--interval", "0.2"});
    // Holds the broker back until the bridge has reported a failed attempt; starting it earlier
    // could let the first attempt succeed and test nothing.
    waitForText(bridge.dir() / "stderr", "cannot reach the broker");
    broker->start();
    {
        Subscriber sub(*broker);
        ASSERT_TRUE(sub.waitFor("pelkor/psu/state")) << bridge.err();
    }
    // without persistence the restarted broker has forgotten every retained message
    broker->stop();
    // At one reading every 0.2 s, 1.5 s without a broker gives about seven readings to queue. The
    // regained event must therefore report none dropped and a queue count other than 0.
    std::this_thread::sleep_for(1500ms);
    broker->start();
    Subscriber sub(*broker);
    auto event = sub.waitFor("pelkor/psu/events", "\"event\":\"broker connection regained\"");
    ASSERT_TRUE(event) << bridge.err();
    EXPECT_TRUE(has(event->payload, "\"readings_dropped\":0")) << event->payload;
    EXPECT_FALSE(has(event->payload, "\"readings_queued\":0,")) << "readings taken while away: " << event->payload;
    EXPECT_TRUE(sub.waitFor("pelkor/psu/status", "online"));
    EXPECT_TRUE(sub.waitFor("pelkor/psu/state", "\"link\":\"up\""));
    EXPECT_TRUE(sub.waitFor("pelkor/psu/readings"));
    Subscriber late(*broker);
    // A fresh subscriber asks for the retained copy, which must have been published anew after the
    // restart because the broker came back empty.
    EXPECT_TRUE(late.waitFor("pelkor/psu/state", [](const Message &m) { return m.retained; }));
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// The fault sits between bridge and supply while the broker stays up, so the bridge must go on
// talking MQTT: it reports the loss, answers requests and picks the supply up again once the fault
// is cleared.
TEST(Mqtt, SupplyLinkLostAndRestoredAreEventsAndStateWhileTheBridgeGoesOn) {
    Broker broker(true);
    const fs::path secret = broker.dir() / "bridge.secret";
    std::ofstream(secret) << "lab:s3cret\n";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    pelkor::emu::Emulator emu;
    Subscriber sub(broker, "lab", "s3cret");
    Program bridge({"-r", tcpResource(emu), "mqtt", "--broker", broker.url(), "--name", "psu", "--interval", "0.1",
                    "--allow-control", "--password-file", secret.string()});
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"link\":\"up\"")) << bridge.err();

    emu.setFault(pelkor::emu::Fault::DropConnection);
    ASSERT_TRUE(sub.waitFor("pelkor/psu/events", "\"event\":\"link lost: Primary Error: (Hex 0xBFFF"));
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"link\":\"down\""));
    // With the supply gone a request must still get an answer, a refusal that says why, instead of
    // being left without a reply.
    sub.publish("pelkor/psu/set/voltage", "1");
    auto reply = sub.waitFor("pelkor/psu/reply", "\"request\":\"voltage\"");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(has(reply->payload, "out of reach")) << reply->payload;

    emu.setFault(pelkor::emu::Fault::None);
    EXPECT_TRUE(sub.waitFor("pelkor/psu/events", "\"event\":\"link restored\""));
    EXPECT_TRUE(sub.waitFor("pelkor/psu/state", [](const Message &m) {
        return has(m.payload, "\"link\":\"up\"") && has(m.payload, "\"mode\":");
    }));
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

} // namespace

namespace {

// A bridge account's password file, private as the bridge demands.
fs::path secretFile(const Broker &broker, const std::string &line = "lab:s3cret") {
    // The account name before the colon becomes part of the file name: "lab:s3cret" gives
    // bridge-lab.secret. Two accounts on one broker thus get separate files.
    fs::path secret = broker.dir() / ("bridge-" + line.substr(0, line.find(':')) + ".secret");
    std::ofstream(secret) << line << "\n";
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
    return secret;
}

// Arguments for a bridge named psu that accepts requests, hence the fixed pelkor/psu/ topics in
// the control tests. It is returned as a plain vector so that a test can append further options.
std::vector<std::string> controlBridge(const std::string &resource, const Broker &broker, const fs::path &secret,
                                       const char *interval = "0.1") {
    return {"-r",  resource,     "mqtt",   "--broker",        broker.url(),      "--name",
            "psu", "--interval", interval, "--allow-control", "--password-file", secret.string()};
}

// Looks for a command that begins with the given text among those the emulator has recorded since
// its transcript was last cleared. As a prefix, "VSET 5" also finds "VSET 5.000", and "VSET 50" as
// well.
bool sent(pelkor::emu::Emulator &emu, const std::string &command) {
    return std::ranges::any_of(emu.transcript(),
                               [&](const auto &entry) { return entry.message.rfind(command, 0) == 0; });
}

// The exit status of a program that has said what it should and ends by
// itself; one that goes on gets SIGTERM (status 0) and fails the check.
int exitAfter(Program &program, const std::string &said) {
    waitForText(program.dir() / "stderr", said);
    // The message is written before the program ends, so it gets a moment to finish with its own
    // status. A signal sent straight away could turn an expected 1 into the 0 of an orderly stop.
    std::this_thread::sleep_for(300ms);
    program.signal(SIGTERM);
    return program.wait();
}

// The "time" of every reading on the topic, in the order they arrived.
std::vector<std::string> readingTimes(Subscriber &sub) {
    std::vector<std::string> times;
    for (const auto &m : sub.messages()) {
        const auto at = m.payload.find("\"time\":\"");
        if (has(m.topic, "/readings") && at != std::string::npos) {
            // The key with its quotes, colon and opening quote is 8 characters long. With at = 1
            // the time starts at 9, and a closing quote at 33 gives 33 - 1 - 8 = 24 characters.
            times.push_back(m.payload.substr(at + 8, m.payload.find('"', at + 8) - at - 8));
        }
    }
    return times;
}

// Another supply on the same link after a reconnect. Without --model the
// bridge goes on with it: an event names both, and the state the new model;
// with --model the refusal says what answered, and the bridge keeps trying
// until the supply meant is back. The readings' times never go backwards.
TEST(Mqtt, ASupplySwappedAfterAReconnectIsAnEventAndTheStateNamesTheNewModel) {
    for (const bool modelGiven : {false, true}) {
        SCOPED_TRACE(modelGiven ? "--model" : "no --model");
        Broker broker;
        pelkor::emu::Options zma;
        zma.model = "ZMA12-100";
        pelkor::emu::Options zk;
        zk.model = "ZK60-1";
        auto emu = std::make_unique<pelkor::emu::Emulator>(zma);
        // The port is kept because the bridge goes on using the address it was started with; each
        // later emulator has to be served on this same port to be found.
        const std::uint16_t port = emu->serveTcp();
        Subscriber sub(broker);
        std::vector<std::string> args{"-r",         "TCPIP::127.0.0.1::" + std::to_string(port) + "::SOCKET",
                                      "mqtt",       "--broker",
                                      broker.url(), "--name",
                                      "psu",        "--interval",
                                      "0.1"};
        if (modelGiven) {
            // Goes in front, ahead of the mqtt word, where -r also stands.
            args.insert(args.begin(), {"--model", "ZMA12-100"});
        }
        Program bridge(args);
        ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"model\":\"ZMA12-100\"")) << bridge.err();
        ASSERT_TRUE(sub.waitFor("pelkor/psu/readings"));
        // Destroying the emulator cuts the link. The loss must have been seen before the other
        // supply appears on the port, or there would be no reconnect to observe.
        emu.reset();
        ASSERT_TRUE(sub.waitFor("pelkor/psu/events", "\"event\":\"link lost: ")) << bridge.err();
        emu = std::make_unique<pelkor::emu::Emulator>(zk);
        emu->serveTcp(port);
        if (modelGiven) {
            EXPECT_TRUE(sub.waitFor("pelkor/psu/events", "reconnect refused, the supply that answered is not the one "
                                                         "bridged (it answered 'ID ZK60-1 Version 1.14TR'); retrying"));
            std::this_thread::sleep_for(500ms); // several attempts, one event
            // The refused supply makes way for one of the expected model, and the bridge, still
            // retrying, must take that one without being restarted.
            emu.reset();
            emu = std::make_unique<pelkor::emu::Emulator>(zma);
            emu->serveTcp(port);
            EXPECT_TRUE(sub.waitFor("pelkor/psu/events", "\"event\":\"link restored\""));
        } else {
            EXPECT_TRUE(sub.waitFor("pelkor/psu/events",
                                    "\"event\":\"different supply: was ZMA12-100 (ID ZMA12-100 Version 1.14TR), now "
                                    "ZK60-1 (ID ZK60-1 Version 1.14TR)"));
            EXPECT_TRUE(sub.waitFor("pelkor/psu/state", [](const Message &m) {
                return has(m.payload, "\"model\":\"ZK60-1\"") && has(m.payload, "\"rated_voltage\":60,") &&
                       has(m.payload, "\"link\":\"up\"");
            }));
        }
        // Three more readings after the swap make sure that the order check below covers times
        // from both sides of the reconnect.
        const std::size_t before = readingTimes(sub).size();
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (readingTimes(sub).size() < before + 3 && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(20ms);
        }
        bridge.signal(SIGTERM);
        EXPECT_EQ(0, bridge.wait()) << bridge.err();

        // Counted after the bridge has stopped, so the attempts made during the wait above are
        // included. One refusal is expected with --model and none without.
        std::size_t refusals = 0;
        for (const auto &m : sub.messages()) {
            refusals +=
                has(m.topic, "/events") && has(m.payload, "reconnect refused") && has(m.payload, "ZK60-1") ? 1 : 0;
        }
        std::string events;
        for (const auto &m : sub.messages()) {
            events += has(m.topic, "/events") ? m.payload + "\n" : "";
        }
        EXPECT_EQ(modelGiven ? 1u : 0u, refusals) << "told once, not at every attempt\n" << events;
        const auto times = readingTimes(sub);
        EXPECT_GE(times.size(), before + 3);
        // Starts at 1 to compare neighbours, so an empty list or a single entry passes this loop;
        // the size check before it catches those. Equal times are allowed.
        for (std::size_t i = 1; i < times.size(); ++i) {
            EXPECT_LE(times[i - 1], times[i]) << "reading " << i; // ISO times of one length sort as text
        }
    }
}

// A FIFO where the password file is expected is refused at once, not
// waited on for a writer; so are the TLS files the library would read.
TEST(Mqtt, AFifoInPlaceOfAFileIsRefusedAtOnce) {
    const fs::path fifo = fs::temp_directory_path() / ("pelkor-" + std::to_string(::getpid()) + "-secret.fifo");
    // Mode 0600 rules out the file's permissions as the reason for the refusal, leaving its type
    // as the one thing wrong.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    struct Case {
        std::vector<std::string> options;
        std::string err;
    } cases[] = {
        {{"--broker", "mqtt://127.0.0.1:1", "--password-file", fifo.string()}, "--password-file " + fifo.string()},
        {{"--broker", "mqtts://127.0.0.1:1", "--cafile", fifo.string()}, "--cafile " + fifo.string()},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args{"--simulate", "mqtt"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const Result r = run(args);
        EXPECT_EQ(2, r.exitCode) << r.err;
        EXPECT_TRUE(has(r.err, c.err + ": not a regular file")) << r.err;
    }
    // Always reached once the FIFO exists, as the loop uses EXPECT, which does not leave the
    // function on failure.
    fs::remove(fifo);
}

// A retained request would be handed to the bridge again at every connect and could switch a
// supply long after somebody sent it. The test covers one stored before the start and one sent
// while the bridge listens, then shows that a plain request still works.
TEST(MqttControl, RetainedRequestsAreNeverObeyedButAnsweredWithAReplyAndAnEvent) {
    Broker broker(true);
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    pelkor::emu::Emulator emu(options);
    emu.exchange("OUT 0");
    Subscriber sub(broker, "lab", "s3cret");
    // left on the broker by someone before the bridge starts
    sub.publish("pelkor/psu/set/voltage", "7", true);
    sub.publish("pelkor/psu/set/output", "on", true);
    // The subscriber gets its own request back through the broker, so the broker has it when the
    // bridge starts.
    ASSERT_TRUE(sub.waitFor("pelkor/psu/set/output"));
    Program bridge(controlBridge(tcpResource(emu), broker, secretFile(broker)));
    for (const char *what : {"voltage", "output"}) {
        auto reply = sub.waitFor("pelkor/psu/reply", std::string("\"request\":\"") + what + "\"");
        ASSERT_TRUE(reply) << what << bridge.err();
        EXPECT_TRUE(has(reply->payload, "\"error\":\"a retained request is never obeyed")) << reply->payload;
        EXPECT_TRUE(
            sub.waitFor("pelkor/psu/events", std::string("refused a retained request on pelkor/psu/set/") + what));
    }
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"control\":true"));
    // sent retained while the bridge listens: refused as well
    sub.publish("pelkor/psu/set/voltage", "8", true);
    auto reply = sub.waitFor("pelkor/psu/reply", "\"value\":\"8\"");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(has(reply->payload, "never obeyed")) << reply->payload;
    // a plain request still works, and nothing retained reached the supply
    sub.publish("pelkor/psu/set/voltage", "2");
    // Both parts must be in the same reply, as the refused ones are still in the list.
    ASSERT_TRUE(sub.waitFor("pelkor/psu/reply", [](const Message &m) {
        return has(m.payload, "\"value\":\"2\"") && has(m.payload, "\"result\":\"done\"");
    }));
    EXPECT_FALSE(sent(emu, "VSET 7") || sent(emu, "VSET 8") || sent(emu, "OUT 1"));
    EXPECT_DOUBLE_EQ(2, emu.state().vset);
    // clearing a retained request is no request
    sub.publish("pelkor/psu/set/output", "", true);
    // Proves an absence, so a passing run uses up the whole time; half a second replaces the
    // default patience of 30 s.
    EXPECT_FALSE(sub.waitFor(
        "pelkor/psu/reply", [](const Message &m) { return has(m.payload, "\"value\":\"\""); }, 500ms));
    EXPECT_FALSE(emu.state().output);
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// The bridge may not skip a request because it sent the same value before: somebody may have
// changed the supply in between. State in turn has to show what the supply holds, not what was
// last asked for.
TEST(MqttControl, EveryRequestReachesTheSupplyAndStateShowsWhatTheSupplyHolds) {
    Broker broker(true);
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    pelkor::emu::Emulator emu(options);
    Subscriber sub(broker, "lab", "s3cret");
    Program bridge(controlBridge(tcpResource(emu), broker, secretFile(broker)));
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"control\":true")) << bridge.err();
    // Sends one request and waits for the reply that quotes its name and value. This suits the
    // first use of a pair; repeating one would find the old reply at once.
    auto request = [&](const char *what, const std::string &value) {
        sub.publish(std::string("pelkor/psu/set/") + what, value);
        return sub.waitFor("pelkor/psu/reply", [&](const Message &m) {
            return has(m.payload, std::string("\"request\":\"") + what + "\",\"value\":\"" + value + "\"");
        });
    };
    ASSERT_TRUE(request("voltage", "5"));
    ASSERT_TRUE(request("current", "1"));
    ASSERT_TRUE(request("output", "on"));

    // the supply's own front panel, or another client
    emu.exchange("VSET 1");
    emu.exchange("OUT 0");
    EXPECT_TRUE(sub.waitFor("pelkor/psu/state", "\"voltage\":1,")) << "a change made elsewhere never showed";

    // the same requests again: they reach the supply, whatever the bridge sent before
    emu.clearTranscript();
    for (const auto &[what, value] : {std::pair{"voltage", "5"}, std::pair{"output", "on"}}) {
        sub.publish(std::string("pelkor/psu/set/") + what, value);
    }
    ASSERT_TRUE(sub.waitFor("pelkor/psu/reply", [](const Message &m) {
        // The three requests above took the ids 1 to 3, so the repeated pair has 4 and 5. Without
        // the id, the earlier reply to output "on" would match and the transcript might be read
        // too soon.
        return has(m.payload, "\"request\":\"output\"") && has(m.payload, "\"id\":5,");
    }));
    EXPECT_TRUE(sent(emu, "VSET 5"));
    EXPECT_TRUE(sent(emu, "OUT 1"));
    EXPECT_DOUBLE_EQ(5, emu.state().vset);
    EXPECT_TRUE(emu.state().output);

    // the supply refuses 10 V above its soft limit and OVP below the output:
    // failed replies and events with its own code, and state keeps what it holds
    emu.exchange("VMAX 8");
    struct Refusal {
        const char *what, *value;
        int code;
        const char *meaning;
    } const refusals[] = {{"voltage", "10", 6, "Soft Limits"}, {"ovp", "2", 9, "OVP"}};
    for (const auto &r : refusals) {
        sub.publish(std::string("pelkor/psu/set/") + r.what, r.value);
        auto reply = sub.waitFor("pelkor/psu/reply", std::string("\"value\":\"") + r.value + "\"");
        ASSERT_TRUE(reply) << r.what;
        // The code is what ties reply and event together: the value finds the reply, and the
        // supply's code then finds the event for the same refusal.
        const std::string code = "\"supply_error_code\":" + std::to_string(r.code);
        EXPECT_TRUE(has(reply->payload, "\"error\":\"the supply refused it: error " + std::to_string(r.code)))
            << reply->payload;
        EXPECT_TRUE(has(reply->payload, code)) << reply->payload;
        EXPECT_FALSE(has(reply->payload, "done")) << reply->payload;
        auto event = sub.waitFor("pelkor/psu/events", code);
        ASSERT_TRUE(event) << r.what;
        EXPECT_TRUE(has(event->payload, r.meaning)) << event->payload;
    }
    // Still the 5 V accepted before, both in the supply and, below, in the retained state that a
    // newcomer receives.
    EXPECT_DOUBLE_EQ(5, emu.state().vset);
    Subscriber late(broker, "lab", "s3cret");
    auto state = late.waitFor("pelkor/psu/state", [](const Message &m) { return m.retained; });
    ASSERT_TRUE(state);
    EXPECT_TRUE(has(state->payload, "\"voltage\":5,")) << state->payload;
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// As Home Assistant meets the bridge: retained configs under its prefix, and
// its switch's ON / OFF (sent not retained) obeyed as any request is.
TEST(MqttControl, HomeAssistantDiscoveryDescribesTheSupplyAndItsSwitchIsAPlainRequest) {
    Broker broker(true);
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    options.loadOhms = 10.0;
    pelkor::emu::Emulator emu(options);
    emu.exchange("OUT 0");
    // Subscribes to everything, because the discovery configs lie outside pelkor/. It does so
    // before the bridge starts, since an empty retained message, the sign of a removed config, is
    // delivered live but not stored for later subscribers.
    Subscriber sub(broker, "lab", "s3cret", "#");
    auto args = controlBridge(tcpResource(emu), broker, secretFile(broker));
    args.push_back("--ha-discovery");
    Program bridge(args);
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"control\":true")) << bridge.err();
    const struct {
        const char *topic;
        std::vector<std::string> parts;
    } configs[] = {
        {"homeassistant/sensor/pelkor-psu/voltage/config",
         {"\"unique_id\":\"pelkor-psu-voltage\"", "\"state_topic\":\"pelkor/psu/readings\"",
          "\"device_class\":\"voltage\",\"unit_of_measurement\":\"V\"", "\"model\":\"ZMA60-20\"",
          "{\"topic\":\"pelkor/psu/status\"}"}},
        {"homeassistant/sensor/pelkor-psu/current/config",
         {"\"device_class\":\"current\",\"unit_of_measurement\":\"A\"", "\"identifiers\":[\"pelkor-psu\"]"}},
        {"homeassistant/sensor/pelkor-psu/mode/config", {"\"device_class\":\"enum\"", "value_json.mode"}},
        {"homeassistant/switch/pelkor-psu/output/config",
         {"\"command_topic\":\"pelkor/psu/set/output\"", "\"retain\":false", "\"payload_on\":\"ON\""}},
        {"homeassistant/binary_sensor/pelkor-psu/ovp/config",
         {"\"device_class\":\"problem\"", "value_json.ovp_tripped"}},
    };
    for (const auto &c : configs) {
        auto config = sub.waitFor(c.topic);
        ASSERT_TRUE(config) << c.topic;
        for (const auto &part : c.parts) {
            EXPECT_TRUE(has(config->payload, part)) << part << " not in " << config->payload;
        }
    }
    // kept by the broker for a Home Assistant that starts later
    Subscriber late(broker, "lab", "s3cret", "homeassistant/#");
    EXPECT_TRUE(late.waitFor("/switch/pelkor-psu/output/config", [](const Message &m) { return m.retained; }));
    // an earlier run's read-only form of the output is removed
    auto removed = sub.waitFor("homeassistant/binary_sensor/pelkor-psu/output/config");
    ASSERT_TRUE(removed);
    // An empty retained payload is MQTT's way to delete a stored message.
    EXPECT_EQ("", removed->payload);

    // what the switch sends, in its case; the event carries its code
    sub.publish("pelkor/psu/set/output", "ON");
    ASSERT_TRUE(sub.waitFor("pelkor/psu/reply", "\"value\":\"ON\",\"status\":0,\"result\":\"done\""));
    EXPECT_TRUE(emu.state().output);
    EXPECT_TRUE(sub.waitFor("pelkor/psu/events", "\"code\":100,\"event\":\"output on in CV\""));
    sub.publish("pelkor/psu/set/output", "OFF", true); // retained: no order, as ever
    auto reply = sub.waitFor("pelkor/psu/reply", "\"value\":\"OFF\"");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(has(reply->payload, "never obeyed")) << reply->payload;
    EXPECT_TRUE(emu.state().output);
    // Clears the OFF just stored at the broker. The next request is spelled "Off" so that its
    // reply cannot be confused with the refusal of "OFF".
    sub.publish("pelkor/psu/set/output", "", true);
    sub.publish("pelkor/psu/set/output", "Off");
    ASSERT_TRUE(sub.waitFor("pelkor/psu/reply", "\"value\":\"Off\",\"status\":0"));
    EXPECT_FALSE(emu.state().output);
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();

    // without control the output is a binary sensor, and the switch is removed
    Subscriber again(broker, "lab", "s3cret", "lab/#");
    // Started without --allow-control and with a discovery prefix of its own, lab/ha. The
    // subscriber is already listening on lab/#, so it also sees the empty message that removes the
    // switch.
    Program watcher({"-r", tcpResource(emu), "mqtt", "--broker", broker.url(), "--name", "psu", "--password-file",
                     secretFile(broker).string(), "--ha-discovery=lab/ha"});
    auto output = again.waitFor("lab/ha/binary_sensor/pelkor-psu/output/config");
    ASSERT_TRUE(output) << watcher.err();
    EXPECT_TRUE(has(output->payload, "\"device_class\":\"power\"")) << output->payload;
    EXPECT_FALSE(has(output->payload, "command_topic")) << output->payload;
    auto switchGone = again.waitFor("lab/ha/switch/pelkor-psu/output/config");
    ASSERT_TRUE(switchGone);
    EXPECT_EQ("", switchGone->payload);
    watcher.signal(SIGTERM);
    EXPECT_EQ(0, watcher.wait()) << watcher.err();
}

// The shipped ACL gives the bridges no write access to Home Assistant's
// topics until its lines are uncommented: the refusal is said, never passed
// over as published.
TEST(Mqtt, DiscoveryTheBrokerRefusesIsReportedWithWhatToChange) {
    const fs::path acl = fs::path(PELKOR_SOURCE_DIR) / "examples/mosquitto/pelkor-lab.acl";
    Broker broker(BrokerSetup{true, false, acl});
    Subscriber viewer(broker, "viewer", "v-pass");
    Program bridge({"--simulate", "mqtt", "--broker", broker.url(), "--name", "psu", "--password-file",
                    secretFile(broker, "pelkor-bridge:b-pass").string(), "--ha-discovery"});
    auto event = viewer.waitFor("pelkor/psu/events", "\"code\":305");
    ASSERT_TRUE(event) << bridge.err();
    EXPECT_TRUE(has(event->payload, "refused a message on homeassistant/sensor/pelkor-psu/voltage/config: Not "
                                    "authorized"))
        << event->payload;
    // The pattern on stderr is the one to allow in the ACL: its three wildcards stand for the
    // levels sensor, pelkor-psu and voltage in the refused topic. The status 0 below shows that
    // the bridge carries on without discovery.
    EXPECT_TRUE(has(bridge.err(), "homeassistant/+/+/+/config")) << bridge.err();
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// Covers how a client finds its answer, by response topic and correlation data or by topic and id,
// and how oversized or binary payloads are quoted without swelling the reply.
TEST(MqttControl, RepliesPairWithTheirRequestsAndQuoteOnlyAShortPartOfThePayload) {
    Broker broker(true);
    pelkor::emu::Emulator emu;
    emu.exchange("OUT 0");
    Subscriber sub(broker, "lab", "s3cret");
    Subscriber replies(broker, "lab", "s3cret", "pelkor-replies/#");
    Program bridge(controlBridge(tcpResource(emu), broker, secretFile(broker)));
    ASSERT_TRUE(sub.waitFor("pelkor/psu/state", "\"control\":true")) << bridge.err();

    // MQTT v5: the reply goes to the response topic with the correlation data too
    sub.publish("pelkor/psu/set/voltage", "2", false, "pelkor-replies/lab/7", std::string("corr\0-42", 8));
    auto reply = replies.waitFor("pelkor-replies/lab/7");
    ASSERT_TRUE(reply);
    EXPECT_EQ(std::string("corr\0-42", 8), reply->correlation);
    EXPECT_TRUE(has(reply->payload, "\"request\":\"voltage\",\"value\":\"2\",\"status\":0,\"result\":\"done\""))
        << reply->payload;
    // without: the request's topic and an id of its own
    sub.publish("pelkor/psu/set/current", "1");
    reply = sub.waitFor("pelkor/psu/reply", "\"request\":\"current\"");
    ASSERT_TRUE(reply);
    // Id 2 because this is the second request the bridge has received; ids are counted also for
    // requests answered on a response topic.
    EXPECT_TRUE(has(reply->payload, "\"id\":2,\"topic\":\"pelkor/psu/set/current\"")) << reply->payload;

    // a response topic among the bridges' own topics is not written to
    sub.publish("pelkor/psu/set/voltage", "3", false, "pelkor/psu/set/output");
    reply = sub.waitFor("pelkor/psu/reply", "\"value\":\"3\"");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(has(reply->payload, "response topic under pelkor/")) << reply->payload;
    EXPECT_DOUBLE_EQ(2, emu.state().vset);

    // The first payload is 1 << 20 = 1048576 nines, quoted as 64 of them and the byte count. The
    // others hide a zero byte after a valid "on" or "5": read as C strings they would be obeyed.
    // The quote shows the byte as \x00, whose backslash is doubled again by JSON.
    struct Case {
        std::string what, payload, quoted;
    } const cases[] = {
        {"voltage", std::string(1 << 20, '9'), std::string(64, '9') + "... (1048576 bytes)"},
        {"output", std::string("on\0 and more", 12), "on\\\\x00 and more"},
        {"voltage", std::string("5\0", 2), "5\\\\x00"},
    };
    for (const auto &c : cases) {
        sub.publish("pelkor/psu/set/" + c.what, c.payload);
        reply = sub.waitFor("pelkor/psu/reply", "\"value\":\"" + c.quoted + "\"");
        ASSERT_TRUE(reply) << c.quoted;
        EXPECT_LT(reply->payload.size(), 1000u);
        EXPECT_TRUE(has(reply->payload, "\"error\":")) << reply->payload;
        if (c.what == "output") {
            EXPECT_TRUE(has(reply->payload, "not 'on\\\\x00 and more'; nothing was changed")) << reply->payload;
        }
    }
    EXPECT_DOUBLE_EQ(2, emu.state().vset);
    EXPECT_FALSE(emu.state().output);
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// Three brokers' worth of rules in turn: an open one, where the bridge must give up with status 1;
// one with the shipped ACL, where control works; and the same one reopened, where control ends but
// the bridge stays.
TEST(MqttControl, ControlIsTakenOnlyWhileClientsWithoutCredentialsCannotPublishRequests) {
    pelkor::emu::Options options;
    options.model = "ZMA60-20";
    pelkor::emu::Emulator emu(options);
    const std::string resource = tcpResource(emu);
    {
        // accounts, but anonymous clients may publish anything: the bridge does not start
        Broker open(BrokerSetup{true, true, {}});
        Program bridge(controlBridge(resource, open, secretFile(open)));
        EXPECT_EQ(1, exitAfter(bridge, "control refused")) << bridge.err();
        EXPECT_TRUE(has(bridge.err(), "a client without credentials can publish to pelkor/psu/set/")) << bridge.err();
    }

    // the lab's ACL as shipped: only the named accounts steer, anonymous clients are let in to nothing
    const fs::path acl = fs::path(PELKOR_SOURCE_DIR) / "examples/mosquitto/pelkor-lab.acl";
    Broker broker(BrokerSetup{true, true, acl});
    Subscriber op(broker, "operator", "o-pass");
    Subscriber viewer(broker, "viewer", "v-pass");
    Subscriber anonymous(broker);
    Program bridge(controlBridge(resource, broker, secretFile(broker, "pelkor-bridge:b-pass")));
    ASSERT_TRUE(viewer.waitFor("pelkor/psu/state", "\"control\":true")) << bridge.err();
    ASSERT_TRUE(viewer.waitFor("pelkor/psu/events", "control allowed"));
    viewer.publish("pelkor/psu/set/voltage", "4");
    anonymous.publish("pelkor/psu/set/voltage", "5");
    op.publish("pelkor/psu/set/voltage", "6");
    ASSERT_TRUE(viewer.waitFor("pelkor/psu/reply", "\"value\":\"6\",\"status\":0"));
    // The three requests come from separate connections, so the reply to 6 does not prove that the
    // others were dealt with. This gives a stray reply to 4 or 5 another half second to show up.
    EXPECT_FALSE(viewer.waitFor(
        "pelkor/psu/reply", [](const Message &m) { return !has(m.payload, "\"value\":\"6\""); }, 500ms));
    EXPECT_FALSE(sent(emu, "VSET 4") || sent(emu, "VSET 5"));
    EXPECT_DOUBLE_EQ(6, emu.state().vset);

    // the broker comes back open to anyone: control ends until it is closed again
    broker.stop();
    // Changed while the broker is stopped, so the new rules apply from the start and the bridge
    // meets them on its reconnect.
    broker.configure(BrokerSetup{true, true, {}});
    broker.start();
    Subscriber after(broker);
    ASSERT_TRUE(after.waitFor("pelkor/psu/events", "control refused: a client without credentials")) << bridge.err();
    EXPECT_TRUE(after.waitFor("pelkor/psu/state", "\"control\":false"));
    after.publish("pelkor/psu/set/voltage", "7");
    auto reply = after.waitFor("pelkor/psu/reply", "\"value\":\"7\"");
    ASSERT_TRUE(reply);
    EXPECT_TRUE(has(reply->payload, "control is refused")) << reply->payload;
    EXPECT_DOUBLE_EQ(6, emu.state().vset);
    // Losing control later is no reason to stop: the bridge is still running here and ends with 0,
    // unlike the refused start above.
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

// The second bridge must notice the first and leave with status 1 without disturbing the shared
// topics; a stray "offline" from it would mark a working supply as gone.
TEST(Mqtt, ASecondBridgeWithTheSameNameStopsAndTheFirstKeepsWorking) {
    Broker broker;
    Subscriber sub(broker);
    const std::vector<std::string> args{"--simulate", "mqtt", "--broker",   broker.url(),
                                        "--name",     "psu",  "--interval", "0.2"};
    Program first(args);
    ASSERT_TRUE(sub.waitFor("pelkor/psu/status", "online")) << first.err();
    // Marks where the second bridge comes in, so the loop below judges just the messages that
    // arrived from then on.
    const std::size_t before = sub.messages().size();
    Program second(args);
    EXPECT_EQ(1, exitAfter(second, "another bridge is online as pelkor/psu/")) << second.err();
    // the first one never went offline and still publishes
    std::this_thread::sleep_for(1s);
    const auto seen = sub.messages();
    int readings = 0;
    for (std::size_t i = before; i < seen.size(); ++i) {
        EXPECT_FALSE(seen[i].topic == "pelkor/psu/status" && seen[i].payload != "online") << seen[i].payload;
        readings += seen[i].topic == "pelkor/psu/readings";
    }
    // One second at 0.2 s gives about five readings; asking for more than two leaves room for a
    // slow machine.
    EXPECT_GT(readings, 2);
    Subscriber late(broker);
    auto status = late.waitFor("pelkor/psu/status");
    ASSERT_TRUE(status);
    EXPECT_EQ("online", status->payload);
    first.signal(SIGTERM);
    EXPECT_EQ(0, first.wait()) << first.err();
}

// Both may find the name free; each sees the other's "online".
TEST(Mqtt, TwoBridgesStartingTogetherUnderOneNameLeaveOneRunning) {
    Broker broker;
    const std::vector<std::string> args{"--simulate", "mqtt", "--broker",   broker.url(),
                                        "--name",     "psu",  "--interval", "0.2"};
    Program a(args);
    Program b(args);
    const auto until = std::chrono::steady_clock::now() + kPatience;
    // Which of the two gives way is left open, so the loop ends as soon as either says so.
    while (!has(a.err(), "another bridge") && !has(b.err(), "another bridge") &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
    // Time for the other one to give up as well, if it were going to; the check on stays would
    // then fail.
    std::this_thread::sleep_for(1s);
    const bool aLeft = has(a.err(), "another bridge");
    Program &left = aLeft ? a : b;
    Program &stays = aLeft ? b : a;
    EXPECT_FALSE(has(stays.err(), "another bridge")) << stays.err();
    // The one that left should have ended by itself with 1. Should it still be running, the signal
    // keeps wait from blocking, and the orderly 0 fails the check.
    left.signal(SIGTERM);
    EXPECT_EQ(1, left.wait()) << left.err();
    Subscriber sub(broker);
    ASSERT_TRUE(sub.waitFor("pelkor/psu/status", "online"));
    std::this_thread::sleep_for(1s);
    int readings = 0;
    for (const auto &m : sub.messages()) {
        // This subscriber came after the contest, so its first status is the stored one. Anything
        // but "online" would mean that the bridge that left had overwritten it.
        EXPECT_FALSE(m.topic == "pelkor/psu/status" && m.payload != "online") << m.payload;
        readings += m.topic == "pelkor/psu/readings";
    }
    EXPECT_GT(readings, 2);
    stays.signal(SIGTERM);
    EXPECT_EQ(0, stays.wait()) << stays.err();
}

} // namespace
