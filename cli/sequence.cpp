// "pelkor sequence run FILE": plays a sequence file of the front panel's
// format with the panel's rules. Reading the file, the schedule and the order
// of each step's commands come from the sequence units the panel uses; this
// file only connects them to the driver and to the terminal.
#include "commands.h"
#include "report.h"
#include "sequence_core.h"
#include "stop_signal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace pelkor::cli {

namespace {

struct RunContext {
    const Supply *supply;
    bool json;
    int steps;
    unsigned passes;
    const char *failedCommand = nullptr; // what the supply did not take
};

ViSession sessionOf(void *context) {
    return static_cast<RunContext *>(context)->supply->vi();
}

// Each setting is sent and then confirmed with the supply, so a refused one
// ends the run at once, as any failed command does.
int setAndConfirm(void *context, Setpoint which, double value) {
    const ViStatus status = pelkorSetpointApply(sessionOf(context), static_cast<PelkorSetpoint>(which), value);
    if (status < VI_SUCCESS) {
        static_cast<RunContext *>(context)->failedCommand = textOf(which).label;
    }
    return status;
}

int setVoltage(void *context, double volts) {
    return setAndConfirm(context, Setpoint::Voltage, volts);
}

int setCurrent(void *context, double amps) {
    return setAndConfirm(context, Setpoint::Current, amps);
}

int setOvp(void *context, double volts) {
    return setAndConfirm(context, Setpoint::Ovp, volts);
}

int readOvpTripped(void *context, int *tripped) {
    ViBoolean state = VI_FALSE;
    const ViStatus status =
        Pelkor_QueryOutputState(sessionOf(context), kChannel, IVIDCPWR_VAL_OUTPUT_OVER_VOLTAGE, &state);
    *tripped = state ? 1 : 0;
    return status;
}

// Each step as it starts: its place in the run and its settings.
void stepApplied(void *context, const PelkorSeqRunner *runner) {
    const auto &run = *static_cast<RunContext *>(context);
    const PelkorSequenceStep *step = pelkorSeqPresentStep(runner);
    Report r;
    r.integer("pass", "pass", runner->pass);
    r.integer("passes", "of passes", run.passes);
    r.integer("step", "step", runner->step);
    r.integer("steps", "of steps", run.steps);
    r.number("voltage", "voltage", step->voltage, -1, "V");
    r.number("current", "current", step->current, -1, "A");
    r.number("ovp", "OVP", step->ovp == 0.0 ? runner->maxOvp : step->ovp, -1, "V");
    r.number("hold", "hold", pelkorSeqHold(runner), -1, "s");
    if (run.json) {
        r.print(stdout, true);
    } else {
        std::printf("pass %u/%u step %d/%d: %s V, %s A, OVP %s V, hold %s s\n", runner->pass, run.passes, runner->step,
                    run.steps, formatNumber(step->voltage, -1).c_str(), formatNumber(step->current, -1).c_str(),
                    formatNumber(step->ovp == 0.0 ? runner->maxOvp : step->ovp, -1).c_str(),
                    formatNumber(pelkorSeqHold(runner), -1).c_str());
    }
    std::fflush(stdout);
}

void printEnd(bool json, const char *how, bool tripped) {
    Report r;
    r.text("end", "end", how);
    r.flag("ovp_tripped", "OVP tripped", tripped, "yes", "no");
    r.print(stdout, json);
    std::fflush(stdout);
}

} // namespace

void runSequence(const Invocation &in) {
    if (in.args.size() != 2 || in.args[0] != "run") {
        throw UsageError("usage: pelkor sequence run FILE");
    }
    const std::string &path = in.args[1];
    Supply supply(in.target);
    const Ratings ratings = supply.ratings();

    PelkorSequence sequence;
    const PelkorSequenceLimits limits{ratings.voltage, ratings.current, ratings.ovp};
    int osError = 0;
    const int loaded = pelkorSequenceLoadFile(path.c_str(), &limits, &sequence, &osError);
    if (loaded == PELKOR_SEQ_ERR_OPEN || loaded == PELKOR_SEQ_ERR_NOT_A_FILE) {
        throw UsageError("cannot read " + path + ": " + pelkorSequenceErrorText(loaded, osError));
    }
    if (loaded != PELKOR_SEQ_OK) {
        throw UsageError(path + " is no sequence file, or a value in it is beyond the " + supply.model() +
                         "'s ratings");
    }
    if (sequence.numSteps < 1) {
        throw UsageError(path + " has no steps");
    }
    // Said before anything is set; the file runs as it is, as the panel runs it.
    for (int i = pelkorSequenceOvpBelowVoltage(&sequence, ratings.ovp, 0); i >= 0;
         i = pelkorSequenceOvpBelowVoltage(&sequence, ratings.ovp, i + 1)) {
        const PelkorSequenceStep &step = sequence.steps[i];
        std::fprintf(stderr,
                     "pelkor: warning: step %d of %s has its OVP limit %s V below its voltage %s V; the supply "
                     "will refuse the step or trip\n",
                     i + 1, path.c_str(), formatNumber(step.ovp, -1).c_str(), formatNumber(step.voltage, -1).c_str());
    }

    // the OVP limit on the supply decides the order of the first step's commands
    double presentOvp = PELKOR_SEQ_OVP_UNKNOWN;
    if (pelkorSetpointRead(supply.vi(), PELKOR_SETPOINT_OVP, &presentOvp) < VI_SUCCESS) {
        presentOvp = PELKOR_SEQ_OVP_UNKNOWN;
    }
    PelkorSeqRunner runner;
    pelkorSeqInit(&runner);
    const unsigned passes = sequence.repeat >= 1 ? sequence.repeat : 1u;
    if (pelkorSeqStart(&runner, &sequence, passes, ratings.ovp, presentOvp, pelkorClockNow(nullptr)) < 0) {
        throw UsageError(path + " cannot be run");
    }

    RunContext context{&supply, in.json, sequence.numSteps, passes};
    const PelkorSeqOps ops{&context, setVoltage, setCurrent, setOvp, readOvpTripped, stepApplied, nullptr};
    // Ctrl-C is Stop: the run ends as the panel's Stop ends it, with 0 V and 0 A
    const volatile std::sig_atomic_t *stop = installStopSignals();
    const int status = pelkorSeqRunToEnd(&runner, &ops, stop);
    // after a failure nothing more is sent, as in the panel
    const std::string step = context.failedCommand == nullptr
                                 ? std::string("running the sequence")
                                 : "running the sequence, setting the " + std::string(context.failedCommand);
    supply.check(status, step.c_str());
    printEnd(in.json, *stop ? "stopped" : "done", runner.tripped != 0);
    if (runner.tripped) {
        throw SupplyError(PELKOR_ERROR_INSTRUMENT_STATUS, "the sequence",
                          "The supply's OVP tripped during the run; it stays off until clear-ovp.");
    }
}

} // namespace pelkor::cli
