// "pelkor list": what this machine offers to open, and with --identify what
// answers on each.
#include "commands.h"
#include "report.h"

#include <cstdio>
#include <vector>

namespace pelkor::cli {

namespace {

constexpr double kDefaultIdentifyTimeout = 0.5; // s: a supply answers "ID?" within 0.1 s

// Starts with room for 16 entries and lets the count from the driver decide. With 3 found the list
// is cut to 3 and returned; with 20 it grows to 20 and the whole query runs again, so the entries
// come from a single call.
std::vector<PelkorResourceInfo> findResources(bool identify, double timeout) {
    std::vector<PelkorResourceInfo> list(16);
    for (;;) {
        ViInt32 count = 0;
        // Seconds become whole milliseconds, cut not rounded: 0.5 gives 500, and anything under
        // 0.001 gives 0.
        const ViStatus status =
            Pelkor_ListResources(identify ? VI_TRUE : VI_FALSE, static_cast<ViInt32>(timeout * 1000),
                                 static_cast<ViInt32>(list.size()), list.data(), &count);
        // Only negative statuses are errors; a positive one is a warning and the list is still
        // used.
        if (status < VI_SUCCESS) {
            throw SupplyError(status, "listing the resources", driverText(VI_NULL, status));
        }
        if (static_cast<std::size_t>(count) <= list.size()) {
            list.resize(static_cast<std::size_t>(count));
            return list;
        }
        list.resize(static_cast<std::size_t>(count)); // grew meanwhile: ask again with room
    }
}

Report describe(const PelkorResourceInfo &r, bool identify) {
    Report out;
    auto optional = [&](const char *key, const char *label, const char *value) {
        // An empty string leaves its key out, in JSON too, so a reader must not count on these
        // keys being there.
        if (*value != '\0') {
            out.text(key, label, value);
        }
    };
    out.text("resource", "resource", r.resource);
    out.text("kind", "kind", r.kind);
    optional("device", "device", r.device);
    optional("by_id", "by-id", r.byId);
    optional("vendor", "vendor", r.vendor);
    optional("model", "model", r.model);
    optional("serial", "serial", r.serial);
    optional("usb_id", "USB id", r.usbId);
    optional("note", "note", r.note);
    if (r.lockedBy > 0) {
        out.integer("locked_by", "locked by process", r.lockedBy);
    }
    if (identify) {
        out.text("answer", "answer", r.answer);
        optional("identity", "identity", r.identity);
        optional("supply_model", "supply model", r.supplyModel);
        // A resource that fails to answer gets its status and text in its own entry instead of a
        // throw, so the others are still listed.
        if (r.status < VI_SUCCESS) {
            out.integer("status", "status", r.status);
            ViChar text[256] = "";
            Pelkor_error_message(VI_NULL, r.status, text);
            out.text("problem", "problem", text);
        }
    }
    return out;
}

} // namespace

void runList(const Invocation &in) {
    bool identify = false;
    for (const auto &arg : in.args) {
        if (arg == "--identify") {
            identify = true;
        } else {
            throw UsageError("list takes --identify only, not '" + arg + "'");
        }
    }
    // Passed on without --identify as well.
    const double timeout = in.timeout.value_or(kDefaultIdentifyTimeout);
    const auto list = findResources(identify, timeout);
    if (in.json) {
        // one JSON array, so that a reader takes the whole list at once
        std::string text = "[";
        for (const auto &r : list) {
            // The text starts as "[", so a size above 1 means an entry is already in and a comma
            // is due; an empty list prints [].
            text.append(text.size() > 1 ? "," : "").append(describe(r, identify).json());
        }
        std::printf("%s]\n", text.c_str());
        return;
    }
    if (list.empty()) {
        std::printf("no serial ports, aliases or GPIB boards found\n");
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        std::printf("%s", i ? "\n" : "");
        describe(list[i], identify).print(stdout, false);
    }
}

} // namespace pelkor::cli
