#include "mqtt_bridge.h"

#include "logger.h"
#include "report.h"
#include "regular_file.h"
#include "stop_signal.h"
#include "supply_watch.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace pelkor::cli {

namespace {

// Events and replies are kept while the broker is away, too; they are few.
constexpr std::size_t kEventQueue = 1000;
// Setpoints are read back from the supply at every this many readings (and
// after each control request), so a change made elsewhere shows in state.
constexpr unsigned kReadBackEvery = 5;
// The broker's answers to the bridge's own checks take milliseconds; these
// only bound a broker that does not answer at all.
constexpr auto kCheckPatience = std::chrono::seconds(5);
// After the broker confirmed a probe publish, how long its delivery may take.
constexpr auto kProbeMargin = std::chrono::seconds(1);
// How long a retained status may take after the subscription is confirmed.
constexpr auto kRetainedWait = std::chrono::milliseconds(300);

std::string lowerAlnum(const std::string &text) {
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '.' || c == '_') {
            out += static_cast<char>(std::tolower(c == '.' || c == '_' ? '-' : c));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-') {
        out.pop_back();
    }
    return out;
}

std::string randomHex() {
    std::random_device device;
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", device(), device());
    return text;
}

// A JSON object with more members (JSON text without braces) at its end.
std::string withMembers(std::string object, const std::string &members) {
    if (!members.empty()) {
        object.insert(object.size() - 1, "," + members);
    }
    return object;
}

// Now as milliseconds since 1970, zero-padded so that texts compare as numbers.
std::string startMark() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    char text[24];
    std::snprintf(text, sizeof text, "%016lld", static_cast<long long>(ms));
    return text;
}

struct MosquittoLibrary {
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

struct MosquittoDeleter {
    void operator()(mosquitto *m) const { mosquitto_destroy(m); }
};
using Client = std::unique_ptr<mosquitto, MosquittoDeleter>;

struct PropertiesDeleter {
    void operator()(mosquitto_property *p) const { mosquitto_property_free_all(&p); }
};
using Properties = std::unique_ptr<mosquitto_property, PropertiesDeleter>;

void check(int rc, const char *step) {
    if (rc != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error(std::string(step) + " failed: " + mosquitto_strerror(rc));
    }
}

std::string payloadOf(const mosquitto_message *m) {
    return {static_cast<const char *>(m->payload), static_cast<std::size_t>(std::max(m->payloadlen, 0))};
}

// An MQTT v5 client for the broker of the settings: with the bridge's
// credentials, or as a client without any (credentials null, no client
// certificate) for the check that such a client cannot steer the supply.
Client newClient(const std::string &id, void *self, const MqttSettings &settings, const Credentials *credentials,
                 bool clientCertificate) {
    errno = 0;
    Client c(mosquitto_new(id.c_str(), true, self));
    if (!c) {
        // the library says EINVAL for an id that MQTT does not take, and sets nothing for some faults
        const int err = errno;
        throw std::runtime_error("cannot create the MQTT client " + shownPayload(id) + ": " +
                                 (err == EINVAL ? std::string("MQTT does not take that client id")
                                  : err == 0    ? std::string("the MQTT library gave no reason")
                                                : std::string(std::strerror(err))));
    }
    mosquitto_int_option(c.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    if (credentials != nullptr) {
        check(mosquitto_username_pw_set(c.get(), credentials->user.c_str(), credentials->password.c_str()),
              "setting the user name and password");
    }
    if (settings.broker.tls) {
        const bool withCert = clientCertificate && !settings.cert.empty();
        check(mosquitto_tls_set(c.get(), settings.cafile.empty() ? nullptr : settings.cafile.c_str(),
                                settings.cafile.empty() ? "/etc/ssl/certs" : nullptr,
                                withCert ? settings.cert.c_str() : nullptr, withCert ? settings.key.c_str() : nullptr,
                                nullptr),
              "setting up TLS");
    }
    return c;
}

// Runs a client's network loop on this thread until done() or the patience
// runs out; false when the connection ended or the time ran out first.
template <typename Done> bool loopUntil(mosquitto *c, Done done, std::chrono::steady_clock::duration patience) {
    const auto until = Steady::now() + patience;
    while (!done()) {
        if (Steady::now() >= until || mosquitto_loop(c, 50, 1) != MOSQ_ERR_SUCCESS) {
            return done();
        }
    }
    return true;
}

class Bridge {
public:
    Bridge(const MqttSettings &settings, const std::optional<Credentials> &credentials, const Target &target,
           std::optional<Supply> &supply, const std::string &name, const std::string &version)
        : settings_(settings), credentials_(credentials), target_(target), supply_(supply), name_(name),
          version_(version), prefix_("pelkor/" + name + "/"), instance_(randomHex()), since_(startMark()),
          readings_(settings.queue), events_(kEventQueue) {
        model_ = supply->model();
        ratings_ = supply->ratings();
        identity_ = identityOf(*supply);
        resource_ = supply->resource();
        // A client id of this run's own: two bridges under one name with one
        // id would knock each other off the broker, each reconnect the other.
        const std::string id =
            settings.clientId.empty() ? "pelkor-" + name + "-" + instance_.substr(0, 8) : settings.clientId;
        mosq_ = newClient(id, this, settings, credentials ? &*credentials : nullptr, true);
        mosquitto_connect_callback_set(mosq_.get(), onConnect);
        mosquitto_disconnect_callback_set(mosq_.get(), onDisconnect);
        mosquitto_subscribe_callback_set(mosq_.get(), onSubscribe);
        mosquitto_message_v5_callback_set(mosq_.get(), onMessage);
        mosquitto_publish_v5_callback_set(mosq_.get(), onPublish);
        // 1 s, 2 s, 4 s ... up to 30 s between attempts
        mosquitto_reconnect_delay_set(mosq_.get(), 1, 30, true);
        const std::string offline = "offline";
        check(mosquitto_will_set(mosq_.get(), (prefix_ + "status").c_str(), static_cast<int>(offline.size()),
                                 offline.data(), 1, true),
              "setting the last will");
    }

    ~Bridge() { joinProbes(); }

    void run() {
        startClient();
        runSchedule(
            Steady::now(), settings_.interval, stop_,
            [&]() {
                if (fatal()) {
                    return Next::stop;
                }
                startClient();
                return sample();
            },
            [&](unsigned long long missed) {
                event("missed " + std::to_string(missed) + " readings: a reading took longer than the interval");
            });
        stop();
        if (const auto why = fatal()) {
            throw std::runtime_error(*why);
        }
    }

private:
    enum class Control { off, checking, allowed, refused };

    std::optional<std::string> fatal() {
        std::lock_guard lock(mutex_);
        return fatal_;
    }

    // Once the first connection is made, the client's network thread keeps
    // it up and reconnects; until then each reading tries again, with the
    // same growing delays.
    void startClient() {
        if (started_ || Steady::now() < nextAttempt_) {
            return;
        }
        std::string unreachable;
        if (!nameChecked_) {
            // Another bridge online under this name keeps it: taking the
            // client id would knock it off the broker.
            const auto other = otherBridgeOnline(unreachable);
            if (other && *other) {
                throw std::runtime_error("another bridge is online as " + prefix_ +
                                         " (its status is \"online\"); stopping so that it keeps working. Give this "
                                         "one another --name, or stop the other first");
            }
            nameChecked_ = other.has_value();
        }
        if (nameChecked_) {
            const int rc = mosquitto_connect_async(mosq_.get(), settings_.broker.host.c_str(), settings_.broker.port,
                                                   settings_.keepalive);
            if (rc != MOSQ_ERR_SUCCESS) {
                unreachable = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            }
        }
        if (!nameChecked_ || !unreachable.empty()) {
            if (retryDelay_ == std::chrono::seconds(1)) {
                std::fprintf(stderr, "pelkor: cannot reach the broker at %s yet (%s); retrying\n",
                             brokerText(settings_.broker).c_str(), unreachable.c_str());
                std::lock_guard lock(mutex_);
                lostAt_ = Steady::now();
            }
            nextAttempt_ = Steady::now() + retryDelay_;
            retryDelay_ = std::min(retryDelay_ * 2, std::chrono::seconds(30));
            return;
        }
        // The network thread must not take SIGINT / SIGTERM: the main
        // thread's wait for the next reading has to see them at once.
        int started = MOSQ_ERR_SUCCESS;
        {
            const StopSignalsBlocked blocked;
            started = mosquitto_loop_start(mosq_.get());
        }
        check(started, "starting the MQTT client");
        started_ = true;
    }

    // Whether the broker holds "online" as this name's status, asked with a
    // client of its own (another id, no last will) so that asking changes
    // nothing; nothing when the broker cannot be asked (why says why).
    std::optional<bool> otherBridgeOnline(std::string &why) {
        struct Look {
            std::string topic;
            int connack = -1;
            bool subscribed = false;
            Steady::time_point subscribedAt{};
            std::optional<std::string> status{};
        } look{prefix_ + "status"};
        Client c = newClient("pelkor-" + name_ + "-check-" + instance_, &look, settings_,
                             credentials_ ? &*credentials_ : nullptr, true);
        mosquitto_connect_callback_set(c.get(), [](mosquitto *m, void *self, int rc) {
            auto *l = static_cast<Look *>(self);
            l->connack = rc;
            if (rc == 0) {
                mosquitto_subscribe(m, nullptr, l->topic.c_str(), 1);
            }
        });
        mosquitto_subscribe_callback_set(c.get(), [](mosquitto *, void *self, int, int, const int *) {
            auto *l = static_cast<Look *>(self);
            l->subscribed = true;
            l->subscribedAt = Steady::now();
        });
        mosquitto_message_callback_set(c.get(), [](mosquitto *, void *self, const mosquitto_message *m) {
            static_cast<Look *>(self)->status = payloadOf(m);
        });
        const int rc =
            mosquitto_connect(c.get(), settings_.broker.host.c_str(), settings_.broker.port, settings_.keepalive);
        if (rc != MOSQ_ERR_SUCCESS) {
            why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            return std::nullopt;
        }
        loopUntil(
            c.get(),
            [&]() {
                return look.connack > 0 || look.status ||
                       (look.subscribed && Steady::now() - look.subscribedAt >= kRetainedWait);
            },
            kCheckPatience);
        mosquitto_disconnect(c.get());
        if (look.connack > 0) {
            why = std::string("the broker refused the connection: ") + mosquitto_connack_string(look.connack);
            return std::nullopt;
        }
        if (!look.subscribed && !look.status) {
            why = "the broker did not answer";
            return std::nullopt;
        }
        return look.status == "online";
    }

    // ---- the supply's side ----

    Next sample() {
        Steady::time_point takenAt{};
        Reading reading;
        std::vector<std::string> texts;
        std::optional<SupplyError> failed;
        std::optional<std::string> changed; // a different supply answered the reopen
        std::string answered;               // what answered a reopen that met an unknown identity
        {
            std::lock_guard lock(supplyMutex_);
            try {
                if (!supply_) {
                    // a supply switched off or a cable pulled for a while must not end the bridge
                    reopen(supply_, target_, answered);
                    const Identity now = identityOf(*supply_);
                    changed = identityChange(identity_, now);
                    if (changed) {
                        identity_ = now;
                        std::lock_guard shown(mutex_);
                        model_ = supply_->model();
                        ratings_ = supply_->ratings();
                        resource_ = supply_->resource();
                    }
                }
                // the reading's time: when it is asked for, after any reopen
                takenAt = Steady::now();
                reading = supply_->read();
                texts = sampleEvents(*supply_, lastStatus_, reading.status);
            } catch (const SupplyError &e) {
                failed = e;
                if (isLinkFailure(e.status)) {
                    supply_.reset(); // reopened at the next reading
                    linkError_ = e.status;
                }
            }
        }
        if (failed) {
            if (changed) {
                event(*changed);
            }
            if (!answered.empty() && answered != lastAnswered_) {
                // kept retrying: the supply meant may come back
                lastAnswered_ = answered;
                event("reconnect refused, the supply that answered is not the one bridged (it answered " + answered +
                      "); retrying");
            } else if (linkUp_) {
                event((isLinkFailure(failed->status) ? "link lost: " : "error: ") + oneLine(failed->text));
            }
            linkUp_ = false;
            lastStatus_.reset();
            readingsSinceReadBack_ = 0; // read back at once when the link is back
            {
                std::lock_guard lock(mutex_);
                setpoints_.reset();
                shownStatus_.reset();
            }
            publishState();
            return Next::quiet;
        }
        if (!linkUp_) {
            linkUp_ = true;
            lastAnswered_.clear();
            event("link restored");
        }
        if (changed) {
            event(*changed); // the state that follows names the new model
            std::lock_guard lock(mutex_);
            if (connected_) {
                sendDiscovery();
            }
        }
        for (const auto &text : texts) {
            event(text);
        }
        lastStatus_ = reading.status;
        {
            std::lock_guard lock(mutex_);
            shownStatus_ = reading.status;
        }
        Report r;
        r.text("time", "time", stamp(takenAt));
        r.number("voltage", "voltage", reading.voltage, 3, "V");
        r.number("current", "current", reading.current, 3, "A");
        r.text("mode", "mode", modeOf(reading.status));
        publish("readings", r.json(), 0, false, &readings_);
        // after the reading has gone out, so that it is not held up
        if (readingsSinceReadBack_++ % kReadBackEvery == 0) {
            std::lock_guard lock(supplyMutex_);
            try {
                if (supply_) {
                    readBack();
                }
            } catch (const SupplyError &) {
                // shown as unknown; the next reading reports what failed
                std::lock_guard shown(mutex_);
                setpoints_.reset();
            }
        }
        publishState();
        return Next::go;
    }

    // The setpoints as the supply holds them: asked from it (VSET?, ISET?,
    // OVSET?), never taken from what this session last sent. Caller holds
    // supplyMutex_, with the supply open.
    void readBack() {
        Setpoints s;
        s.voltage = supply_->setpoint(Setpoint::Voltage);
        s.current = supply_->setpoint(Setpoint::Current);
        s.ovp = supply_->setpoint(Setpoint::Ovp);
        std::lock_guard lock(mutex_);
        setpoints_ = s;
    }

    // Republished when anything in it changed; the broker keeps the last one.
    void publishState() {
        Report r;
        std::lock_guard lock(mutex_);
        r.text("model", "model", model_);
        r.text("resource", "resource", resource_);
        r.number("rated_voltage", "rated voltage", ratings_.voltage, -1, "V");
        r.number("rated_current", "rated current", ratings_.current, -1, "A");
        r.number("ovp_max", "OVP maximum", ratings_.ovp, -1, "V");
        const bool linkUp = linkUp_;
        if (linkUp && setpoints_) {
            r.number("voltage", "voltage", setpoints_->voltage, -1, "V");
            r.number("current_limit", "current limit", setpoints_->current, -1, "A");
            r.number("ovp_limit", "OVP limit", setpoints_->ovp, -1, "V");
        }
        if (linkUp && shownStatus_) {
            r.text("mode", "mode", modeOf(*shownStatus_));
            r.flag("output", "output", std::string(modeOf(*shownStatus_)) != "OFF", "on", "off");
            r.flag("remote", "remote", (*shownStatus_ & PELKOR_VAL_STATUS_REM) != 0, "on", "off");
            r.flag("ovp_tripped", "OVP tripped", (*shownStatus_ & PELKOR_VAL_STATUS_OV) != 0, "yes", "no");
        }
        r.text("link", "link", linkUp ? "up" : "down");
        r.flag("control", "control", control_ == Control::allowed, "allowed", "refused");
        std::string json = r.json();
        if (json == state_) {
            return;
        }
        state_ = std::move(json);
        if (connected_) {
            send("state", state_, 1, true);
        }
    }

    // The UTC time of a moment, from the bridge's one monotonic clock: never
    // before a time given out earlier, whatever the wall clock does.
    std::string stamp(Steady::time_point when) {
        std::lock_guard lock(clockMutex_);
        return clock_.stamp(when).utc;
    }
    std::string stampNow() { return stamp(Steady::now()); }

    // code: the event's number; 0 takes it from the text (eventCode).
    void event(const std::string &text, const std::string &extra = {}, int code = 0) {
        publish("events", withMembers(eventJson(stampNow(), code != 0 ? code : eventCode(text), text), extra), 1, false,
                &events_);
    }

    // ---- the broker's side ----

    // Sends now when connected, otherwise keeps the message for the next
    // connection (queue, when given).
    void publish(const char *topic, const std::string &payload, int qos, bool retain, BoundedQueue *queue) {
        std::lock_guard lock(mutex_);
        if (connected_ && send(topic, payload, qos, retain)) {
            return;
        }
        if (queue != nullptr) {
            queue->push(payload);
        }
    }

    // Caller holds mutex_.
    bool send(const std::string &topic, const std::string &payload, int qos, bool retain,
              const mosquitto_property *properties = nullptr, bool underPrefix = true) {
        int mid = 0;
        const std::string full = underPrefix ? prefix_ + topic : topic;
        const bool queued = mosquitto_publish_v5(mosq_.get(), &mid, full.c_str(), static_cast<int>(payload.size()),
                                                 payload.data(), qos, retain, properties) == MOSQ_ERR_SUCCESS;
        if (queued && qos > 0) {
            unconfirmed_[mid] = full; // until the broker's answer says whether it took it
        }
        return queued;
    }

    // The broker's answer to a QoS 1 message: one it refused (its ACL, a
    // quota) is said once per topic, so nobody takes it for published.
    static void onPublish(mosquitto * /*client*/, void *self, int mid, int reason,
                          const mosquitto_property * /*properties*/) {
        static_cast<Bridge *>(self)->published(mid, reason);
    }
    void published(int mid, int reason) {
        std::string topic;
        {
            std::lock_guard lock(mutex_);
            const auto it = unconfirmed_.find(mid);
            if (it == unconfirmed_.end()) {
                return;
            }
            topic = std::move(it->second);
            unconfirmed_.erase(it);
            if (reason < 0x80 || !refusedTopics_.insert(topic).second) {
                return;
            }
        }
        const bool discovery = !settings_.haPrefix.empty() && topic.rfind(settings_.haPrefix + "/", 0) == 0;
        const std::string text = "the broker refused a message on " + topic + ": " + mosquitto_reason_string(reason) +
                                 (discovery ? " (let the bridge's account write " + settings_.haPrefix +
                                                  "/+/+/+/config, see examples/mosquitto/pelkor-lab.acl)"
                                            : "");
        std::fprintf(stderr, "pelkor: %s\n", text.c_str());
        if (topic != prefix_ + "events") {
            event(text);
        }
    }

    static void onConnect(mosquitto * /*client*/, void *self, int rc) { static_cast<Bridge *>(self)->connected(rc); }
    static void onDisconnect(mosquitto * /*client*/, void *self, int rc) {
        static_cast<Bridge *>(self)->disconnected(rc);
    }
    static void onSubscribe(mosquitto * /*client*/, void *self, int mid, int count, const int *granted) {
        static_cast<Bridge *>(self)->subscribed(mid, count > 0 ? granted[0] : 0x80);
    }
    static void onMessage(mosquitto * /*client*/, void *self, const mosquitto_message *m,
                          const mosquitto_property *properties) {
        auto *bridge = static_cast<Bridge *>(self);
        if (m->topic == bridge->prefix_ + "status") {
            bridge->statusSeen(m, properties);
        } else {
            bridge->request(m, properties);
        }
    }

    void connected(int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "pelkor: the broker refused the connection: %s\n", mosquitto_connack_string(rc));
            return;
        }
        if (settings_.allowControl) {
            // Control waits until the check that a client without credentials
            // cannot publish here has passed on this very connection. Retain
            // as published: a request its sender left retained shows as such
            // even when it arrives live.
            {
                std::lock_guard lock(mutex_);
                control_ = Control::checking;
            }
            mosquitto_subscribe_v5(mosq_.get(), &controlSubscription_, (prefix_ + "set/#").c_str(), 1,
                                   MQTT_SUB_OPT_RETAIN_AS_PUBLISHED, nullptr);
        }
        // Before "online" goes out: the status the broker holds arrives first,
        // so a bridge that took the name meanwhile is seen (statusSeen).
        mosquitto_subscribe(mosq_.get(), nullptr, (prefix_ + "status").c_str(), 1);
        std::lock_guard lock(mutex_);
        connected_ = true;
        sendOnline();
        sendDiscovery();
        if (!state_.empty()) {
            send("state", state_, 1, true);
        }
        if (lostAt_) {
            const double gap = std::chrono::duration<double>(Steady::now() - *lostAt_).count();
            const std::string text = "broker connection regained";
            Report r;
            r.number("gap_s", "gap", gap, 3, "s");
            r.integer("readings_queued", "readings queued", static_cast<long long>(readings_.size()));
            r.integer("readings_dropped", "readings dropped", static_cast<long long>(readings_.dropped()));
            const std::string members = r.json();
            send("events",
                 withMembers(eventJson(stampNow(), eventCode(text), text), members.substr(1, members.size() - 2)), 1,
                 false);
            std::fprintf(stderr, "pelkor: broker connection regained after %s s\n", formatNumber(gap, 1).c_str());
            lostAt_.reset();
        }
        for (const auto &m : events_.take()) {
            send("events", m, 1, false);
        }
        for (const auto &m : readings_.take()) {
            send("readings", m, 0, false);
        }
    }

    // Home Assistant's configs, retained; again after each connection (a
    // restarted broker may have lost them) and when another model answers.
    // Caller holds mutex_.
    void sendDiscovery() {
        if (settings_.haPrefix.empty()) {
            return;
        }
        for (const auto &m : discoveryMessages(settings_.haPrefix, name_, model_, version_, settings_.allowControl)) {
            send(m.topic, m.payload, 1, true, nullptr, false);
        }
    }

    // "online", marked with this run's instance and start, so that two
    // bridges that took one name at the same moment can tell who was first.
    // Caller holds mutex_.
    void sendOnline() {
        mosquitto_property *p = nullptr;
        mosquitto_property_add_string_pair(&p, MQTT_PROP_USER_PROPERTY, "instance", instance_.c_str());
        mosquitto_property_add_string_pair(&p, MQTT_PROP_USER_PROPERTY, "since", since_.c_str());
        const Properties online(p);
        send("status", "online", 1, true, online.get());
    }

    // Another bridge's "online" under this name, kept by the broker or live:
    // the one that started later gives the name up (a bridge of another
    // version, without the marks, is left to the check at start). One that
    // died without its will reaching the broker yet counts as running.
    void statusSeen(const mosquitto_message *m, const mosquitto_property *properties) {
        if (payloadOf(m) != "online") {
            // not this connection's last will, nor its "offline" at the end
            // (connected_ is false by then): the name is still ours
            std::lock_guard lock(mutex_);
            if (connected_ && !yielded_) {
                sendOnline();
            }
            return;
        }
        std::string instance, since, ignored;
        bool first = true;
        for (const mosquitto_property *p = properties; p != nullptr; first = false) {
            char *key = nullptr;
            char *value = nullptr;
            p = mosquitto_property_read_string_pair(p, MQTT_PROP_USER_PROPERTY, &key, &value, !first);
            if (p != nullptr) {
                (std::strcmp(key, "instance") == 0 ? instance
                 : std::strcmp(key, "since") == 0  ? since
                                                   : ignored) = value;
            }
            std::free(key);
            std::free(value);
        }
        if (instance.empty() || instance == instance_) {
            return;
        }
        const bool otherFirst = std::make_pair(since, instance) < std::make_pair(since_, instance_);
        std::lock_guard lock(mutex_);
        if (!otherFirst) {
            sendOnline(); // the other one sees it and gives way
            return;
        }
        giveNameUp("another bridge took the name " + prefix_ + " at the same time and was first");
    }

    // Leaves at once and quietly: the other bridge's "online" stays, no
    // "offline" from here, no reconnect. Caller holds mutex_.
    void giveNameUp(const std::string &why) {
        if (!fatal_) {
            fatal_ = why + "; stopping so that it keeps working. Give this one another --name";
        }
        yielded_ = true;
        connected_ = false;
        mosquitto_disconnect(mosq_.get());
    }

    void subscribed(int mid, int granted) {
        if (mid != controlSubscription_) {
            return;
        }
        if (granted >= 0x80) {
            controlDecided(0, false, "the broker refused this bridge's subscription to " + prefix_ + "set/#");
            return;
        }
        // On a thread of its own: the probe's messages must reach this
        // network thread while the probe waits for them.
        unsigned generation = 0;
        {
            std::lock_guard lock(mutex_);
            generation = ++probeGeneration_;
        }
        probes_.emplace_back([this, generation]() { probeControl(generation); });
    }

    // Publishes a fresh nonce to every control topic as a client without
    // credentials; control is taken only when none of them arrives.
    void probeControl(unsigned generation) {
        const std::string nonce = std::string(kProbePrefix) + randomHex();
        {
            std::lock_guard lock(mutex_);
            probeNonce_ = nonce;
            probeArrived_ = false;
        }
        std::string why;
        const std::optional<bool> published = publishAnonymously(nonce, why);
        if (published && *published) {
            std::this_thread::sleep_for(kProbeMargin);
        }
        bool arrived = false;
        {
            std::lock_guard lock(mutex_);
            arrived = probeArrived_;
        }
        if (arrived) {
            controlDecided(generation, false,
                           "a client without credentials can publish to " + prefix_ +
                               "set/...; the broker must refuse that (allow_anonymous false, or an acl_file "
                               "that gives anonymous clients no write access there)");
        } else if (!published) {
            controlDecided(generation, false,
                           "cannot check whether a client without credentials can publish to " + prefix_ +
                               "set/...: " + why);
        } else {
            controlDecided(generation, true, "");
        }
    }

    // True when the broker took the probe's publishes, false when it refused
    // the connection of a client without credentials, nothing when it could
    // not be asked.
    std::optional<bool> publishAnonymously(const std::string &nonce, std::string &why) {
        struct Probe {
            int connack = -1;
            bool closed = false;
            int acked = 0;
        } probe;
        Client c = newClient("pelkor-" + name_ + "-probe-" + nonce.substr(nonce.size() - 8), &probe, settings_, nullptr,
                             false);
        mosquitto_connect_callback_set(
            c.get(), [](mosquitto *, void *self, int rc) { static_cast<Probe *>(self)->connack = rc; });
        mosquitto_disconnect_callback_set(
            c.get(), [](mosquitto *, void *self, int) { static_cast<Probe *>(self)->closed = true; });
        mosquitto_publish_callback_set(c.get(),
                                       [](mosquitto *, void *self, int) { ++static_cast<Probe *>(self)->acked; });
        const int rc =
            mosquitto_connect(c.get(), settings_.broker.host.c_str(), settings_.broker.port, settings_.keepalive);
        if (rc == MOSQ_ERR_TLS) {
            return false; // a broker that wants a client certificate ends the handshake
        }
        if (rc != MOSQ_ERR_SUCCESS) {
            why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
            return std::nullopt;
        }
        loopUntil(
            c.get(), [&]() { return probe.connack >= 0 || probe.closed; }, kCheckPatience);
        if (probe.connack > 0 || (probe.closed && probe.connack < 0)) {
            return false;
        }
        if (probe.connack < 0) {
            why = "the broker did not answer";
            return std::nullopt;
        }
        int sent = 0;
        for (const char *what : kControlTopics) {
            if (mosquitto_publish(c.get(), nullptr, (prefix_ + "set/" + what).c_str(), static_cast<int>(nonce.size()),
                                  nonce.data(), 1, false) == MOSQ_ERR_SUCCESS) {
                ++sent;
            }
        }
        const bool acked = loopUntil(
            c.get(), [&]() { return probe.acked >= sent || probe.closed; }, kCheckPatience);
        mosquitto_disconnect(c.get());
        if (!acked) {
            why = "the broker did not confirm the probe";
            return std::nullopt;
        }
        return true;
    }

    // generation 0: whatever probe runs; otherwise only that probe's verdict
    // counts (a reconnect started a newer one).
    void controlDecided(unsigned generation, bool allowed, const std::string &why) {
        bool first = false;
        {
            std::lock_guard lock(mutex_);
            if (generation != 0 && generation != probeGeneration_) {
                return;
            }
            control_ = allowed ? Control::allowed : Control::refused;
            first = !controlChecked_;
            controlChecked_ = true;
            if (!allowed && first) {
                fatal_ = "control refused: " + why;
            }
        }
        if (!allowed) {
            std::fprintf(stderr, "pelkor: control refused: %s\n", why.c_str());
            event("control refused: " + why);
        } else if (first) {
            event("control allowed: a client without credentials cannot publish to " + prefix_ + "set/...");
        }
        publishState();
    }

    void disconnected(int rc) {
        std::lock_guard lock(mutex_);
        connected_ = false;
        unconfirmed_.clear(); // a new session sends anew, with new ids
        if (settings_.allowControl) {
            control_ = Control::checking;
        }
        if (rc != 0 && !lostAt_) {
            lostAt_ = Steady::now();
            std::fprintf(stderr, "pelkor: broker connection lost (%s, %d); reconnecting\n", mosquitto_strerror(rc), rc);
        }
    }

    struct Request {
        unsigned long long id = 0;
        std::string topic, what, value;
        std::string responseTopic, correlation;
    };

    // extra: more JSON members, e.g. the supply's own error code.
    void reply(const Request &q, ViStatus status, const std::string &text, const std::string &extra = {}) {
        Report r;
        r.text("time", "time", stampNow());
        r.integer("id", "id", static_cast<long long>(q.id));
        r.text("topic", "topic", q.topic);
        r.text("request", "request", q.what);
        r.text("value", "value", shownPayload(q.value));
        r.integer("status", "status", status);
        r.text(status < VI_SUCCESS ? "error" : "result", "result", text);
        const std::string json = withMembers(r.json(), extra);
        publish("reply", json, 1, false, &events_);
        if (q.responseTopic.empty()) {
            return;
        }
        mosquitto_property *p = nullptr;
        if (!q.correlation.empty()) {
            mosquitto_property_add_binary(&p, MQTT_PROP_CORRELATION_DATA, q.correlation.data(),
                                          static_cast<std::uint16_t>(q.correlation.size()));
        }
        const Properties properties(p);
        std::lock_guard lock(mutex_);
        if (connected_) {
            send(q.responseTopic, json, 1, false, properties.get(), false);
        }
    }

    void refuse(const Request &q, const std::string &why) {
        reply(q, PELKOR_ERROR_INVALID_VALUE, why + "; nothing was changed");
    }

    // On the network thread, one at a time with the readings.
    void request(const mosquitto_message *m, const mosquitto_property *properties) {
        Request q;
        q.topic = m->topic;
        q.what = q.topic.substr(std::min(q.topic.size(), prefix_.size() + 4));
        q.value = payloadOf(m);
        if (m->retain && q.value.empty()) {
            return; // someone cleared a retained request: nothing to obey or answer
        }
        if (q.value.rfind(kProbePrefix, 0) == 0) {
            // the control check's own probe, or one made to look like it: never obeyed
            std::lock_guard lock(mutex_);
            if (q.value == probeNonce_) {
                probeArrived_ = true;
            }
            return;
        }
        char *responseTopic = nullptr;
        if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &responseTopic, false) != nullptr) {
            q.responseTopic = responseTopic;
            std::free(responseTopic);
        }
        void *correlation = nullptr;
        std::uint16_t length = 0;
        if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false) !=
            nullptr) {
            q.correlation.assign(static_cast<const char *>(correlation), length);
            std::free(correlation);
        }
        Control control = Control::off;
        {
            std::lock_guard lock(mutex_);
            q.id = ++requests_;
            control = control_;
        }
        if (!q.responseTopic.empty() && q.responseTopic.rfind("pelkor/", 0) == 0) {
            // a reply sent there could itself look like a request or a state
            const std::string asked = q.responseTopic;
            q.responseTopic.clear();
            refuse(q, "a response topic under pelkor/ is never answered there ('" + shownPayload(asked) +
                          "'); name one elsewhere, e.g. pelkor-replies/USER/...");
            return;
        }
        if (m->retain) {
            refuse(q, "a retained request is never obeyed (a retained message would act again at every reconnect); "
                      "clear it with: mosquitto_pub -r -n -t " +
                          q.topic);
            event("refused a retained request on " + q.topic, "\"id\":" + std::to_string(q.id));
            return;
        }
        if (control != Control::allowed) {
            refuse(q, control == Control::checking
                          ? "control is not taken yet: the bridge is checking that the broker refuses requests "
                            "from clients without credentials; try again in a moment"
                          : "control is refused: the bridge could not make sure that clients without credentials "
                            "cannot publish requests (see its \"control refused\" event)");
            return;
        }
        if (q.value.size() > kLongestValue) {
            refuse(q, "a value of " + std::to_string(q.value.size()) + " bytes is too long for a request");
            return;
        }
        obey(q);
    }

    void obey(const Request &q) {
        std::lock_guard lock(supplyMutex_);
        if (!supply_) {
            reply(q, linkError_, "the supply is out of reach (link lost); nothing was changed");
            return;
        }
        const ViSession vi = supply_->vi();
        // What this session sent last says nothing about the supply now
        // (its front panel, another client): every request goes out.
        ViStatus status = Pelkor_InvalidateAllAttributes(vi);
        if (const auto which = setpointNamed(q.what)) {
            double number = 0;
            try {
                number = parseNumber(q.value, q.what.c_str());
            } catch (const UsageError &) {
                refuse(q, q.what + " takes a number, not '" + shownPayload(q.value) + "'");
                return;
            }
            if (const auto why = refuseSetpoint(q.what, number, ratings_)) {
                refuse(q, *why);
                return;
            }
            if (status >= VI_SUCCESS) {
                status = setSetpoint(vi, *which, number);
            }
        } else if (q.what == "output") {
            bool on = false;
            if (!parseOnOff(q.value, on)) {
                refuse(q, "output takes on or off, not '" + shownPayload(q.value) + "'");
                return;
            }
            if (status >= VI_SUCCESS) {
                status = Pelkor_ConfigureOutputEnabled(vi, kChannel, on ? VI_TRUE : VI_FALSE);
            }
        } else if (q.what == "clear-ovp") {
            if (status >= VI_SUCCESS) {
                status = Pelkor_ResetOutputProtection(vi, kChannel);
            }
        } else if (q.what == "stop-sequence") {
            refuse(q, "no sequence runs in this bridge");
            return;
        } else {
            refuse(q, "unknown request '" + shownPayload(q.what) + "'" +
                          " (voltage, current, ovp, output, clear-ovp, stop-sequence)");
            return;
        }
        // Taken only when the supply says so: a soft limit, OVP below the
        // output or a word this model does not know is its refusal.
        std::optional<SupplyError> failed;
        try {
            supply_->check(status, "");
            supply_->confirm("");
        } catch (const SupplyError &e) {
            failed = e;
        }
        // state shows what the supply holds now, taken or not
        try {
            readBack();
            const std::uint16_t now = supply_->statusRegister();
            std::lock_guard shown(mutex_);
            shownStatus_ = now;
        } catch (const SupplyError &e) {
            if (!failed) {
                failed = e;
            }
        }
        if (failed) {
            std::string text = oneLine(failed->text);
            std::string refusal;
            if (failed->supplyCode != 0) {
                text = "the supply refused it: error " + std::to_string(failed->supplyCode) + ", " +
                       failed->supplyText + "; it keeps what it had";
                refusal = "\"supply_error_code\":" + std::to_string(failed->supplyCode) +
                          ",\"supply_error\":" + jsonString(failed->supplyText);
            }
            reply(q, failed->status, text, refusal);
            event("error: " + q.what + " '" + shownPayload(q.value) + "': " + text,
                  "\"id\":" + std::to_string(q.id) + (refusal.empty() ? "" : "," + refusal), kEventRequestFailed);
        } else {
            reply(q, status, "done");
        }
        publishState();
    }

    void stop() {
        if (!started_) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            int mid = 0;
            const std::string offline = "offline";
            if (connected_ && !yielded_ &&
                mosquitto_publish(mosq_.get(), &mid, (prefix_ + "status").c_str(), static_cast<int>(offline.size()),
                                  offline.data(), 1, true) == MOSQ_ERR_SUCCESS) {
                connected_ = false;
            }
        }
        // Let the network thread hand "offline" over before saying goodbye;
        // a broker that never confirms still gets the last will.
        for (int i = 0; i < 50 && mosquitto_want_write(mosq_.get()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        mosquitto_disconnect(mosq_.get());
        mosquitto_loop_stop(mosq_.get(), false);
        joinProbes();
    }

    void joinProbes() {
        for (auto &t : probes_) {
            if (t.joinable()) {
                t.join();
            }
        }
        probes_.clear();
    }

    struct Setpoints {
        double voltage = 0, current = 0, ovp = 0;
    };

    static constexpr const char *kProbePrefix = "pelkor-probe-";
    static constexpr const char *kControlTopics[] = {"voltage", "current",   "ovp",
                                                     "output",  "clear-ovp", "stop-sequence"};
    // A number or on/off is a few bytes; more is no request of ours. What
    // is taken is quoted whole in its reply.
    static constexpr std::size_t kLongestValue = kShownBytes;

    const MqttSettings &settings_;
    const std::optional<Credentials> &credentials_;
    const Target &target_;
    std::optional<Supply> &supply_; // closed while the link is down
    std::mutex supplyMutex_;        // the supply, for the readings and the requests
    ViStatus linkError_ = VI_SUCCESS;
    std::string resource_;
    const volatile std::sig_atomic_t *stop_ = installStopSignals();
    std::string name_;
    std::string version_; // the program's, for Home Assistant's device
    std::string prefix_;
    std::string instance_; // this run's own mark on its status
    std::string since_;    // and when it started: milliseconds since 1970, 16 digits
    std::string model_;    // model_, ratings_ and resource_: changed under mutex_ when a different supply answers
    Ratings ratings_;
    Identity identity_;        // who answered last; the main thread's
    std::string lastAnswered_; // what answered the last refused reopen, told once
    std::mutex clockMutex_;
    SampleClock clock_; // from the bridge's start
    Client mosq_;

    // the main thread's
    bool started_ = false;
    bool nameChecked_ = false;
    Steady::time_point nextAttempt_{};
    std::chrono::seconds retryDelay_{1};
    std::optional<std::uint16_t> lastStatus_;
    unsigned readingsSinceReadBack_ = 0;
    std::atomic<bool> linkUp_{true};

    // the network thread's
    int controlSubscription_ = -1;
    std::vector<std::thread> probes_; // joined at the end: one per connection, few

    // shared with the network thread
    std::mutex mutex_;
    bool connected_ = false;
    std::optional<Steady::time_point> lostAt_;
    std::string state_;
    std::optional<Setpoints> setpoints_;
    std::optional<std::uint16_t> shownStatus_;
    Control control_ = Control::off;
    bool controlChecked_ = false;
    std::string probeNonce_;
    bool probeArrived_ = false;
    unsigned probeGeneration_ = 0;
    unsigned long long requests_ = 0;
    std::optional<std::string> fatal_;
    bool yielded_ = false;                   // another bridge has the name
    std::map<int, std::string> unconfirmed_; // QoS 1 messages sent, by message id: their topics
    std::set<std::string> refusedTopics_;    // told once each
    BoundedQueue readings_;
    BoundedQueue events_;
};

} // namespace

std::vector<DiscoveryMessage> discoveryMessages(const std::string &haPrefix, const std::string &name,
                                                const std::string &model, const std::string &version, bool control) {
    const std::string topics = "pelkor/" + name + "/";
    const std::string node = "pelkor-" + name;
    // Shown only while the bridge is online and reaches the supply: a stale
    // reading never passes for the supply's present one.
    const std::string common = "\"availability\":[{\"topic\":" + jsonString(topics + "status") +
                               "},{\"topic\":" + jsonString(topics + "state") +
                               ",\"value_template\":\"{{ 'online' if value_json.link == 'up' else 'offline' }}\"}],"
                               "\"availability_mode\":\"all\",\"device\":{\"identifiers\":[" +
                               jsonString(node) + "],\"name\":" + jsonString(name) + ",\"model\":" + jsonString(model) +
                               ",\"sw_version\":" + jsonString(version) +
                               "},\"origin\":{\"name\":\"pelkor\",\"sw_version\":" + jsonString(version) + "}";
    // the state's flags as ON / OFF, and None (unknown) while the supply's status is not known
    auto onOff = [](const char *field) {
        return std::string("\"value_template\":\"{{ ('ON' if value_json.") + field + " else 'OFF') if value_json." +
               field + " is defined else 'None' }}\",\"payload_on\":\"ON\",\"payload_off\":\"OFF\"";
    };
    struct Entity {
        const char *component, *object, *title;
        std::string members;
    };
    const std::string readings = "\"state_topic\":" + jsonString(topics + "readings");
    const std::string state = "\"state_topic\":" + jsonString(topics + "state");
    const std::string output = state + "," + onOff("output");
    const std::vector<Entity> entities = {
        {"sensor", "voltage", "Voltage",
         readings + ",\"value_template\":\"{{ value_json.voltage }}\",\"device_class\":\"voltage\","
                    "\"unit_of_measurement\":\"V\",\"state_class\":\"measurement\",\"suggested_display_precision\":3"},
        {"sensor", "current", "Current",
         readings + ",\"value_template\":\"{{ value_json.current }}\",\"device_class\":\"current\","
                    "\"unit_of_measurement\":\"A\",\"state_class\":\"measurement\",\"suggested_display_precision\":3"},
        {"sensor", "mode", "Mode",
         readings + ",\"value_template\":\"{{ value_json.mode }}\",\"device_class\":\"enum\","
                    "\"options\":[\"CV\",\"CC\",\"OVP\",\"FOLD\",\"OFF\"]"},
        // Control goes through the bridge's own request topic, so it obeys
        // what every request obeys; a command is sent not retained.
        {control ? "switch" : "binary_sensor", "output", "Output",
         control ? output + ",\"command_topic\":" + jsonString(topics + "set/output") +
                       ",\"state_on\":\"ON\",\"state_off\":\"OFF\",\"retain\":false,\"qos\":1,"
                       "\"optimistic\":false,\"device_class\":\"switch\""
                 : output + ",\"device_class\":\"power\""},
        {"binary_sensor", "ovp", "OVP tripped", state + "," + onOff("ovp_tripped") + ",\"device_class\":\"problem\""},
    };
    std::vector<DiscoveryMessage> out;
    out.reserve(entities.size() + 1);
    auto topic = [&](const char *component, const char *object) {
        return haPrefix + "/" + component + "/" + node + "/" + object + "/config";
    };
    for (const auto &e : entities) {
        std::string config = "{\"name\":" + jsonString(e.title);
        config += ",\"unique_id\":" + jsonString(node + "-" + e.object);
        config += ',';
        config += e.members;
        config += ',';
        config += common;
        config += '}';
        out.push_back({topic(e.component, e.object), std::move(config)});
    }
    // the output's other form, left by an earlier run with or without control
    out.push_back({topic(control ? "binary_sensor" : "switch", "output"), ""});
    return out;
}

int eventCode(std::string_view text) {
    struct Kind {
        const char *begins;
        int code;
    };
    // The first that matches counts: "status OT cleared" is no "status OT set".
    static constexpr Kind kKinds[] = {
        {"output on in ", 100},
        {"output off", 101},
        {"mode ", 102},
        {"OVP trip", 103},
        {"OVP cleared", 104},
        {"foldback shutdown", 105},
        {"foldback cleared", 106},
        {"remote", 107},
        {"local", 108},
        {"supply error ", 120},
        {"link lost", 200},
        {"link restored", 201},
        {"different supply", 202},
        {"reconnect refused", 203},
        {"error: ", 204},
        {"missed ", 205},
        {"broker connection regained", 300},
        {"control allowed", 301},
        {"control refused", 302},
        {"refused a retained request", 303},
        {"the broker refused a message", 305},
    };
    if (text.rfind("status ", 0) == 0) {
        const std::string_view cleared = " cleared";
        return text.size() > cleared.size() && text.substr(text.size() - cleared.size()) == cleared ? 110 : 109;
    }
    for (const auto &kind : kKinds) {
        if (text.rfind(kind.begins, 0) == 0) {
            return kind.code;
        }
    }
    return kEventOther;
}

std::string eventJson(const std::string &time, int code, std::string_view text) {
    Report r;
    r.text("time", "time", time);
    r.integer("code", "code", code);
    r.text("event", "event", text);
    return r.json();
}

BrokerAddress parseBroker(const std::string &url) {
    struct Scheme {
        const char *prefix;
        bool tls;
        int port;
    };
    // tcp:// is what Paho and Telegraf write for a plain connection
    static constexpr Scheme kSchemes[] = {{"mqtt://", false, 1883}, {"tcp://", false, 1883}, {"mqtts://", true, 8883}};
    constexpr const char *kForms = "mqtt://HOST[:PORT], tcp://HOST[:PORT] or mqtts://HOST[:PORT] (an IPv6 address "
                                   "in brackets: mqtt://[::1]:1883)";
    BrokerAddress a;
    std::string rest;
    bool known = false;
    for (const auto &scheme : kSchemes) {
        if (url.rfind(scheme.prefix, 0) == 0) {
            rest = url.substr(std::strlen(scheme.prefix));
            a.tls = scheme.tls;
            a.port = scheme.port;
            known = true;
            break;
        }
    }
    if (!known) {
        throw UsageError(std::string("--broker takes ") + kForms + ", not '" + url + "'");
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    if (rest.find_first_of("/@ ") != std::string::npos) {
        throw UsageError("--broker: '" + url + "' is no broker address (" + kForms +
                         "; user names and passwords go in --password-file)");
    }
    std::string port;
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string::npos) {
            throw UsageError("--broker: '" + url + "' opens an IPv6 address with '[' but never closes it with ']'");
        }
        a.host = rest.substr(1, close - 1);
        const std::string address = a.host.substr(0, a.host.find('%')); // after '%': the zone, an interface name
        if (address.find(':') == std::string::npos ||
            address.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) {
            throw UsageError("--broker: '" + a.host + "' in brackets is no IPv6 address");
        }
        const std::string after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            throw UsageError("--broker: '" + after + "' after the IPv6 address; only :PORT may follow it");
        }
        if (!after.empty()) {
            port = after.substr(1);
            if (port.empty()) {
                throw UsageError("--broker: '" + url + "' ends in ':' without a port");
            }
        }
    } else {
        const auto colon = rest.find(':');
        if (colon != std::string::npos && rest.find(':', colon + 1) != std::string::npos) {
            throw UsageError("--broker: '" + rest +
                             "': an IPv6 address goes in brackets, with the port after them: mqtt://[::1]:1883");
        }
        a.host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (port.empty()) {
                throw UsageError("--broker: '" + url + "' ends in ':' without a port");
            }
        }
    }
    if (a.host.empty()) {
        throw UsageError("--broker: '" + url + "' names no host (" + kForms + ")");
    }
    if (!port.empty()) {
        if (port.find_first_not_of("0123456789") != std::string::npos) {
            throw UsageError("--broker: port '" + port + "' is not a number");
        }
        const double number = parseNumber(port, "--broker port");
        if (number < 1 || number > 65535) {
            throw UsageError("--broker: port " + port + " is not between 1 and 65535");
        }
        a.port = static_cast<int>(number);
    }
    return a;
}

std::string brokerText(const BrokerAddress &broker) {
    const bool v6 = broker.host.find(':') != std::string::npos;
    return std::string(broker.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + broker.host + "]" : broker.host) + ":" +
           std::to_string(broker.port);
}

std::optional<std::string> unusableName(std::string_view name) {
    if (name.empty()) {
        return "the name is empty; it is one level of the topics pelkor/NAME/...";
    }
    if (name.size() > kLongestName) {
        return "a name of " + std::to_string(name.size()) + " bytes is too long (at most " +
               std::to_string(kLongestName) + ")";
    }
    if (!validUtf8(name)) {
        return "not UTF-8 text, which every MQTT topic and client id must be";
    }
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return "holds a control character, which a topic must not";
        }
    }
    if (name.find_first_of("/+#") != std::string_view::npos) {
        return "holds '/', '+' or '#': the name is one topic level, and '+' and '#' are wildcards";
    }
    return std::nullopt;
}

MqttSettings parseMqttArgs(const std::vector<std::string> &args) {
    MqttSettings s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i];
        std::string value;
        const auto eq = arg.find('=');
        const bool inlineValue = arg.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inlineValue) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
        }
        auto next = [&]() -> std::string {
            if (inlineValue) {
                return value;
            }
            if (i + 1 >= args.size()) {
                throw UsageError(arg + " needs a value");
            }
            return args[++i];
        };
        if (arg == "--broker") {
            s.broker = parseBroker(next());
        } else if (arg == "--client-id") {
            s.clientId = next();
            if (s.clientId.empty() || s.clientId.size() > kLongestName || !validUtf8(s.clientId)) {
                throw UsageError("--client-id " + shownPayload(s.clientId) + ": not 1 to " +
                                 std::to_string(kLongestName) + " bytes of UTF-8 text");
            }
        } else if (arg == "--keepalive") {
            const double k = parseSeconds(next(), "--keepalive");
            if (k < 5 || k > 65535) {
                throw UsageError("--keepalive takes 5 to 65535 seconds");
            }
            s.keepalive = static_cast<int>(k);
        } else if (arg == "--name") {
            s.name = next();
            if (const auto why = unusableName(s.name)) {
                throw UsageError("--name '" + shownPayload(s.name) + "': " + *why);
            }
        } else if (arg == "--interval") {
            s.interval = parseSeconds(next(), "--interval");
            if (!(s.interval >= 0.01)) {
                throw UsageError("--interval must be at least 10 ms");
            }
        } else if (arg == "--queue") {
            const double n = parseNumber(next(), "--queue");
            if (n < 0 || n > 1e7 || n != static_cast<double>(static_cast<std::size_t>(n))) {
                throw UsageError("--queue takes a whole number of readings, 0 to 10000000");
            }
            s.queue = static_cast<std::size_t>(n);
        } else if (arg == "--ha-discovery") {
            s.haPrefix = inlineValue ? value : "homeassistant";
            if (s.haPrefix.empty() || s.haPrefix.front() == '/' || s.haPrefix.back() == '/' ||
                s.haPrefix.find_first_of("+#") != std::string::npos || s.haPrefix.find("//") != std::string::npos ||
                !validUtf8(s.haPrefix)) {
                throw UsageError("--ha-discovery=PREFIX takes topic levels without wildcards, e.g. homeassistant");
            }
        } else if (arg == "--allow-control" && !inlineValue) {
            s.allowControl = true;
        } else if (arg == "--password-file") {
            s.passwordFile = next();
        } else if (arg == "--password" || arg == "--pw") {
            throw UsageError("a password on the command line is visible to every user; put it in --password-file");
        } else if (arg == "--cafile") {
            s.cafile = next();
        } else if (arg == "--cert") {
            s.cert = next();
        } else if (arg == "--key") {
            s.key = next();
        } else {
            throw UsageError("mqtt: unknown argument '" + args[i] + "' (see pelkor mqtt --help)");
        }
    }
    if ((!s.cafile.empty() || !s.cert.empty() || !s.key.empty()) && !s.broker.tls) {
        throw UsageError("--cafile, --cert and --key need an mqtts:// broker");
    }
    if (s.cert.empty() != s.key.empty()) {
        throw UsageError("give --cert and --key together");
    }
    if (s.allowControl && s.passwordFile.empty() && s.cert.empty()) {
        throw UsageError("--allow-control needs authentication: --password-file FILE, or mqtts:// with "
                         "--cert and --key; control is never open to anyone on the broker");
    }
    return s;
}

std::string defaultBridgeName(const std::string &model, const Target &target) {
    std::string resource = target.simulate ? "sim" : target.resource;
    for (const char *suffix : {"::INSTR", "::SOCKET"}) {
        const std::string s = suffix;
        if (resource.size() > s.size() && resource.compare(resource.size() - s.size(), s.size(), s) == 0) {
            resource.resize(resource.size() - s.size());
        }
    }
    return lowerAlnum(model + "-" + resource);
}

void checkPrivate(const std::string &path, const char *option) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        throw UsageError(std::string(option) + " " + path + ": " + std::strerror(errno));
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        throw UsageError(std::string(option) + " " + path + " may be read by others; chmod 600 " + path + " first");
    }
}

Credentials readPasswordFile(const std::string &path) {
    // a FIFO in its place is refused at once instead of waited on
    const std::string text = readRegularFile(path, "--password-file");
    checkPrivate(path, "--password-file");
    std::string line = text.substr(0, text.find('\n'));
    if (line.empty()) {
        throw UsageError("--password-file " + path + " is empty");
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) {
        throw UsageError("--password-file " + path + ": the first line must be USER:PASSWORD");
    }
    return {line.substr(0, colon), line.substr(colon + 1)};
}

std::optional<std::string> refuseSetpoint(const std::string &what, double value, const Ratings &ratings) {
    const double most = what == "voltage" ? ratings.voltage : what == "current" ? ratings.current : ratings.ovp;
    const char *unit = what == "current" ? " A" : " V";
    if (value < 0 || value > most) {
        return what + " " + formatNumber(value, -1) + unit + " is outside 0 to " + formatNumber(most, -1) + unit +
               " of this model";
    }
    return std::nullopt;
}

std::string shownPayload(std::string_view payload) {
    std::string out;
    for (unsigned char c : payload.substr(0, kShownBytes)) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        }
    }
    if (payload.size() > kShownBytes) {
        out += "... (" + std::to_string(payload.size()) + " bytes)";
    }
    return out;
}

void BoundedQueue::push(std::string message) {
    if (capacity_ == 0) {
        ++dropped_;
        return;
    }
    if (items_.size() >= capacity_) {
        items_.pop_front();
        ++dropped_;
    }
    items_.push_back(std::move(message));
}

std::deque<std::string> BoundedQueue::take() {
    return std::exchange(items_, {});
}

void runMqtt(const Invocation &in) {
    if (in.json) {
        throw UsageError("mqtt publishes JSON on its own; --json is for the commands that print values");
    }
    const MqttSettings settings = parseMqttArgs(in.args);
    // a bad file is a usage error before anything opens
    std::optional<Credentials> credentials;
    if (!settings.passwordFile.empty()) {
        credentials = readPasswordFile(settings.passwordFile);
    }
    // The TLS library reads these itself and would wait on a FIFO: only
    // regular files are handed to it.
    for (const auto &[path, option] : {std::pair{&settings.cafile, "--cafile"}, std::pair{&settings.cert, "--cert"},
                                       std::pair{&settings.key, "--key"}}) {
        if (!path->empty()) {
            readRegularFile(*path, option, std::size_t{16} << 20); // a CA bundle may be large
        }
    }
    if (!settings.key.empty()) {
        checkPrivate(settings.key, "--key");
    }
    // a broker that goes away is a write error on its socket, not a kill
    std::signal(SIGPIPE, SIG_IGN);
    // The bridge reads the status register itself and reports what it finds
    // as events, so a flagged condition does not fail a reading.
    std::optional<Supply> supply;
    supply.emplace(in.target, "QueryInstrStatus=0");
    const std::string name = settings.name.empty() ? defaultBridgeName(supply->model(), in.target) : settings.name;
    MosquittoLibrary library;
    if (!settings.haPrefix.empty() && name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                             "0123456789_-") != std::string::npos) {
        throw UsageError("--ha-discovery: Home Assistant takes only letters, digits, '-' and '_' in the name; '" +
                         shownPayload(name) + "' has others (choose one with --name)");
    }
    Bridge bridge(settings, credentials, in.target, supply, name, in.log.programVersion);
    std::fprintf(stderr, "pelkor: publishing under pelkor/%s/ to %s\n", name.c_str(),
                 brokerText(settings.broker).c_str());
    bridge.run();
}

} // namespace pelkor::cli
