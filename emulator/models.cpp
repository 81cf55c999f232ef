// The 59 supported models and their ratings.
#include "emulator.h"

#include <cmath>
#include <string>

namespace pelkor::emu {
namespace {

// Only the name is stored; the ratings follow from it ("family volts-amps"), and the OVP
// maximum is 1.1 x rated voltage rounded to the decimal it is on the front panel.
constexpr const char *kNames[] = {
    "ZMA7.5-300", "ZMA12-220",  "ZMA20-130",  "ZMA33-85",  "ZMA40-70",  "ZMA50-60",  "ZMA60-46",   "ZMA80-37",
    "ZMA100-28",  "ZMA150-18",  "ZMA300-9",   "ZMA420-7",  "ZMA600-4",  "ZMA6-200",  "ZMA7.5-140", "ZMA12-100",
    "ZMA20-60",   "ZMA35-35",   "ZMA40-30",   "ZMA45-30",  "ZMA60-20",  "ZMA100-12", "ZMA150-8",   "ZMA160-7.5",
    "ZMA300-4",   "ZMA600-2",   "ZMB7.5-130", "ZMB20-50",  "ZMB33-33",  "ZMB40-25",  "ZMB60-18",   "ZMB100-10",
    "ZMB150-7",   "ZMB300-3.5", "ZMB600-1.7", "ZMB7.5-80", "ZMB20-30",  "ZMB33-18",  "ZMB40-15",   "ZMB60-10",
    "ZMB100-6",   "ZMB150-4",   "ZMB300-2",   "ZMB600-1",  "ZMC7.5-67", "ZMC18-30",  "ZMC33-16",   "ZMC60-9",
    "ZMC120-4.5", "ZME15-20",   "ZME30-10",   "ZME60-5",   "ZK7-6",     "ZK15-4",    "ZK20-3",     "ZK30-2",
    "ZK60-1",     "ZK120-0.5",  "ZK250-0.25",
};

double parsePlain(std::string_view text) {
    // Plain "123.45" only; locale-independent by construction.
    double value = 0, scale = 0;
    for (char c : text) {
        if (c == '.') {
            scale = 1;
        } else {
            value = value * 10 + (c - '0');
            if (scale > 0)
                scale *= 10;
        }
    }
    return scale > 0 ? value / scale : value;
}

ModelInfo makeModel(std::string_view name) {
    ModelInfo m;
    m.name = std::string(name);
    std::size_t digits = name.find_first_of("0123456789");
    std::string_view fam = name.substr(0, digits);
    m.family = fam == "ZMA"   ? Family::ZMA
               : fam == "ZMB" ? Family::ZMB
               : fam == "ZMC" ? Family::ZMC
               : fam == "ZME" ? Family::ZME
                              : Family::ZK;
    std::size_t dash = name.find('-');
    m.volts = parsePlain(name.substr(digits, dash - digits));
    m.amps = parsePlain(name.substr(dash + 1));
    // 1.1 x V has at most three decimals for these ratings; round away binary noise.
    m.ovpMax = std::round(m.volts * 1.1 * 1000.0) / 1000.0;
    return m;
}

} // namespace

const std::vector<ModelInfo> &modelTable() {
    static const std::vector<ModelInfo> table = [] {
        std::vector<ModelInfo> t;
        for (const char *n : kNames)
            t.push_back(makeModel(n));
        return t;
    }();
    return table;
}

const ModelInfo *findModel(std::string_view name) {
    for (const auto &m : modelTable())
        if (m.name == name)
            return &m;
    return nullptr;
}

const char *familyName(Family family) {
    switch (family) {
    case Family::ZMA:
        return "ZMA";
    case Family::ZMB:
        return "ZMB";
    case Family::ZMC:
        return "ZMC";
    case Family::ZME:
        return "ZME";
    case Family::ZK:
        return "ZK";
    }
    return "?";
}

} // namespace pelkor::emu
