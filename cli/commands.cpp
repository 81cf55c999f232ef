#include "commands.h"

#include "report.h"

#ifdef PELKOR_WITH_MQTT
#include "mqtt_bridge.h"
#endif

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace pelkor::cli {

namespace {

// Below this a step is not a schedule a supply link can keep.
constexpr double kShortestStep = 0.01;

void expectArgs(const Invocation &in, std::size_t least, std::size_t most, const char *command) {
    if (in.args.size() < least || in.args.size() > most) {
        throw UsageError(
            std::string(least == most && least == 0 ? "no arguments expected by " : "wrong number of arguments for ") +
            command + " (see pelkor " + command + " --help)");
    }
}

bool parseSwitch(const std::string &text, const char *command) {
    bool on = false;
    if (!parseOnOff(text, on)) {
        throw UsageError(std::string(command) + " takes on or off, not '" + text + "'");
    }
    return on;
}

void print(const Report &report, const Invocation &in) {
    report.print(stdout, in.json);
}

// A command that changes something prints what it did, so a script with
// --json can check it.
void printDone(const Invocation &in, std::string_view what, const std::string &value) {
    Report r;
    r.text(what, what, value);
    print(r, in);
}

void runIdentify(const Invocation &in) {
    expectArgs(in, 0, 0, "identify");
    Supply supply(in.target);
    const Ratings ratings = supply.ratings();
    Report r;
    r.text("model", "model", supply.model());
    r.number("rated_voltage", "rated voltage", ratings.voltage, -1, "V");
    r.number("rated_current", "rated current", ratings.current, -1, "A");
    r.number("ovp_max", "OVP maximum", ratings.ovp, -1, "V");
    r.text("firmware", "firmware", supply.firmware());
    r.text("resource", "resource", supply.resource());
    r.flag("simulated", "simulated", in.target.simulate, "yes", "no");
    print(r, in);
}

void runMeasure(const Invocation &in) {
    expectArgs(in, 0, 1, "measure");
    const std::string what = in.args.empty() ? "both" : in.args[0];
    if (what != "both" && what != "voltage" && what != "current") {
        throw UsageError("measure takes voltage or current, not '" + what + "'");
    }
    Supply supply(in.target);
    Report r;
    // three decimals: the resolution of the supply's answers
    if (what != "current") {
        r.number("voltage", "voltage", supply.measureVoltage(), 3, "V");
    }
    if (what != "voltage") {
        r.number("current", "current", supply.measureCurrent(), 3, "A");
    }
    print(r, in);
}

// Sends with the driver call that gave status, then asks the supply whether
// it took it: a refusal fails the command with the supply's code.
void apply(const Supply &supply, ViStatus status, const char *step) {
    supply.check(status, step);
    supply.confirm(step);
}

// A switch the supply took but does not show as asked (an OVP trip keeps the
// output off) is no success either.
void expectSwitch(bool asked, bool held, const char *step, const char *what) {
    if (asked != held) {
        throw SupplyError(PELKOR_ERROR_INSTRUMENT_STATUS, step,
                          std::string("The supply took the command but reports ") + what + (held ? " on." : " off."));
    }
}

void runSet(const Invocation &in) {
    expectArgs(in, 2, 2, "set");
    const std::string &what = in.args[0];
    const auto which = setpointNamed(what);
    if (!which) {
        throw UsageError("set takes voltage, current or ovp, not '" + what + "'");
    }
    const double value = parseNumber(in.args[1], what.c_str());
    const SetpointText &text = textOf(*which);
    Supply supply(in.target);
    const std::string step = "setting the " + std::string(text.label);
    apply(supply, setSetpoint(supply.vi(), *which, value), step.c_str());
    Report r;
    r.number(text.key, text.label, supply.setpoint(*which), -1, text.unit);
    print(r, in);
}

void runOutput(const Invocation &in) {
    expectArgs(in, 1, 1, "output");
    const bool on = parseSwitch(in.args[0], "output");
    Supply supply(in.target);
    const char *step = on ? "switching the output on" : "switching the output off";
    apply(supply, Pelkor_ConfigureOutputEnabled(supply.vi(), kChannel, on ? VI_TRUE : VI_FALSE), step);
    const bool held = supply.outputOn();
    expectSwitch(on, held, step, "the output");
    printDone(in, "output", held ? "on" : "off");
}

void runRemote(const Invocation &in) {
    expectArgs(in, 1, 1, "remote");
    const bool on = parseSwitch(in.args[0], "remote");
    Supply supply(in.target);
    const char *step = on ? "switching to remote" : "switching to local";
    apply(supply, Pelkor_SetRemoteMode(supply.vi(), on ? PELKOR_VAL_REMOTE : PELKOR_VAL_LOCAL), step);
    const bool held = supply.remote();
    expectSwitch(on, held, step, "remote");
    printDone(in, "remote", held ? "on" : "off");
}

void runClearOvp(const Invocation &in) {
    expectArgs(in, 0, 0, "clear-ovp");
    Supply supply(in.target);
    apply(supply, Pelkor_ResetOutputProtection(supply.vi(), kChannel), "clearing the OVP trip");
    // the supply trips again at once while the cause remains
    if (supply.statusRegister() & PELKOR_VAL_STATUS_OV) {
        throw SupplyError(PELKOR_ERROR_INSTRUMENT_STATUS, "clearing the OVP trip",
                          "The OVP tripped again at once: the output would still exceed the OVP limit.");
    }
    printDone(in, "cleared", "ovp");
}

void runReset(const Invocation &in) {
    expectArgs(in, 0, 0, "reset");
    Supply supply(in.target);
    apply(supply, Pelkor_reset(supply.vi()), "resetting the supply");
    printDone(in, "reset", "done");
}

void runStatus(const Invocation &in) {
    expectArgs(in, 0, 0, "status");
    // A flagged condition is what this command reports, not a reason to fail.
    Supply supply(in.target, "QueryInstrStatus=0");
    const std::uint16_t status = supply.statusRegister();
    ViInt32 accumulated = 0, fault = 0, code = 0;
    ViChar message[256] = "";
    supply.check(Pelkor_QueryAccumulatedState(supply.vi(), kChannel, &accumulated), "reading the accumulated status");
    supply.check(Pelkor_QueryFaultState(supply.vi(), kChannel, &fault), "reading the fault register");
    supply.check(Pelkor_error_query(supply.vi(), &code, message), "reading the supply's error");
    Report r;
    r.text("mode", "mode", modeOf(status));
    r.words("status", "status", statusWords(status));
    r.words("accumulated", "accumulated", statusWords(static_cast<std::uint32_t>(accumulated)));
    r.words("fault", "fault", statusWords(static_cast<std::uint32_t>(fault)));
    r.integer("error_code", "error code", code);
    r.text("error", "error", message);
    print(r, in);
}

void runLogCommand(const Invocation &in) {
    expectArgs(in, 0, 0, "log");
    if (in.log.step <= 0) {
        throw UsageError("log needs --step SECONDS");
    }
    if (in.log.step < kShortestStep) {
        throw UsageError("log --step must be at least 0.01 s");
    }
    LogSettings settings = in.log;
    settings.json = in.json;
    runLog(in.target, settings);
}

const Command kCommands[] = {
    {"identify", "identify", "Prints the model, its ratings (voltage, current, OVP maximum) and the firmware.",
     runIdentify},
    {"measure", "measure [voltage|current]", "Measures the output voltage and/or current.", runMeasure},
    {"set", "set voltage VOLTS | set current AMPS | set ovp VOLTS",
     "Sets the voltage, the current limit or the OVP limit, asks the supply whether it took it\n"
     "and prints the value read back from it. A refusal (error 6: above the VMAX/IMAX soft\n"
     "limit; 9: OVP below the output) fails with the supply's code; with --json the failure is\n"
     "an object with supply_error_code.",
     runSet},
    {"output", "output on|off",
     "Switches the output on or off, confirmed with the supply and read back: an output that an\n"
     "OVP trip holds off fails.",
     runOutput},
    {"remote", "remote on|off",
     "Switches the supply to remote or back to local control, confirmed with the supply and read\n"
     "back.",
     runRemote},
    {"clear-ovp", "clear-ovp",
     "Clears an OVP trip (or a foldback shutdown); fails when the supply trips again at once.", runClearOvp},
    {"reset", "reset", "Resets the supply to its default state, confirmed with the supply.", runReset},
    {"status", "status",
     "Prints the status, accumulated status and fault registers as words and the supply's error.\n"
     "Reading the accumulated status and the fault register clears them in the supply.",
     runStatus},
    {"sequence", "sequence run FILE",
     "Runs a sequence file of the front panel's format with the panel's rules: each step's\n"
     "voltage, current limit and OVP limit in an order that cannot trip OVP, held for its\n"
     "time on a schedule from the start, the whole table repeated as the file says, then\n"
     "0 V and 0 A. Prints each step as it starts. Ctrl-C stops the run as Stop does:\n"
     "0 V, 0 A. Each setting is confirmed with the supply: a refused one ends the run with\n"
     "the supply's code. Exit status 1 when the OVP tripped during the run.",
     runSequence},
    {"log", "log --step S [--count N | --duration D] [-o FILE]",
     "Samples voltage, current and mode at 0, S, 2S, ... from the start and writes CSV:\n"
     "'#' lines (model, resource, step, start, program), a header with units, then one row\n"
     "per sample (UTC time, elapsed seconds, V, A, CV/CC/OVP/FOLD/OFF) and one per event\n"
     "(output on/off, CV <-> CC, OVP trip, link lost and restored, stop requested). Every\n"
     "line is on disk when written. A lost link is reopened at the next steps; the exit\n"
     "status is 1 when the log ends with it down. Without --count or --duration it runs\n"
     "until Ctrl-C.\n"
     "S and D are seconds, or take a unit: 500ms, 90s, 15m, 2h, 1d. -o never overwrites.\n"
     "With --json: JSON lines, a header object first, then one object per sample or event.",
     runLogCommand},
#ifdef PELKOR_WITH_MQTT
    {"mqtt", "mqtt [--broker URL] [--name N] [--interval S] [--allow-control --password-file F] ...",
     "Connects the supply to an MQTT broker (MQTT v5) and publishes under pelkor/NAME/:\n"
     "  status   online / offline (retained; the broker's last will says offline)\n"
     "  state    model, ratings, the setpoints as read back from the supply (after each\n"
     "           request and every 5th reading), output, remote, OVP trip, link (JSON, retained)\n"
     "  readings time (UTC), voltage, current, mode every S seconds on the log's schedule (JSON)\n"
     "  events   CV <-> CC, OVP trip, output on/off, link lost/restored, errors, refusals (JSON)\n"
     "  reply    the answer to each request: id, topic, request, value (at most 64 bytes\n"
     "           quoted), status, result or error; also sent to an MQTT v5 response topic\n"
     "           (outside pelkor/) with the request's correlation data\n"
     "A second bridge whose name is already online says so and exits with status 1.\n"
     "With --allow-control it takes set/voltage, set/current, set/ovp (checked against the\n"
     "model's ratings), set/output on|off, set/clear-ovp and set/stop-sequence. Each request\n"
     "is sent to the supply (never skipped as unchanged) and confirmed with it: a refusal is\n"
     "a failed reply and an event with the supply's own error code. Requests that arrive\n"
     "retained are never obeyed. Control needs authentication, and is taken only while a\n"
     "client without credentials cannot publish to pelkor/NAME/set/: the bridge tries it at\n"
     "start (and exits with status 1 when such a publish arrives) and after every reconnect\n"
     "(then control stays off until a later check passes). What an authenticated account\n"
     "may do is the broker's ACL (examples/mosquitto/ in the sources).\n"
     "  --broker URL         mqtt://HOST[:PORT] (1883) or mqtts://HOST[:PORT] (8883);\n"
     "                       default mqtt://localhost:1883\n"
     "  --client-id ID       default pelkor-NAME-XXXXXXXX, new for each run\n"
     "  --keepalive S        seconds, default 30\n"
     "  --name N             topic level, default the model and a short form of the resource\n"
     "  --interval S         between readings, default 1 s (500ms, 2s, 1m ...)\n"
     "  --queue N            readings kept while the broker is away, oldest dropped, default 1000\n"
     "  --password-file F    first line USER:PASSWORD; must not be readable by group or others\n"
     "  --cafile F, --cert F, --key F   TLS (mqtts://), client certificate and key\n"
     "Each file must be a regular file (a FIFO or device is refused).\n"
     "Runs until Ctrl-C / SIGTERM, then publishes offline. A broker that goes away is\n"
     "reconnected with growing delays (1 s to 30 s); the gap is reported as an event.",
     runMqtt, true},
#endif
};

} // namespace

std::span<const Command> commands() {
    return kCommands;
}

const Command *findCommand(const std::string &name) {
    for (const auto &c : kCommands) {
        if (name == c.name) {
            return &c;
        }
    }
    return nullptr;
}

double parseNumber(const std::string &text, const char *what) {
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !std::isfinite(value)) {
        throw UsageError(std::string(what) + ": '" + text + "' is not a number");
    }
    return value;
}

namespace {

// Seconds a schedule can hold: never negative, and never so long that a
// slot's time overflows the clock (which would make a tight loop of it).
double scheduleSeconds(double seconds, const std::string &text, const char *what) {
    if (seconds < 0) {
        throw UsageError(std::string(what) + " cannot be negative");
    }
    if (!(seconds <= kLongestSchedule)) {
        throw UsageError(std::string(what) + ": '" + text + "' is longer than the schedule holds; at most " +
                         formatNumber(kLongestSchedule, 0) + " s (about 31 years)");
    }
    return seconds;
}

} // namespace

double parseSeconds(const std::string &text, const char *what) {
    struct Unit {
        const char *suffix;
        double seconds;
    };
    static constexpr Unit kUnits[] = {{"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}, {"d", 86400}};
    for (const auto &u : kUnits) {
        const std::string suffix = u.suffix;
        if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string number = text.substr(0, text.size() - suffix.size());
            // "5m" must not be read as "5" and "m" of "ms"
            if (!number.empty() && (std::isdigit(static_cast<unsigned char>(number.back())) || number.back() == '.')) {
                return scheduleSeconds(parseNumber(number, what) * u.seconds, text, what);
            }
        }
    }
    return scheduleSeconds(parseNumber(text, what), text, what);
}

} // namespace pelkor::cli
