/*
 * Stamps readings, drains queued errors and tells one supply from another during a long watch.
 * SampleClock fixes a pair of start times, one on the wall clock and one on the schedules' clock,
 * and derives every stamp from that pair. For a reconnect, the Identity taken beforehand is
 * compared through identityChange with a fresh one from the reopened supply. If opening fails on
 * the identity itself, reopen has whatAnswers read the reply through a short session of its own.
 */
#include "supply_watch.h"

#include "logger.h"

#include <algorithm>

namespace pelkor::cli {

namespace {

// A reply on one line, without the blanks the supply pads it with.
std::string cleanReply(const char *reply) {
    std::string text = oneLine(reply);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.pop_back();
    }
    return text;
}

} // namespace

SampleClock::SampleClock(const PelkorClock *clock) : clock_(clock), startWall_(std::chrono::system_clock::now()) {
    start_ = last_ = timeNow();
}

SampleClock::SampleClock(Steady::time_point start, std::chrono::system_clock::time_point startWall,
                         const PelkorClock *clock)
    : clock_(clock), start_(start), startWall_(startWall), last_(start) {}

SampleClock::Steady::time_point SampleClock::timeOn(const PelkorClock *clock) {
    return Steady::time_point(
        std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(pelkorClockNow(clock))));
}

SampleClock::Stamp SampleClock::stamp(Steady::time_point when) {
    // A moment earlier than the last stamp takes that stamp's time: with a start of 100 s, stamps
    // for 105 and then 103 both give 5.0 s elapsed.
    last_ = std::max(last_, when);
    const auto since = last_ - start_;
    return {isoUtc(startWall_ + std::chrono::duration_cast<std::chrono::system_clock::duration>(since)),
            std::chrono::duration<double>(since).count()};
}

std::vector<std::string> drainErrors(const Supply &supply, std::uint16_t &status, int most) {
    std::vector<std::string> events;
    // The caller passes in a register already read; without ERR in it nothing is queried. At the
    // limit `status` may still show ERR, so the next call carries on with what is left.
    for (int n = 0; n < most && (status & PELKOR_VAL_STATUS_ERR); ++n) {
        ViInt32 code = 0;
        ViChar message[256] = "";
        supply.check(Pelkor_error_query(supply.vi(), &code, message), "reading the supply's error");
        if (code == 0) {
            break; // a bit that stays set without an error behind it
        }
        events.push_back("supply error " + std::to_string(code) + ": " + message);
        status = supply.statusRegister();
    }
    return events;
}

Identity identityOf(const Supply &supply) {
    Identity id;
    id.model = supply.model();
    ViChar reply[256] = "";
    // read at the opening and kept: no exchange with the supply
    if (Pelkor_GetAttributeViString(supply.vi(), "", PELKOR_ATTR_ID_QUERY_RESPONSE, sizeof reply, reply) >=
        VI_SUCCESS) {
        id.reply = cleanReply(reply);
    }
    return id;
}

std::optional<std::string> identityChange(const Identity &before, const Identity &now) {
    // The reply counts too: the same model with another version text in its reply is reported as a
    // different supply.
    if (before.model == now.model && before.reply == now.reply) {
        return std::nullopt;
    }
    auto name = [](const Identity &id) {
        return id.model + (id.reply.empty() ? std::string() : " (" + id.reply + ")");
    };
    return "different supply: was " + name(before) + ", now " + name(now) + "; the readings from here are the " +
           now.model + "'s";
}

bool isIdentityFailure(ViStatus status) {
    return status == PELKOR_ERROR_FAIL_ID_QUERY;
}

void reopen(std::optional<Supply> &supply, const Target &target, std::string &answered) {
    try {
        // emplace destroys the old Supply before it constructs the new one, so a failed open
        // leaves `supply` empty.
        supply.emplace(target, "QueryInstrStatus=0");
    } catch (const SupplyError &e) {
        if (isIdentityFailure(e.status)) {
            answered = whatAnswers(target);
        }
        throw;
    }
}

std::string whatAnswers(const Target &target) {
    std::string name = target.resource;
    std::string options;
    try {
        // no model of our own: the identification is read, not judged
        Target plain = target;
        plain.model.clear();
        options = optionString(plain, "QueryInstrStatus=0");
    } catch (const UsageError &e) {
        // Returned as text, since an exception from here would replace the SupplyError that reopen
        // is about to rethrow.
        return e.what();
    }
    ViSession vi = VI_NULL;
    if (Pelkor_InitWithOptions(name.data(), VI_FALSE, VI_FALSE, options.c_str(), &vi) < VI_SUCCESS) {
        return "no identification could be read";
    }
    ViChar reply[256] = "";
    const ViStatus status = Pelkor_GetAttributeViString(vi, "", PELKOR_ATTR_ID_QUERY_RESPONSE, sizeof reply, reply);
    // Closed before the status is looked at, so a failed read ends the session too.
    Pelkor_close(vi);
    if (status < VI_SUCCESS) {
        return "no identification could be read";
    }
    return "'" + cleanReply(reply) + "'";
}

} // namespace pelkor::cli
