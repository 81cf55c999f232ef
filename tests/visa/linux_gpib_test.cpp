// GPIB opens against the real linux-gpib user library. There is no kernel module and no
// adapter here, so these are its failure paths: what the user sees on a machine whose
// setup is not finished, and what the library does to a process that opens many sessions.
#include "Pelkor.h"
#include "visa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kDir = PELKOR_LINUX_GPIB_DIR;
const std::string kConfig = kDir + "/gpib.conf";

// The library prints its own lines for every failed open; a loop of hundreds would bury the report.
class QuietStderr {
public:
    QuietStderr() : saved_(::dup(2)) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStderr() {
        ::dup2(saved_, 2);
        ::close(saved_);
    }

private:
    int saved_;
};

class LinuxGpib : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access((kDir + "/libgpib.so.0").c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no linux-gpib user library in " << kDir;
        }
        ::setenv("PELKOR_GPIB_LIBRARY", (kDir + "/libgpib.so.0").c_str(), 1);
        ::setenv("IB_CONFIG", kConfig.c_str(), 1);
        ASSERT_EQ(viOpenDefaultRM(&rm_), VI_SUCCESS);
    }
    void TearDown() override { viClose(rm_); }

    struct Outcome {
        ViStatus status;
        std::string text;
    };
    Outcome open(const std::string &name) {
        ViSession vi = VI_NULL;
        Outcome o{viOpen(rm_, name.c_str(), VI_NULL, 100, &vi), {}};
        EXPECT_EQ(vi, VI_NULL) << name;
        char desc[256] = "";
        viStatusDesc(rm_, o.status, desc);
        o.text = desc;
        return o;
    }

    ViSession rm_ = VI_NULL;
};

bool exists(const std::string &path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

TEST_F(LinuxGpib, FailedOpenSaysWhichSetupStepIsMissing) {
    const struct {
        std::string config, name;
        ViStatus status;
        std::string text;
    } cases[] = {
        {"/nonexistent/gpib.conf", "GPIB0::5::INSTR", VI_ERROR_INTF_NUM_NCONFIG,
         "GPIB board 0 is not configured: cannot read /nonexistent/gpib.conf (No such file or directory)"},
        {kConfig, "GPIB1::5::INSTR", VI_ERROR_INTF_NUM_NCONFIG,
         "GPIB board 1 is not configured: no interface with minor = 1 in " + kConfig},
        {kConfig, "GPIB0::5::INSTR", VI_ERROR_INTF_NUM_NCONFIG,
         "GPIB board 0 is not configured: no /dev/gpib0, so the linux-gpib kernel module is not loaded"},
        {kConfig, "GPIB16::5::INSTR", VI_ERROR_INTF_NUM_NCONFIG, "linux-gpib supports boards 0 to 15"},
        {kConfig, "GPIB65535::5::INSTR", VI_ERROR_INTF_NUM_NCONFIG, "linux-gpib supports boards 0 to 15"},
    };
    for (const auto &c : cases) {
        if (c.name == "GPIB0::5::INSTR" && c.config == kConfig && exists("/dev/gpib0")) {
            continue; // a machine with the module loaded fails at a later step
        }
        ::setenv("IB_CONFIG", c.config.c_str(), 1);
        const Outcome o = open(c.name);
        EXPECT_EQ(o.status, c.status) << c.name << " with " << c.config;
        EXPECT_NE(o.text.find(c.text), std::string::npos) << o.text;
        EXPECT_EQ(o.text.find("/dev/tty"), std::string::npos) << o.text; // serial hints are for serial ports
    }
}

TEST_F(LinuxGpib, ManyOpensInOneProcessAllEndTheSameWay) {
    const Outcome first = open("GPIB0::5::INSTR");
    ASSERT_EQ(first.status, VI_ERROR_INTF_NUM_NCONFIG) << first.text;
    QuietStderr quiet;
    for (int i = 1; i < 300; ++i) {
        const Outcome o = open("GPIB0::5::INSTR");
        ASSERT_EQ(o.status, first.status) << "open " << i + 1 << ": " << o.text;
        ASSERT_EQ(o.text, first.text) << "open " << i + 1;
    }
}

TEST_F(LinuxGpib, TheDriverPassesTheMissingStepOnToTheUser) {
    // What the front panel does on Connect, and the description its error report shows.
    char resource[] = "GPIB0::5::INSTR";
    char options[] = "Simulate=0,RangeCheck=0,QueryInstrStatus=1,Cache=1";
    ViSession vi = VI_NULL;
    const ViStatus status = Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, options, &vi);
    EXPECT_LT(status, 0);
    ViChar message[256] = "";
    Pelkor_error_message(VI_NULL, status, message);
    EXPECT_NE(std::string(message).find("GPIB board 0"), std::string::npos) << message;
    EXPECT_NE(std::string(message).find("/dev/gpib0"), std::string::npos) << message;
}
