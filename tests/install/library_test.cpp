// libpelkor.so as another program loads it: it exports the driver's functions
// and nothing else, so it lives beside any other VISA or IVI library.
#include "Pelkor.h"
#include "emulator.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Every dynamic symbol the library defines.
std::vector<std::string> definedSymbols(const char *library) {
    std::vector<std::string> names;
    // through the shell on purpose: the library's path is the test's own
    FILE *pipe = popen(("nm -D --defined-only " + std::string(library)).c_str(), "r"); // NOLINT(cert-env33-c)
    // An empty list is not mistaken for a clean library: the caller also requires one known
    // function to be present.
    if (pipe == nullptr)
        return names;
    char line[512];
    while (fgets(line, sizeof line, pipe) != nullptr) {
        char name[400];
        // A line reads address, type, name; the first two are skipped. The width 399 leaves room
        // for the terminating zero in name, and lines with fewer fields are ignored.
        if (std::sscanf(line, "%*s %*s %399s", name) == 1)
            names.emplace_back(name);
    }
    pclose(pipe);
    return names;
}

} // namespace

TEST(SharedLibrary, ExportsTheDriversFunctionsOnly) {
    const auto names = definedSymbols(PELKOR_LIBRARY_PATH);
    std::string others;
    bool init = false;
    for (const auto &name : names) {
        init = init || name == "Pelkor_InitWithOptions";
        // rfind with position 0 can match only at the start, so this is a prefix test. The strays
        // are collected to name them all in one failure.
        if (name.rfind("Pelkor_", 0) != 0)
            others += name + " ";
    }
    EXPECT_TRUE(init) << names.size() << " symbols";
    EXPECT_EQ("", others);
}

TEST(SharedLibrary, AnotherVisaLoadedFirstNeverReceivesTheDriversCalls) {
    // Loaded first and with RTLD_GLOBAL, its symbols come ahead in the lookup order. A VISA or IVI
    // reference the driver left open to dynamic binding would land here.
    void *other = dlopen(OTHER_VISA_PATH, RTLD_NOW | RTLD_GLOBAL);
    ASSERT_NE(nullptr, other) << dlerror();
    void *driver = dlopen(PELKOR_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, driver) << dlerror();
    // Taken from the loaded library by dlsym; decltype only borrows the signature from the header.
    auto init = reinterpret_cast<decltype(&Pelkor_InitWithOptions)>(dlsym(driver, "Pelkor_InitWithOptions"));
    auto measure = reinterpret_cast<decltype(&Pelkor_Measure)>(dlsym(driver, "Pelkor_Measure"));
    auto configure =
        reinterpret_cast<decltype(&Pelkor_ConfigureVoltageLevel)>(dlsym(driver, "Pelkor_ConfigureVoltageLevel"));
    auto limit =
        reinterpret_cast<decltype(&Pelkor_ConfigureCurrentLimit)>(dlsym(driver, "Pelkor_ConfigureCurrentLimit"));
    auto output =
        reinterpret_cast<decltype(&Pelkor_ConfigureOutputEnabled)>(dlsym(driver, "Pelkor_ConfigureOutputEnabled"));
    auto close = reinterpret_cast<decltype(&Pelkor_close)>(dlsym(driver, "Pelkor_close"));
    ASSERT_TRUE(init && measure && configure && limit && output && close);

    pelkor::emu::Emulator emu(pelkor::emu::Options{});
    // Simulate=0 over a real socket makes the driver go through its I/O calls, the ones the other
    // library could catch.
    const std::string resource = "TCPIP::127.0.0.1::" + std::to_string(emu.serveTcp()) + "::SOCKET";
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, init(const_cast<ViChar *>(resource.c_str()), VI_TRUE, VI_FALSE,
                               "Simulate=0,RangeCheck=1,QueryInstrStatus=1,Cache=1", &vi));
    EXPECT_EQ(VI_SUCCESS, limit(vi, "1", IVIDCPWR_VAL_CURRENT_REGULATE, 1.0));
    EXPECT_EQ(VI_SUCCESS, configure(vi, "1", 2.5));
    EXPECT_EQ(VI_SUCCESS, output(vi, "1", VI_TRUE));
    ViReal64 volts = 0.0;
    EXPECT_EQ(VI_SUCCESS, measure(vi, "1", IVIDCPWR_VAL_MEASURE_VOLTAGE, &volts));
    EXPECT_NEAR(2.5, volts, 0.01);
    EXPECT_EQ(VI_SUCCESS, close(vi));

    // Each entry point of the other library counts its calls, so zero covers the whole session
    // from open to close.
    EXPECT_EQ(0, *static_cast<int *>(dlsym(other, "otherVisaCalls")));
    // Both stay loaded: LeakSanitizer would take what unloaded globals held for leaks.
}
