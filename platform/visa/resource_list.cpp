// What a machine offers to open: serial ports (built-in ports with a UART,
// USB adapters with what the kernel's USB device says of them), the port
// numbers' aliases and the GPIB boards and devices of gpib.conf. Only looked
// at, never opened, so listing disturbs no program that uses a port.
//
// PELKOR_DEVICE_ROOT (tests only) names a folder that stands for "/" when /dev
// and /sys are looked at.
#include "gpib_transport.h"
#include "port_aliases.h"
#include "transport.h"
#include "visa_ports.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace pelkor::visa {
namespace {

namespace fs = std::filesystem;

std::string deviceRoot() {
    const char *root = std::getenv("PELKOR_DEVICE_ROOT");
    return root ? root : "";
}

std::string firstLine(const fs::path &file) {
    std::string text;
    if (readWholeFile(file.string(), text) != 0) {
        return {};
    }
    return text.substr(0, text.find('\n'));
}

// "ttyUSB12" -> 1; -1 for a name that is no serial port we list.
int serialKind(const std::string &name, int &index) {
    static const char *const kPrefixes[] = {"ttyS", "ttyUSB", "ttyACM"};
    for (int kind = 0; kind < 3; ++kind) {
        const std::size_t n = std::strlen(kPrefixes[kind]);
        if (name.compare(0, n, kPrefixes[kind]) != 0 || name.size() == n ||
            !std::all_of(name.begin() + static_cast<long>(n), name.end(),
                         [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        index = static_cast<int>(std::strtol(name.c_str() + n, nullptr, 10));
        return kind;
    }
    return -1;
}

struct Found {
    std::string resource, kind, device, byId, vendor, model, serial, usbId, note;
    int number = 0; // the port number that reaches it, 0 none
    pid_t lockedBy = 0;
};

// The kernel registers built-in ports whether or not a UART is fitted (type 0: none).
bool uartFitted(const std::string &name) {
    const std::string type = firstLine(deviceRoot() + "/sys/class/tty/" + name + "/type");
    return type.empty() || std::strtol(type.c_str(), nullptr, 10) != 0;
}

// udev's database entry of a character device ("E:KEY=value" lines), for the
// names it found in the hardware database when the device names itself none.
std::string udevProperty(const std::string &name, const std::string &key) {
    const std::string dev = firstLine(deviceRoot() + "/sys/class/tty/" + name + "/dev");
    std::string text;
    if (dev.empty() || readWholeFile(deviceRoot() + "/run/udev/data/c" + dev, text) != 0) {
        return {};
    }
    const std::string wanted = "E:" + key + "=";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        if (text.compare(at, wanted.size(), wanted) == 0) {
            return text.substr(at + wanted.size(), end - at - wanted.size());
        }
        at = end + 1;
    }
    return {};
}

// What the USB device above a tty says of itself.
void describeUsb(const std::string &name, Found &f) {
    std::error_code ec;
    fs::path dir = fs::canonical(deviceRoot() + "/sys/class/tty/" + name + "/device", ec);
    for (; !ec && !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            f.vendor = firstLine(dir / "manufacturer");
            f.model = firstLine(dir / "product");
            f.serial = firstLine(dir / "serial");
            f.usbId = firstLine(dir / "idVendor") + ":" + firstLine(dir / "idProduct");
            break;
        }
    }
    if (f.vendor.empty()) {
        f.vendor = udevProperty(name, "ID_VENDOR_FROM_DATABASE");
    }
    if (f.model.empty()) {
        f.model = udevProperty(name, "ID_MODEL_FROM_DATABASE");
    }
}

bool sameDevice(const std::string &a, const std::string &b) {
    std::error_code ea, eb;
    const fs::path ra = fs::canonical(deviceRoot() + a, ea), rb = fs::canonical(deviceRoot() + b, eb);
    return !ea && !eb && ra == rb;
}

std::string byIdPath(const std::string &device) {
    std::error_code ec;
    for (const auto &entry : fs::directory_iterator(deviceRoot() + "/dev/serial/by-id", ec)) {
        std::string path = "/dev/serial/by-id/" + entry.path().filename().string();
        if (sameDevice(path, device)) {
            return path;
        }
    }
    return {};
}

// USB information and the lock of the device a serial entry leads to.
void describeDevice(Found &f) {
    if (f.device.empty() || f.device.compare(0, 4, "tcp:") == 0) {
        return;
    }
    std::error_code ec;
    const std::string name = fs::canonical(deviceRoot() + f.device, ec).filename().string();
    int index = 0;
    if (!ec && serialKind(name, index) > 0) {
        describeUsb(name, f);
    }
    f.byId = byIdPath(f.device);
    f.lockedBy = serialLockHolder(f.device);
}

// Port numbers first, in order; entries without a number after them.
unsigned order(const Found &f) {
    return f.number > 0 ? static_cast<unsigned>(f.number) : 0x10000u;
}

void listSerial(std::vector<Found> &out, const std::map<unsigned, PortTarget> &aliases) {
    std::error_code ec;
    std::vector<Found> ports;
    for (const auto &entry : fs::directory_iterator(deviceRoot() + "/dev", ec)) {
        const std::string name = entry.path().filename().string();
        int index = 0;
        const int kind = serialKind(name, index);
        if (kind < 0 || (kind == 0 && !uartFitted(name))) {
            continue;
        }
        Found f;
        f.kind = "serial";
        f.device = "/dev/" + name;
        if (std::any_of(aliases.begin(), aliases.end(),
                        [&](const auto &a) { return !a.second.path.empty() && sameDevice(a.second.path, f.device); })) {
            continue; // listed as its alias
        }
        describeDevice(f);
        // A built-in port has its number unless an alias took it; an adapter
        // is opened by its stable name, which survives re-plugging.
        if (kind == 0 && aliases.find(static_cast<unsigned>(index + 1)) == aliases.end()) {
            f.number = index + 1;
            f.resource = "ASRL" + std::to_string(f.number) + "::INSTR";
        } else {
            f.resource = "ASRL" + (f.byId.empty() ? f.device : f.byId) + "::INSTR";
        }
        ports.push_back(std::move(f));
    }
    std::sort(ports.begin(), ports.end(), [](const Found &a, const Found &b) {
        return order(a) != order(b) ? order(a) < order(b) : a.device < b.device;
    });
    for (const auto &[n, target] : aliases) {
        Found f;
        f.kind = "alias";
        f.number = static_cast<int>(n);
        f.resource = "ASRL" + std::to_string(n) + "::INSTR";
        if (target.kind == PortTarget::Kind::Tcp) {
            f.device = "tcp:" + target.host + ":" + std::to_string(target.port);
        } else {
            f.device = target.path;
        }
        f.note = target.origin;
        describeDevice(f);
        out.push_back(std::move(f));
    }
    const auto byNumber = [](const Found &a, const Found &b) { return order(a) < order(b); };
    std::stable_sort(out.begin(), out.end(), byNumber);
    // built-in ports among the aliases by number, adapters without one last
    std::vector<Found> merged;
    std::merge(out.begin(), out.end(), ports.begin(), ports.end(), std::back_inserter(merged), byNumber);
    out = std::move(merged);
}

void listGpib(std::vector<Found> &out) {
    std::string config;
    if (readWholeFile(gpibConfigPath(), config) != 0) {
        return; // no linux-gpib set up: nothing to list
    }
    for (const auto &section : gpibConfigSections(config)) {
        auto value = [&](const char *key) {
            const auto v = section.values.find(key);
            return v == section.values.end() ? std::string() : v->second;
        };
        const std::string minor = value("minor").empty() ? "0" : value("minor");
        Found f;
        if (section.kind == "interface") {
            f.kind = "gpib-board";
            f.resource = "GPIB" + minor + "::INTFC";
            f.device = gpibDevicePath(static_cast<int>(std::strtol(minor.c_str(), nullptr, 10)));
            f.model = value("board_type");
        } else if (section.kind == "device" && !value("pad").empty()) {
            f.kind = "gpib-device";
            f.resource =
                "GPIB" + minor + "::" + value("pad") +
                (value("sad").empty() || std::strtol(value("sad").c_str(), nullptr, 10) == 0 ? ""
                                                                                             : "::" + value("sad")) +
                "::INSTR";
        } else {
            continue;
        }
        f.note = value("name").empty() ? "" : "name " + value("name");
        out.push_back(std::move(f));
    }
}

void copy(ViChar *to, std::size_t size, const std::string &from) {
    std::snprintf(to, size, "%s", from.c_str());
}

} // namespace

} // namespace pelkor::visa

extern "C" PELKOR_VISA_API ViStatus pelkorFindResources(PelkorFoundResource list[], ViInt32 max, ViInt32 *count,
                                                        ViChar reason[]) {
    using namespace pelkor::visa;
    std::map<unsigned, PortTarget> aliases;
    std::string why;
    // Without the aliases the ports are still listed, by their own numbers:
    // the caller that goes on with them tells the failure with the port it concerns.
    const ViStatus aliasStatus = listSerialPortAliases(aliases, why);
    if (aliasStatus < 0) {
        aliases.clear();
        if (reason) {
            copy(reason, VI_FIND_BUFLEN, why);
        }
    }
    std::vector<Found> found;
    listSerial(found, aliases);
    listGpib(found);
    if (count) {
        *count = static_cast<ViInt32>(found.size());
    }
    for (std::size_t i = 0; list && i < found.size() && i < static_cast<std::size_t>(std::max(max, 0)); ++i) {
        PelkorFoundResource &r = list[i];
        const Found &f = found[i];
        copy(r.resource, sizeof r.resource, f.resource);
        copy(r.kind, sizeof r.kind, f.kind);
        copy(r.device, sizeof r.device, f.device);
        copy(r.byId, sizeof r.byId, f.byId);
        copy(r.vendor, sizeof r.vendor, f.vendor);
        copy(r.model, sizeof r.model, f.model);
        copy(r.serial, sizeof r.serial, f.serial);
        copy(r.usbId, sizeof r.usbId, f.usbId);
        copy(r.note, sizeof r.note, f.note);
        r.lockedBy = static_cast<ViInt32>(f.lockedBy);
    }
    return aliasStatus < 0 ? aliasStatus : VI_SUCCESS;
}
