// "pelkor mqtt" as a lab runs it: a real mosquitto broker on a free loopback
// port, the bridge as a separate process against the supply emulator, and a
// subscriber made with libmosquitto that checks what the broker delivered.
#include "cli_process.h"
#include "mosquitto_broker.h"
#include "emulator.h"

#include <gtest/gtest.h>
#include <mosquitto.h>

#include <atomic>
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

struct Message {
    std::string topic, payload;
    bool retained;
};

bool has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

// Subscribes to everything under pelkor/ and keeps what arrives.
class Subscriber {
public:
    explicit Subscriber(const Broker &broker, const char *user = nullptr, const char *password = nullptr) {
        mosquitto_lib_init();
        mosq_ = mosquitto_new(nullptr, true, this);
        if (user != nullptr) {
            mosquitto_username_pw_set(mosq_, user, password);
        }
        mosquitto_connect_callback_set(mosq_, [](mosquitto *m, void *, int rc) {
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, "pelkor/#", 1);
            }
        });
        mosquitto_subscribe_callback_set(mosq_, [](mosquitto *, void *self, int, int, const int *) {
            static_cast<Subscriber *>(self)->subscribed_ = true;
        });
        mosquitto_message_callback_set(mosq_, [](mosquitto *, void *self, const mosquitto_message *m) {
            auto *s = static_cast<Subscriber *>(self);
            std::lock_guard lock(s->mutex_);
            s->messages_.push_back(
                {m->topic, std::string(static_cast<const char *>(m->payload), m->payloadlen), m->retain});
        });
        EXPECT_EQ(MOSQ_ERR_SUCCESS, mosquitto_connect(mosq_, "127.0.0.1", broker.port(), 10));
        mosquitto_loop_start(mosq_);
        const auto until = std::chrono::steady_clock::now() + kPatience;
        while (!subscribed_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(10ms);
        }
    }
    ~Subscriber() {
        mosquitto_disconnect(mosq_);
        mosquitto_loop_stop(mosq_, false);
        mosquitto_destroy(mosq_);
        mosquitto_lib_cleanup();
    }
    // The first message on a topic ending in leaf that satisfies the check.
    std::optional<Message> waitFor(const std::string &leaf, const std::function<bool(const Message &)> &check = {}) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        do {
            {
                std::lock_guard lock(mutex_);
                for (const auto &m : messages_) {
                    if (m.topic.size() >= leaf.size() &&
                        m.topic.compare(m.topic.size() - leaf.size(), leaf.size(), leaf) == 0 && (!check || check(m))) {
                        return m;
                    }
                }
            }
            std::this_thread::sleep_for(20ms);
        } while (std::chrono::steady_clock::now() < until);
        return std::nullopt;
    }
    std::optional<Message> waitFor(const std::string &leaf, const std::string &part) {
        return waitFor(leaf, [&](const Message &m) { return has(m.payload, part); });
    }
    void publish(const std::string &topic, const std::string &payload) {
        mosquitto_publish(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
    }

private:
    mosquitto *mosq_ = nullptr;
    std::atomic<bool> subscribed_{false};
    std::mutex mutex_;
    std::vector<Message> messages_;
};

void waitForText(const fs::path &file, const std::string &text) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (readFile(file).find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(20ms);
    }
}

std::string tcpResource(pelkor::emu::Emulator &emu) {
    return "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET";
}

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
    EXPECT_FALSE(reading->retained);
    EXPECT_EQ(0u, reading->payload.find("{\"time\":\"20")) << reading->payload;
    EXPECT_EQ(32u, reading->payload.find("Z\",\"voltage\"")) << reading->payload; // ISO-8601 UTC with ms

    // 5 V on 2 ohm would be 2.5 A: the 1 A limit takes over
    emu.setLoad(2.0);
    EXPECT_TRUE(sub.waitFor("/events", "\"event\":\"mode CV -> CC\""));
    EXPECT_TRUE(sub.waitFor("/state", "\"mode\":\"CC\""));

    // a dashboard that starts later sees the state and the status at once
    Subscriber late(broker);
    auto retained = late.waitFor("/state", [](const Message &m) { return m.retained; });
    ASSERT_TRUE(retained);
    EXPECT_TRUE(has(retained->payload, "\"mode\":\"CC\"")) << retained->payload;

    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
    EXPECT_TRUE(sub.waitFor("/status", "offline"));
}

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
    fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (const auto &c : refused) {
        std::vector<std::string> args{"--simulate", "mqtt", "--broker", broker.url(), "--allow-control"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Result r = run(args);
        EXPECT_EQ(2, r.exitCode) << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
    }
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
    sub.publish("pelkor/psu/set/output", "on");
    ASSERT_TRUE(sub.waitFor("pelkor/psu/reply", "\"request\":\"output\",\"value\":\"on\",\"status\":0"));
    for (const auto &entry : emu.transcript()) {
        EXPECT_FALSE(has(entry.message, "VSET") || has(entry.message, "ISET") || has(entry.message, "OVSET"))
            << entry.message << " reached the supply";
    }
    EXPECT_DOUBLE_EQ(12.5, emu.state().vset);
    EXPECT_TRUE(emu.state().output);
}

TEST(Mqtt, WaitsForABrokerAndSurvivesItsRestartRepublishingItsState) {
    auto broker = std::make_unique<Broker>();
    broker->stop(); // not there yet when the bridge starts
    Program bridge({"--simulate", "mqtt", "--broker", broker->url(), "--name", "psu", "--interval", "0.2"});
    waitForText(bridge.dir() / "stderr", "cannot reach the broker");
    broker->start();
    {
        Subscriber sub(*broker);
        ASSERT_TRUE(sub.waitFor("pelkor/psu/state")) << bridge.err();
    }
    // without persistence the restarted broker has forgotten every retained message
    broker->stop();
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
    EXPECT_TRUE(late.waitFor("pelkor/psu/state", [](const Message &m) { return m.retained; }));
    bridge.signal(SIGTERM);
    EXPECT_EQ(0, bridge.wait()) << bridge.err();
}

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
