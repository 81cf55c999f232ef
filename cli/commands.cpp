/*
 * Checks a command's arguments, opens the supply, carries the command out and prints the result as
 * text or JSON. A row of the command table takes one of two routes: a prepare function that turns
 * the arguments into an action for runCommand to apply to an open supply, or a run function that
 * takes the whole invocation and does its own opening. Bad arguments raise UsageError. An action
 * that changes the supply sends the command, has the supply confirm it and, for setpoints and
 * switches, reads the value back before printing. The number and duration parsers at the end are
 * held to the same strictness, so malformed text is refused and never partly used.
 */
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

// Both bounds are inclusive: measure passes 0 and 1, set passes 2 and 2. The wording "no arguments
// expected by" appears only when both are 0; otherwise the count is called wrong and the user is
// sent to the command's help.
void expectArgs(const Invocation &in, std::size_t least, std::size_t most, const char *command) {
    if (in.args.size() < least || in.args.size() > most) {
        throw UsageError(
            std::string(least == most && least == 0 ? "no arguments expected by " : "wrong number of arguments for ") +
            command + " (see pelkor " + command + " --help)");
    }
}

// The return value of parseOnOff says whether the text was understood, and the switch position
// comes back through the reference, so "off" is a valid answer and not a failure.
bool parseSwitch(const std::string &text, const char *command) {
    bool on = false;
    if (!parseOnOff(text, on)) {
        throw UsageError(std::string(command) + " takes on or off, not '" + text + "'");
    }
    return on;
}

// A command that changes something prints what it did, so a script with
// --json can check it.
void printDone(bool json, std::string_view what, const std::string &value) {
    // The same word serves as the JSON key and as the printed label, so what has to read well as
    // both.
    Report r;
    r.text(what, what, value);
    r.print(stdout, json);
}

// The session's status check off while it lives, as the option
// QueryInstrStatus=0 would have opened it; back on at scope exit.
class StatusCheckOff {
public:
    // The old setting is read before it is overwritten, or there would be nothing to restore. If
    // this constructor leaves by an exception the destructor does not run, so no restore is
    // attempted.
    explicit StatusCheckOff(const Supply &supply) : vi_(supply.vi()) {
        Pelkor_GetAttributeViBoolean(vi_, "", PELKOR_ATTR_QUERY_INSTRUMENT_STATUS, &was_);
        supply.check(Pelkor_SetAttributeViBoolean(vi_, "", PELKOR_ATTR_QUERY_INSTRUMENT_STATUS, VI_FALSE),
                     "reading the status");
    }
    // Writes back the saved value rather than a fixed "on", so a session that was opened with the
    // check off stays off. The status of the call is dropped because a destructor that threw while
    // another exception unwinds would end the program.
    ~StatusCheckOff() { Pelkor_SetAttributeViBoolean(vi_, "", PELKOR_ATTR_QUERY_INSTRUMENT_STATUS, was_); }
    // A copy would restore the setting as soon as the first of the two went out of scope, while
    // the other still counted on the check being off.
    StatusCheckOff(const StatusCheckOff &) = delete;
    StatusCheckOff &operator=(const StatusCheckOff &) = delete;

private:
    // The handle belongs to the Supply, so this object must not outlive it. In the status action
    // it is a local and the supply is the caller's, which gives that order.
    ViSession vi_;
    // Starts as VI_TRUE so that, if reading the attribute stores nothing, the check is switched on
    // at scope exit rather than set from an indeterminate value.
    ViBoolean was_ = VI_TRUE;
};

Action prepareIdentify(const Invocation &in) {
    expectArgs(in, 0, 0, "identify");
    // The flag is copied into the action, as in the other prepare functions: the action is run
    // after this function has returned and must not refer back to the invocation.
    return [json = in.json](const Supply &supply) {
        // Fetched once, so the three rating rows come from the same answer.
        const Ratings ratings = supply.ratings();
        Report r;
        r.text("model", "model", supply.model());
        r.number("rated_voltage", "rated voltage", ratings.voltage, -1, "V");
        r.number("rated_current", "rated current", ratings.current, -1, "A");
        r.number("ovp_max", "OVP maximum", ratings.ovp, -1, "V");
        r.text("firmware", "firmware", supply.firmware());
        r.text("resource", "resource", supply.resource());
        r.flag("simulated", "simulated", supply.simulated(), "yes", "no");
        r.print(stdout, json);
    };
}

Action prepareMeasure(const Invocation &in) {
    expectArgs(in, 0, 1, "measure");
    // A missing argument becomes "both", so the action has one string to test instead of a special
    // case for an empty list.
    const std::string what = in.args.empty() ? "both" : in.args[0];
    if (what != "both" && what != "voltage" && what != "current") {
        throw UsageError("measure takes voltage or current, not '" + what + "'");
    }
    return [what, json = in.json](const Supply &supply) {
        Report r;
        // three decimals: the resolution of the supply's answers
        if (what != "current") {
            // Each test excludes the other quantity, so "both" passes the two of them. With
            // "voltage" this one passes and the next fails, and only the voltage is asked for.
            r.number("voltage", "voltage", supply.measureVoltage(), 3, "V");
        }
        if (what != "voltage") {
            r.number("current", "current", supply.measureCurrent(), 3, "A");
        }
        r.print(stdout, json);
    };
}

// Sends with the driver call that gave status, then asks the supply whether
// it took it: a refusal fails the command with the supply's code.
void apply(const Supply &supply, ViStatus status, const char *step) {
    // The status argument is evaluated before apply is entered, so the command has already gone
    // out by now. The driver's own status is looked at first; the supply is then asked for its
    // verdict on the command just sent, so no other command may come between the call and confirm.
    supply.check(status, step);
    supply.confirm(step);
}

// A switch the supply took but does not show as asked (an OVP trip keeps the
// output off) is no success either.
void expectSwitch(bool asked, bool held, const char *step, const char *what) {
    // The message names the state the supply shows, not the one asked for: asked on and held off
    // gives "The supply took the command but reports the output off."
    if (asked != held) {
        throw SupplyError(PELKOR_ERROR_INSTRUMENT_STATUS, step,
                          std::string("The supply took the command but reports ") + what + (held ? " on." : " off."));
    }
}

Action prepareSet(const Invocation &in) {
    expectArgs(in, 2, 2, "set");
    const std::string &what = in.args[0];
    // Comes back empty for an unknown name, so it is tested before the capture below dereferences
    // it.
    const auto which = setpointNamed(what);
    if (!which) {
        throw UsageError("set takes voltage, current or ovp, not '" + what + "'");
    }
    // The name of the setpoint goes along for the error text: "set voltage abc" fails with
    // "voltage: 'abc' is not a number". No range is tested at this point, since the supply is not
    // open yet and its limits are not known.
    const double value = parseNumber(in.args[1], what.c_str());
    return [which = *which, value, json = in.json](const Supply &supply) {
        const SetpointText &text = textOf(which);
        // Kept in a named string because apply takes a plain pointer; the text must stay alive
        // until apply returns.
        const std::string step = "setting the " + std::string(text.label);
        apply(supply, setSetpoint(supply.vi(), which, value), step.c_str());
        Report r;
        // Prints the setpoint asked from the supply after the write, not the number typed, so any
        // difference between the two shows in the output.
        r.number(text.key, text.label, supply.setpoint(which), -1, text.unit);
        r.print(stdout, json);
    };
}

Action prepareOutput(const Invocation &in) {
    expectArgs(in, 1, 1, "output");
    const bool on = parseSwitch(in.args[0], "output");
    return [on, json = in.json](const Supply &supply) {
        const char *step = on ? "switching the output on" : "switching the output off";
        // The setpoint interface carries doubles, so the switch travels as 1.0 for on and 0.0 for
        // off.
        apply(supply, pelkorSetpointWrite(supply.vi(), PELKOR_SETPOINT_OUTPUT, on ? 1.0 : 0.0), step);
        const bool held = supply.outputOn();
        // Must stand before the printout: past this line held equals on, so a success line never
        // shows the opposite of what was asked.
        expectSwitch(on, held, step, "the output");
        printDone(json, "output", held ? "on" : "off");
    };
}

Action prepareRemote(const Invocation &in) {
    expectArgs(in, 1, 1, "remote");
    const bool on = parseSwitch(in.args[0], "remote");
    // Follows the same path as output: write, confirm, read back, compare, print. The confirmation
    // alone would not show whether the supply really changed over.
    return [on, json = in.json](const Supply &supply) {
        const char *step = on ? "switching to remote" : "switching to local";
        apply(supply, pelkorSetpointWrite(supply.vi(), PELKOR_SETPOINT_REMOTE, on ? 1.0 : 0.0), step);
        const bool held = supply.remote();
        expectSwitch(on, held, step, "remote");
        printDone(json, "remote", held ? "on" : "off");
    };
}

Action prepareClearOvp(const Invocation &in) {
    expectArgs(in, 0, 0, "clear-ovp");
    return [json = in.json](const Supply &supply) {
        // The reset has to be confirmed before the status register is read below; a status taken
        // earlier would still show the trip that is being cleared.
        apply(supply, Pelkor_ResetOutputProtection(supply.vi(), kChannel), "clearing the OVP trip");
        // the supply trips again at once while the cause remains
        if (supply.statusRegister() & PELKOR_VAL_STATUS_OV) {
            throw SupplyError(PELKOR_ERROR_INSTRUMENT_STATUS, "clearing the OVP trip",
                              "The OVP tripped again at once: the output would still exceed the OVP limit.");
        }
        // Here the key is the deed and the value its object, so a script looks for "cleared" with
        // the value "ovp".
        printDone(json, "cleared", "ovp");
    };
}

Action prepareReset(const Invocation &in) {
    expectArgs(in, 0, 0, "reset");
    return [json = in.json](const Supply &supply) {
        // There is no single value to read back after a reset, so the supply's confirmation is the
        // only evidence behind "done".
        apply(supply, Pelkor_reset(supply.vi()), "resetting the supply");
        printDone(json, "reset", "done");
    };
}

Action prepareStatus(const Invocation &in) {
    expectArgs(in, 0, 0, "status");
    return [json = in.json](const Supply &supply) {
        // A flagged condition is what this command reports, not a reason to fail.
        const StatusCheckOff unchecked(supply);
        // One reading feeds both the mode and the status words, so the two rows cannot contradict
        // each other when the supply changes in between.
        const std::uint16_t status = supply.statusRegister();
        ViInt32 accumulated = 0, fault = 0, code = 0;
        ViChar message[256] = "";
        // Reading the accumulated status and the fault register clears them in the supply, so each
        // is read once and kept in a local until the report is built. A second read in this action
        // would no longer show the same conditions.
        supply.check(Pelkor_QueryAccumulatedState(supply.vi(), kChannel, &accumulated),
                     "reading the accumulated status");
        supply.check(Pelkor_QueryFaultState(supply.vi(), kChannel, &fault), "reading the fault register");
        // check looks at whether the query itself worked. The supply's own error arrives in code
        // and message and is printed as data, so an error held by the supply does not fail this
        // command.
        supply.check(Pelkor_error_query(supply.vi(), &code, message), "reading the supply's error");
        Report r;
        r.text("mode", "mode", modeOf(status));
        r.words("status", "status", statusWords(status));
        // The register arrives as a signed 32-bit integer; the cast keeps its bit pattern and lets
        // statusWords work on an unsigned value.
        r.words("accumulated", "accumulated", statusWords(static_cast<std::uint32_t>(accumulated)));
        r.words("fault", "fault", statusWords(static_cast<std::uint32_t>(fault)));
        r.integer("error_code", "error code", code);
        r.text("error", "error", message);
        r.print(stdout, json);
    };
}

// Hands the target on to runLog instead of receiving an open supply, which is why its table row
// has a run function and no prepare function.
void runLogCommand(const Invocation &in) {
    expectArgs(in, 0, 0, "log");
    // Zero or less is answered as if the step had not been given. A positive step that is too
    // short gets its own message below: 0.005 is refused there, while 0.01 itself passes.
    if (in.log.step <= 0) {
        throw UsageError("log needs --step SECONDS");
    }
    if (in.log.step < kShortestStep) {
        throw UsageError("log --step must be at least 0.01 s");
    }
    // The invocation is const, so the settings are copied before the general --json flag is added
    // to them.
    LogSettings settings = in.log;
    settings.json = in.json;
    runLog(in.target, settings);
}

// Each row gives the name, the usage line, the help text and then either a run function or, with
// nullptr in its place, a prepare function near the end. The second of the two flags is true in
// exactly the rows that have a prepare function, so keep them in step when adding a command.
// Fields left off the end of a row take their defaults. Only status names open options: it turns
// the driver's status check off from the moment of opening, so a flagged condition does not stop
// it before it can report.
const Command kCommands[] = {
    {"list", "list [--identify]",
     "Lists what this machine offers to open, each with its resource string: serial ports and\n"
     "USB adapters (vendor, model and serial from the USB device, the /dev/serial/by-id path),\n"
     "the aliases of port numbers, and the GPIB boards and devices of gpib.conf. Nothing is\n"
     "opened unless --identify asks each one for its identity (\"ID?\" and nothing else, with a\n"
     "0.5 s time-out, or --timeout); a port another program holds is reported busy and left\n"
     "alone. Needs no -r. With --json: one JSON array.",
     runList, true, false},
    {"identify", "identify", "Prints the model, its ratings (voltage, current, OVP maximum) and the firmware.", nullptr,
     false, true, prepareIdentify},
    {"measure", "measure [voltage|current]", "Measures the output voltage and/or current.", nullptr, false, true,
     prepareMeasure},
    {"set", "set voltage VOLTS | set current AMPS | set ovp VOLTS",
     "Sets the voltage, the current limit or the OVP limit, asks the supply whether it took it\n"
     "and prints the value read back from it. A refusal (error 6: above the VMAX/IMAX soft\n"
     "limit; 9: OVP below the output) fails with the supply's code; with --json the failure is\n"
     "an object with supply_error_code.",
     nullptr, false, true, prepareSet},
    {"output", "output on|off",
     "Switches the output on or off, confirmed with the supply and read back: an output that an\n"
     "OVP trip holds off fails.",
     nullptr, false, true, prepareOutput},
    {"remote", "remote on|off",
     "Switches the supply to remote or back to local control, confirmed with the supply and read\n"
     "back.",
     nullptr, false, true, prepareRemote},
    {"clear-ovp", "clear-ovp",
     "Clears an OVP trip (or a foldback shutdown); fails when the supply trips again at once.", nullptr, false, true,
     prepareClearOvp},
    {"reset", "reset", "Resets the supply to its default state, confirmed with the supply.", nullptr, false, true,
     prepareReset},
    {"status", "status",
     "Prints the status, accumulated status and fault registers as words and the supply's error.\n"
     "Reading the accumulated status and the fault register clears them in the supply.",
     nullptr, false, true, prepareStatus, "QueryInstrStatus=0"},
    {"sequence", "sequence run FILE",
     "Runs a sequence file of the front panel's format with the panel's rules: each step's\n"
     "voltage, current limit and OVP limit in an order that cannot trip OVP, held for its\n"
     "time on a schedule from the start, the whole table repeated as the file says, then\n"
     "0 V and 0 A. Prints each step as it starts. Ctrl-C stops the run as Stop does:\n"
     "0 V, 0 A. Each setting is confirmed with the supply: a refused one ends the run with\n"
     "the supply's code. Exit status 1 when the OVP tripped during the run.",
     runSequence},
    {"run", "run FILE|-",
     "Runs the commands of a script on one open of the supply: one command per line as it\n"
     "follows 'pelkor [options]' (identify, measure, set, output, remote, clear-ovp, reset,\n"
     "status) or 'sleep S'; '#' starts a comment. '-' reads standard input. The whole\n"
     "script is read and checked first: a bad line fails (exit status 2) before anything\n"
     "is sent. Then the lines run in order; the first that fails stops the script, with\n"
     "exit status 1 and its line number in the message. Each prints as it would alone\n"
     "(with --json one object per line).",
     runScript},
    {"do", "do 'COMMAND ARGS' ['COMMAND ARGS' ...]",
     "Runs several commands on one open of the supply, each given as one argument:\n"
     "  pelkor do 'set current 1' 'set voltage 5' 'output on' measure\n"
     "with the rules of run: all are checked first, the first failure stops the rest.",
     runDo, true},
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
     "  events   CV <-> CC, OVP trip, output on/off, link lost/restored, errors, refusals\n"
     "           (JSON: time, a numeric code, the text; the README lists the codes)\n"
     "  reply    the answer to each request: id, topic, request, value (at most 64 bytes\n"
     "           quoted), status, result or error; also sent to an MQTT v5 response topic\n"
     "           (outside pelkor/) with the request's correlation data\n"
     "A second bridge whose name is already online says so and exits with status 1.\n"
     "With --allow-control it takes set/voltage, set/current, set/ovp (checked against the\n"
     "model's ratings), set/output on|off (any case), set/clear-ovp and set/stop-sequence. Each request\n"
     "is sent to the supply (never skipped as unchanged) and confirmed with it: a refusal is\n"
     "a failed reply and an event with the supply's own error code. Requests that arrive\n"
     "retained are never obeyed. Control needs authentication, and is taken only while a\n"
     "client without credentials cannot publish to pelkor/NAME/set/: the bridge tries it at\n"
     "start (and exits with status 1 when such a publish arrives) and after every reconnect\n"
     "(then control stays off until a later check passes). What an authenticated account\n"
     "may do is the broker's ACL (examples/mosquitto/ in the sources).\n"
     "  --broker URL         mqtt://HOST[:PORT] or tcp://HOST[:PORT] (1883), mqtts://HOST[:PORT]\n"
     "                       (8883); IPv6 in brackets, mqtt://[::1]:1883; default mqtt://localhost:1883\n"
     "  --client-id ID       default pelkor-NAME-XXXXXXXX, new for each run\n"
     "  --keepalive S        seconds, default 30\n"
     "  --name N             topic level, default the model and a short form of the resource\n"
     "  --interval S         between readings, default 1 s (500ms, 2s, 1m ...)\n"
     "  --queue N            readings kept while the broker is away, oldest dropped, default 1000\n"
     "  --password-file F    first line USER:PASSWORD; must not be readable by group or others\n"
     "  --cafile F, --cert F, --key F   TLS (mqtts://), client certificate and key\n"
     "  --ha-discovery[=PREFIX]  Home Assistant discovery configs (retained) under PREFIX,\n"
     "                       default homeassistant: voltage, current, mode, output, OVP\n"
     "Each file must be a regular file (a FIFO or device is refused).\n"
     "Runs until Ctrl-C / SIGTERM, then publishes offline. A broker that goes away is\n"
     "reconnected with growing delays (1 s to 30 s); the gap is reported as an event.",
     runMqtt, true},
#endif
};

} // namespace

// A row without a prepare function takes the first route, and nothing is opened here. For the
// others the order is prepare, open, act; the Supply is a local, so it exists just as long as the
// action needs it and is destroyed on an exception too.
void runCommand(const Command &command, const Invocation &in) {
    if (command.prepare == nullptr) {
        command.run(in);
        return;
    }
    const Action act = command.prepare(in); // a bad argument fails before anything is opened
    const Supply supply(in.target, command.openOptions);
    act(supply);
}

// The span views an array with static storage, so callers may keep it for the life of the program.
std::span<const Command> commands() {
    return kCommands;
}

// Compares whole names, case included, and returns null for an unknown one, so the caller must
// test the result. A pointer that is found stays valid, as it points into the static table.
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
    // from_chars ignores the locale and accepts neither leading blanks nor a plus sign, so "5.5"
    // means the same on every machine and "+5" is refused.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "5V" stops at the V and is refused. Empty text and "1e999"
    // come back with an error code. "inf" and "nan" do parse, so isfinite is needed to keep them
    // out.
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
    // Written as a negated comparison so that a value that is not a number would fail as well.
    // Infinity can really get here: "1e308d" parses as a finite number, but times 86400 it
    // overflows, and this test stops it.
    if (!(seconds <= kLongestSchedule)) {
        throw UsageError(std::string(what) + ": '" + text + "' is longer than the schedule holds; at most " +
                         formatNumber(kLongestSchedule, 0) + " s (about 31 years)");
    }
    return seconds;
}

} // namespace

// Accepts plain seconds or a number with one unit: "500ms" gives 500 * 0.001 = 0.5, "1.5h" gives
// 5400 and "90" stays 90. The limits are applied after the conversion, so they hold for seconds
// whatever the unit, while the message quotes the text as typed.
double parseSeconds(const std::string &text, const char *what) {
    struct Unit {
        const char *suffix;
        double seconds;
    };
    // "500ms" ends in both "ms" and "s". The digit test in the loop rejects the "s" reading, whose
    // number part would be "500m", so the result does not hang on the order of these rows.
    static constexpr Unit kUnits[] = {{"ms", 0.001}, {"s", 1}, {"m", 60}, {"h", 3600}, {"d", 86400}};
    for (const auto &u : kUnits) {
        const std::string suffix = u.suffix;
        // The text must be longer than the suffix, so a bare "s" or "h" is not taken as a unit
        // without a number; it falls through to parseNumber and is refused there.
        if (text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
            const std::string number = text.substr(0, text.size() - suffix.size());
            // "5m" must not be read as "5" and "m" of "ms"
            if (!number.empty() && (std::isdigit(static_cast<unsigned char>(number.back())) || number.back() == '.')) {
                return scheduleSeconds(parseNumber(number, what) * u.seconds, text, what);
            }
        }
    }
    // Reached by plain numbers and by text in which no unit was recognised. For the latter
    // parseNumber sees the full text, so "5x" is reported as typed.
    return scheduleSeconds(parseNumber(text, what), text, what);
}

} // namespace pelkor::cli
