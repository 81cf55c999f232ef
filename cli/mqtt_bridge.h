// "pelkor mqtt": one supply on an MQTT broker. Under the prefix
// "pelkor/<name>/" it publishes
//   status    "online" / "offline", retained (the last will says "offline")
//   state     model, ratings, setpoints, output, remote, OVP trip, link: JSON, retained
//   readings  time, voltage, current, mode: JSON, on the log's schedule, not retained
//   events    time and text: JSON, QoS 1, not retained
//   reply     the answer to each control request: JSON with an id, the request's
//             topic, the driver's status and the supply's own error code when it
//             refused; also to an MQTT v5 response topic, with the correlation data
// and, with --allow-control, takes requests on set/voltage, set/current,
// set/ovp, set/output, set/clear-ovp and set/stop-sequence: each one is sent,
// confirmed with the supply and read back; retained ones are refused, and
// control is taken only while a client without credentials cannot publish
// there (tried at start and after every reconnect). A second bridge under a
// name that is online says so and stops.
#pragma once

#include "commands.h"

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelkor::cli {

struct BrokerAddress {
    bool tls = false;
    std::string host;
    int port = 0;
};

struct MqttSettings {
    BrokerAddress broker{false, "localhost", 1883};
    std::string clientId;  // empty: "pelkor-<name>-<8 hex digits of this run>"
    int keepalive = 30;    // seconds
    std::string name;      // empty: from the model and the resource
    double interval = 1.0; // seconds between readings
    bool allowControl = false;
    std::string passwordFile; // first line "user:password"
    std::string cafile, cert, key;
    std::size_t queue = 1000; // readings kept while the broker is away
    std::string haPrefix;     // Home Assistant discovery under this prefix; empty: none
};

// Home Assistant's MQTT discovery for one bridge: retained config messages
// (topic, JSON) for voltage, current and mode (sensors), the output (a
// switch on set/output with control, else a binary sensor) and the OVP trip
// (binary sensor), one device per supply, available while the bridge is
// online and its link is up. The form the output does not take gets an empty
// config, which removes it (the README shows how to remove them all).
struct DiscoveryMessage {
    std::string topic, payload;
};
std::vector<DiscoveryMessage> discoveryMessages(const std::string &haPrefix, const std::string &name,
                                                const std::string &model, const std::string &version, bool control);

// "mqtt://host:port", "tcp://host:port" or "mqtts://host:port" (port 1883 /
// 8883 when left out); an IPv6 address in brackets, "mqtt://[::1]:1883".
// Throws UsageError that says what is wrong with a malformed one.
BrokerAddress parseBroker(const std::string &url);
// The address as the user would write it again: "mqtt://[::1]:1883".
std::string brokerText(const BrokerAddress &broker);
// Why a bridge name (--name) cannot be one topic level, or nothing when it
// can: empty, longer than kLongestName bytes, not UTF-8, a control
// character, '/', '+' or '#'.
inline constexpr std::size_t kLongestName = 128;
std::optional<std::string> unusableName(std::string_view name);
// The mqtt command's own options; throws UsageError. Checks that control
// is never allowed without authentication.
MqttSettings parseMqttArgs(const std::vector<std::string> &args);

// The model and a short form of the resource, fit for a topic level:
// "zma12-100-tcpip-127-0-0-1-5025", "zk60-1-sim".
std::string defaultBridgeName(const std::string &model, const Target &target);

struct Credentials {
    std::string user, password;
};
// Reads "user:password" from the file's first line. Throws UsageError when
// group or others may read the file, or when it cannot be read or is malformed.
Credentials readPasswordFile(const std::string &path);
// Throws UsageError when the file is missing or group or others may read it.
void checkPrivate(const std::string &path, const char *option);

// Why a setpoint request is refused against the model's ratings; nothing
// when it is within them. what: "voltage", "current" or "ovp".
std::optional<std::string> refuseSetpoint(const std::string &what, double value, const Ratings &ratings);

// A request's payload as a reply or an event quotes it: printable ASCII as
// it is, every other byte (a NUL too) as \xNN, and at most kShownBytes of
// it, followed by "... (N bytes)" when it is longer.
inline constexpr std::size_t kShownBytes = 64;
std::string shownPayload(std::string_view payload);

// The number an event carries beside its text, for a dashboard that filters
// or alerts without parsing words (the README lists them): 1xx the supply's
// own state, 2xx the link to it, 3xx the broker and control. From what the
// text begins with; kEventOther for a text of no known kind.
inline constexpr int kEventOther = 0;
inline constexpr int kEventRequestFailed = 304;
int eventCode(std::string_view text);
// An event's JSON: {"time":…,"code":…,"event":…}.
std::string eventJson(const std::string &time, int code, std::string_view text);

// Messages kept while the broker is away: at most capacity, the oldest
// dropped first and counted.
class BoundedQueue {
public:
    explicit BoundedQueue(std::size_t capacity) : capacity_(capacity) {}
    void push(std::string message);
    std::deque<std::string> take(); // empties the queue
    unsigned long long dropped() const { return dropped_; }
    std::size_t size() const { return items_.size(); }

private:
    std::size_t capacity_;
    std::deque<std::string> items_;
    unsigned long long dropped_ = 0;
};

void runMqtt(const Invocation &in);

} // namespace pelkor::cli
