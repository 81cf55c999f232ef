// The option string of a new session: defaults, names and values, DriverSetup
// taking the rest of the string, and the four errors with their elaborations.
#include "ivi_fixture.h"

#include <cstring>

using namespace ivitest;

namespace {

// Opens sessions with option strings and compares what they then report. For good strings,
// flagsOf() reads six boolean attributes into a Flags and driverSetupOf() reads the text, and both
// are held against a table row. For bad strings the test looks at the returned status, at the
// handle, and at the error record, which is kept under the null session because no session came
// into being. Sessions live in local variables, so each test disposes of what it opens.
struct Flags {
    ViBoolean rangeCheck, queryStatus, cache, simulate, recordCoercions, interchangeCheck;
    bool operator==(const Flags &) const = default;
};

Flags flagsOf(ViSession vi) {
    Flags f{};
    // Pairs each attribute with the address of its field in f, so one loop fills the whole struct.
    const std::pair<ViAttr, ViBoolean *> fields[] = {{IVI_ATTR_RANGE_CHECK, &f.rangeCheck},
                                                     {IVI_ATTR_QUERY_INSTR_STATUS, &f.queryStatus},
                                                     {IVI_ATTR_CACHE, &f.cache},
                                                     {IVI_ATTR_SIMULATE, &f.simulate},
                                                     {IVI_ATTR_RECORD_COERCIONS, &f.recordCoercions},
                                                     {IVI_ATTR_INTERCHANGE_CHECK, &f.interchangeCheck}};
    for (auto [id, field] : fields) {
        EXPECT_EQ(Ivi_GetAttributeViBoolean(vi, "", id, 0, field), VI_SUCCESS);
    }
    return f;
}

std::string driverSetupOf(ViSession vi) {
    char buf[256];
    EXPECT_EQ(Ivi_GetAttributeViString(vi, "", IVI_ATTR_DRIVER_SETUP, 0, sizeof buf, buf), VI_SUCCESS);
    return buf;
}

class OptionsTest : public EngineTest {};

TEST_F(OptionsTest, ValidOptionStringsGiveTheirSettings) {
    struct Case {
        const char *options;
        Flags flags;
        const char *driverSetup;
    };
    // The flags stand in the order of the struct, so {1, 0, 1, 1, 0, 0} means range check, cache
    // and simulate on. The rows show that case and blanks around names and values do not matter,
    // that the later of two equal names wins, and that empty pieces between commas are skipped.
    // DriverSetup keeps its commas and blanks, so the x=y behind it is text and no unknown option.
    const Case cases[] = {
        {"", {1, 0, 1, 1, 0, 0}, ""}, // every case runs with Simulate=1 in front
        {"rangecheck=false, CACHE = VI_FALSE", {0, 0, 0, 1, 0, 0}, ""},
        {" QueryInstrStatus = True ,RecordCoercions=1,InterchangeCheck=vi_true", {1, 1, 1, 1, 1, 1}, ""},
        {"RangeCheck=0,RangeCheck=1", {1, 0, 1, 1, 0, 0}, ""},
        {"DriverSetup=Model:ZMB20-50, Foo:1 ,x=y", {1, 0, 1, 1, 0, 0}, "Model:ZMB20-50, Foo:1 ,x=y"},
        {"Cache=0, driversetup= Model : ZK7-6 ", {1, 0, 0, 1, 0, 0}, " Model : ZK7-6 "},
        {"Cache=1,,", {1, 0, 1, 1, 0, 0}, ""},
    };
    for (const Case &c : cases) {
        // Simulate has to stand in front: behind DriverSetup it would become part of that text.
        const std::string options = std::string("Simulate=1,") + c.options;
        ViSession vi = openSession(options.c_str());
        ASSERT_NE(vi, static_cast<ViSession>(VI_NULL)) << options;
        EXPECT_TRUE(flagsOf(vi) == c.flags) << options;
        EXPECT_EQ(driverSetupOf(vi), c.driverSetup) << options;
        // The direct query functions must agree with the attributes read above.
        EXPECT_EQ(Ivi_Simulating(vi), VI_TRUE);
        EXPECT_EQ(Ivi_RangeChecking(vi), c.flags.rangeCheck);
        EXPECT_EQ(Ivi_QueryInstrStatus(vi), c.flags.queryStatus);
        EXPECT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    }
}

TEST_F(OptionsTest, EmptyOptionStringGivesTheDefaults) {
    ViSession vi = openSession("");
    // The fourth flag is 0 here: without the prefix of the table above, a session does not
    // simulate.
    EXPECT_TRUE(flagsOf(vi) == (Flags{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(driverSetupOf(vi), "");
    EXPECT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
    // A null pointer counts as an empty string.
    vi = openSession(nullptr);
    EXPECT_TRUE(flagsOf(vi) == (Flags{1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Ivi_Dispose(vi), VI_SUCCESS);
}

TEST_F(OptionsTest, BadOptionStringsFailWithAnElaborationNamingTheCulprit) {
    struct Case {
        const char *options;
        ViStatus status;
        const char *named;
    };
    // The named text is the part a user has to look for: the unknown name, the bad value or its
    // option, or, where the name is missing, the value left alone behind the equals sign. A value
    // of blanks counts as missing. A good option in front does not save the string.
    const Case cases[] = {
        {"Simulate=1,Simulat=1", IVI_ERROR_BAD_OPTION_NAME, "Simulat"},
        {"Spy=0", IVI_ERROR_BAD_OPTION_NAME, "Spy"},
        {"Simulate=maybe", IVI_ERROR_BAD_OPTION_VALUE, "maybe"},
        {"Cache=2", IVI_ERROR_BAD_OPTION_VALUE, "Cache"},
        {"Simulate", IVI_ERROR_MISSING_OPTION_VALUE, "Simulate"},
        {"RangeCheck= ,Simulate=1", IVI_ERROR_MISSING_OPTION_VALUE, "RangeCheck"},
        {"DriverSetup", IVI_ERROR_MISSING_OPTION_VALUE, "DriverSetup"},
        {"=1", IVI_ERROR_MISSING_OPTION_NAME, "1"},
        {"Simulate=1, = True", IVI_ERROR_MISSING_OPTION_NAME, "True"},
    };
    for (const Case &c : cases) {
        // Drops the error of the previous row, so that what is found below belongs to this one.
        Ivi_ClearErrorInfo(VI_NULL);
        // Not null, so the null expected below must have been written by the failing call.
        ViSession vi = 123;
        EXPECT_EQ(Ivi_SpecificDriverNew("Test", c.options, &vi), c.status) << c.options;
        EXPECT_EQ(vi, static_cast<ViSession>(VI_NULL));
        ViStatus primary = 0, secondary = 0;
        char elaboration[256] = "";
        ASSERT_EQ(Ivi_GetErrorInfo(VI_NULL, &primary, &secondary, elaboration), VI_SUCCESS);
        EXPECT_EQ(primary, c.status) << c.options;
        EXPECT_NE(std::strstr(elaboration, c.named), nullptr) << c.options << ": " << elaboration;
    }
}

} // namespace
