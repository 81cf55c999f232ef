#include "mqtt_bridge.h"

#include "logger.h"
#include "report.h"
#include "stop_signal.h"

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace pelkor::cli {

namespace {

// Events and replies are kept while the broker is away, too; they are few.
constexpr std::size_t kEventQueue = 1000;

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

std::string nowUtc() {
    return isoUtc(std::chrono::system_clock::now());
}

struct MosquittoLibrary {
    MosquittoLibrary() { mosquitto_lib_init(); }
    ~MosquittoLibrary() { mosquitto_lib_cleanup(); }
};

struct MosquittoDeleter {
    void operator()(mosquitto *m) const { mosquitto_destroy(m); }
};

class Bridge {
public:
    Bridge(const MqttSettings &settings, const std::optional<Credentials> &credentials, const Target &target,
           std::optional<Supply> &supply, const std::string &name)
        : settings_(settings), target_(target), supply_(supply), prefix_("pelkor/" + name + "/"),
          readings_(settings.queue), events_(kEventQueue) {
        model_ = supply->model();
        ratings_ = supply->ratings();
        resource_ = supply->resource();
        const std::string id = settings.clientId.empty() ? "pelkor-" + name : settings.clientId;
        mosq_.reset(mosquitto_new(id.c_str(), true, this));
        if (!mosq_) {
            throw std::runtime_error("cannot create the MQTT client: " + std::string(std::strerror(errno)));
        }
        mosquitto_int_option(mosq_.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(mosq_.get(), onConnect);
        mosquitto_disconnect_callback_set(mosq_.get(), onDisconnect);
        mosquitto_message_callback_set(mosq_.get(), onMessage);
        // 1 s, 2 s, 4 s ... up to 30 s between attempts
        mosquitto_reconnect_delay_set(mosq_.get(), 1, 30, true);
        const std::string offline = "offline";
        check(mosquitto_will_set(mosq_.get(), (prefix_ + "status").c_str(), static_cast<int>(offline.size()),
                                 offline.data(), 1, true),
              "setting the last will");
        if (credentials) {
            check(mosquitto_username_pw_set(mosq_.get(), credentials->user.c_str(), credentials->password.c_str()),
                  "setting the user name and password");
        }
        if (settings.broker.tls) {
            check(mosquitto_tls_set(mosq_.get(), settings.cafile.empty() ? nullptr : settings.cafile.c_str(),
                                    settings.cafile.empty() ? "/etc/ssl/certs" : nullptr,
                                    settings.cert.empty() ? nullptr : settings.cert.c_str(),
                                    settings.key.empty() ? nullptr : settings.key.c_str(), nullptr),
                  "setting up TLS");
        }
    }

    void run() {
        startClient();
        runSchedule(
            Steady::now(), settings_.interval, stop_,
            [&]() {
                startClient();
                return sample();
            },
            [&](unsigned long long missed) {
                event("missed " + std::to_string(missed) + " readings: a reading took longer than the interval");
            });
        stop();
    }

private:
    // Once the first connection is made, the client's network thread keeps
    // it up and reconnects; until then each reading tries again, with the
    // same growing delays.
    void startClient() {
        if (started_ || Steady::now() < nextAttempt_) {
            return;
        }
        const int rc = mosquitto_connect_async(mosq_.get(), settings_.broker.host.c_str(), settings_.broker.port,
                                               settings_.keepalive);
        if (rc != MOSQ_ERR_SUCCESS) {
            if (retryDelay_ == std::chrono::seconds(1)) {
                std::fprintf(stderr, "pelkor: cannot reach the broker at %s:%d yet (%s); retrying\n",
                             settings_.broker.host.c_str(), settings_.broker.port,
                             rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc));
                std::lock_guard lock(mutex_);
                lostAt_ = Steady::now();
            }
            nextAttempt_ = Steady::now() + retryDelay_;
            retryDelay_ = std::min(retryDelay_ * 2, std::chrono::seconds(30));
            return;
        }
        // The network thread must not take SIGINT / SIGTERM: the main
        // thread's wait for the next reading has to see them at once.
        sigset_t stopSignals;
        sigset_t previous;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &stopSignals, &previous);
        const int started = mosquitto_loop_start(mosq_.get());
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        check(started, "starting the MQTT client");
        started_ = true;
    }

    static void check(int rc, const char *step) {
        if (rc != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error(std::string(step) + " failed: " + mosquitto_strerror(rc));
        }
    }

    // ---- the supply's side, on the main thread ----

    Next sample() {
        const std::string when = nowUtc();
        Reading reading;
        std::vector<std::string> texts;
        std::optional<SupplyError> failed;
        {
            std::lock_guard lock(supplyMutex_);
            try {
                if (!supply_) {
                    // a supply switched off or a cable pulled for a while must not end the bridge
                    supply_.emplace(target_, "QueryInstrStatus=0");
                }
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
            if (linkUp_) {
                event((isLinkFailure(failed->status) ? "link lost: " : "error: ") + oneLine(failed->text));
            }
            linkUp_ = false;
            lastStatus_.reset();
            publishState();
            return Next::quiet;
        }
        if (!linkUp_) {
            linkUp_ = true;
            event("link restored");
        }
        for (const auto &text : texts) {
            event(text);
        }
        lastStatus_ = reading.status;
        Report r;
        r.text("time", "time", when);
        r.number("voltage", "voltage", reading.voltage, 3, "V");
        r.number("current", "current", reading.current, 3, "A");
        r.text("mode", "mode", modeOf(reading.status));
        publish("readings", r.json(), 0, false, &readings_);
        publishState();
        return Next::go;
    }

    // Caller holds supplyMutex_, with the supply open.
    double attribute(ViAttr id) const {
        ViReal64 value = 0;
        supply_->check(Pelkor_GetAttributeViReal64(supply_->vi(), kChannel, id, &value), "reading a setpoint");
        return value;
    }

    // Republished when anything in it changed; the broker keeps the last one.
    void publishState() {
        Report r;
        r.text("model", "model", model_);
        r.text("resource", "resource", resource_);
        r.number("rated_voltage", "rated voltage", ratings_.voltage, -1, "V");
        r.number("rated_current", "rated current", ratings_.current, -1, "A");
        r.number("ovp_max", "OVP maximum", ratings_.ovp, -1, "V");
        if (linkUp_ && lastStatus_) {
            try {
                std::lock_guard lock(supplyMutex_);
                if (!supply_) {
                    throw SupplyError(linkError_, "", "");
                }
                r.number("voltage", "voltage", attribute(PELKOR_ATTR_VOLTAGE_LEVEL), -1, "V");
                r.number("current_limit", "current limit", attribute(PELKOR_ATTR_CURRENT_LIMIT), -1, "A");
                r.number("ovp_limit", "OVP limit", attribute(PELKOR_ATTR_OVP_LIMIT), -1, "V");
            } catch (const SupplyError &) {
                // the next reading reports a link that failed
            }
            r.text("mode", "mode", modeOf(*lastStatus_));
            r.flag("output", "output", std::string(modeOf(*lastStatus_)) != "OFF", "on", "off");
            r.flag("remote", "remote", (*lastStatus_ & PELKOR_VAL_STATUS_REM) != 0, "on", "off");
            r.flag("ovp_tripped", "OVP tripped", (*lastStatus_ & PELKOR_VAL_STATUS_OV) != 0, "yes", "no");
        }
        r.text("link", "link", linkUp_ ? "up" : "down");
        r.flag("control", "control", settings_.allowControl, "allowed", "refused");
        std::string json = r.json();
        std::lock_guard lock(mutex_);
        if (json == state_) {
            return;
        }
        state_ = std::move(json);
        if (connected_) {
            send("state", state_, 1, true);
        }
    }

    void event(const std::string &text, const std::string &extra = {}) {
        Report r;
        r.text("time", "time", nowUtc());
        r.text("event", "event", text);
        std::string json = r.json();
        if (!extra.empty()) {
            json.insert(json.size() - 1, "," + extra);
        }
        publish("events", json, 1, false, &events_);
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
    bool send(const std::string &topic, const std::string &payload, int qos, bool retain) {
        return mosquitto_publish(mosq_.get(), nullptr, (prefix_ + topic).c_str(), static_cast<int>(payload.size()),
                                 payload.data(), qos, retain) == MOSQ_ERR_SUCCESS;
    }

    static void onConnect(mosquitto * /*client*/, void *self, int rc) { static_cast<Bridge *>(self)->connected(rc); }
    static void onDisconnect(mosquitto * /*client*/, void *self, int rc) {
        static_cast<Bridge *>(self)->disconnected(rc);
    }
    static void onMessage(mosquitto * /*client*/, void *self, const mosquitto_message *m) {
        static_cast<Bridge *>(self)->request(m);
    }

    void connected(int rc) {
        if (rc != 0) {
            std::fprintf(stderr, "pelkor: the broker refused the connection: %s\n", mosquitto_connack_string(rc));
            return;
        }
        if (settings_.allowControl) {
            mosquitto_subscribe(mosq_.get(), nullptr, (prefix_ + "set/#").c_str(), 1);
        }
        std::lock_guard lock(mutex_);
        connected_ = true;
        send("status", "online", 1, true);
        if (!state_.empty()) {
            send("state", state_, 1, true);
        }
        if (lostAt_) {
            const double gap = std::chrono::duration<double>(Steady::now() - *lostAt_).count();
            Report r;
            r.text("time", "time", nowUtc());
            r.text("event", "event", "broker connection regained");
            r.number("gap_s", "gap", gap, 3, "s");
            r.integer("readings_queued", "readings queued", static_cast<long long>(readings_.size()));
            r.integer("readings_dropped", "readings dropped", static_cast<long long>(readings_.dropped()));
            send("events", r.json(), 1, false);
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

    void disconnected(int rc) {
        std::lock_guard lock(mutex_);
        connected_ = false;
        if (rc != 0 && !lostAt_) {
            lostAt_ = Steady::now();
            std::fprintf(stderr, "pelkor: broker connection lost; reconnecting\n");
        }
    }

    void reply(const std::string &request, const std::string &value, ViStatus status, const std::string &text) {
        Report r;
        r.text("time", "time", nowUtc());
        r.text("request", "request", request);
        r.text("value", "value", value);
        r.integer("status", "status", status);
        r.text(status < VI_SUCCESS ? "error" : "result", "result", text);
        publish("reply", r.json(), 1, false, &events_);
    }

    // On the network thread, one at a time with the readings.
    void request(const mosquitto_message *m) {
        const std::string topic = m->topic;
        const std::string what = topic.substr(std::min(topic.size(), prefix_.size() + 4));
        const std::string value(static_cast<const char *>(m->payload), static_cast<std::size_t>(m->payloadlen));
        auto refuse = [&](const std::string &why) { reply(what, value, PELKOR_ERROR_INVALID_VALUE, why); };
        std::lock_guard lock(supplyMutex_);
        if (!supply_) {
            reply(what, value, linkError_, "the supply is out of reach (link lost); nothing was changed");
            return;
        }
        const ViSession vi = supply_->vi();
        ViStatus status = VI_SUCCESS;
        if (const auto which = setpointNamed(what)) {
            double number = 0;
            try {
                number = parseNumber(value, what.c_str());
            } catch (const UsageError &e) {
                refuse(std::string(e.what()) + "; nothing was changed");
                return;
            }
            if (const auto why = refuseSetpoint(what, number, ratings_)) {
                refuse(*why + "; nothing was changed");
                return;
            }
            status = setSetpoint(vi, *which, number);
        } else if (what == "output") {
            bool on = false;
            if (!parseOnOff(value, on)) {
                refuse("output takes on or off, not '" + value + "'; nothing was changed");
                return;
            }
            status = Pelkor_ConfigureOutputEnabled(vi, kChannel, on ? VI_TRUE : VI_FALSE);
        } else if (what == "clear-ovp") {
            status = Pelkor_ResetOutputProtection(vi, kChannel);
        } else if (what == "stop-sequence") {
            refuse("no sequence runs in this bridge; nothing was changed");
            return;
        } else {
            refuse("unknown request '" + what +
                   "' (voltage, current, ovp, output, clear-ovp, stop-sequence); nothing was changed");
            return;
        }
        if (status < VI_SUCCESS) {
            std::string text;
            try {
                supply_->check(status, "");
            } catch (const SupplyError &e) {
                text = oneLine(e.text);
            }
            reply(what, value, status, text);
            event("error: " + text);
            return;
        }
        reply(what, value, status, "done");
    }

    void stop() {
        if (!started_) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            int mid = 0;
            const std::string offline = "offline";
            if (connected_ &&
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
    }

    const MqttSettings &settings_;
    const Target &target_;
    std::optional<Supply> &supply_; // closed while the link is down
    std::mutex supplyMutex_;        // the supply, for the readings and the requests
    ViStatus linkError_ = VI_SUCCESS;
    std::string resource_;
    const volatile std::sig_atomic_t *stop_ = installStopSignals();
    std::string prefix_;
    std::string model_;
    Ratings ratings_;
    std::unique_ptr<mosquitto, MosquittoDeleter> mosq_;

    // the main thread's
    bool started_ = false;
    Steady::time_point nextAttempt_{};
    std::chrono::seconds retryDelay_{1};
    std::optional<std::uint16_t> lastStatus_;
    bool linkUp_ = true;

    // shared with the network thread
    std::mutex mutex_;
    bool connected_ = false;
    std::optional<Steady::time_point> lostAt_;
    std::string state_;
    BoundedQueue readings_;
    BoundedQueue events_;
};

} // namespace

BrokerAddress parseBroker(const std::string &url) {
    BrokerAddress a;
    std::string rest;
    if (url.rfind("mqtt://", 0) == 0) {
        rest = url.substr(7);
        a.port = 1883;
    } else if (url.rfind("mqtts://", 0) == 0) {
        rest = url.substr(8);
        a.tls = true;
        a.port = 8883;
    } else {
        throw UsageError("--broker takes mqtt://HOST[:PORT] or mqtts://HOST[:PORT], not '" + url + "'");
    }
    if (!rest.empty() && rest.back() == '/') {
        rest.pop_back();
    }
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']') == std::string::npos) {
        const double port = parseNumber(rest.substr(colon + 1), "--broker port");
        if (port < 1 || port > 65535 || port != static_cast<int>(port)) {
            throw UsageError("--broker: port " + rest.substr(colon + 1) + " is not between 1 and 65535");
        }
        a.port = static_cast<int>(port);
        rest.resize(colon);
    }
    if (rest.empty() || rest.find_first_of("/@ ") != std::string::npos) {
        throw UsageError("--broker: '" + url + "' names no host (user names and passwords go in --password-file)");
    }
    a.host = rest;
    return a;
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
        } else if (arg == "--keepalive") {
            const double k = parseSeconds(next(), "--keepalive");
            if (k < 5 || k > 65535) {
                throw UsageError("--keepalive takes 5 to 65535 seconds");
            }
            s.keepalive = static_cast<int>(k);
        } else if (arg == "--name") {
            s.name = next();
            if (s.name.empty() || s.name.find_first_of("/+#") != std::string::npos) {
                throw UsageError("--name must be one topic level: not empty, without '/', '+' or '#'");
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
    checkPrivate(path, "--password-file");
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) {
        throw UsageError("--password-file " + path + " cannot be read or is empty");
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
    Bridge bridge(settings, credentials, in.target, supply, name);
    std::fprintf(stderr, "pelkor: publishing under pelkor/%s/ to %s:%d\n", name.c_str(), settings.broker.host.c_str(),
                 settings.broker.port);
    bridge.run();
}

} // namespace pelkor::cli
