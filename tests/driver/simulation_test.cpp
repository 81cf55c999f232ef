// A driver session in simulation: model choice, attribute table, ratings,
// caching, range checking, identity, reset. No instrument and no I/O.
#include "driver_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace driver_test;

// Both kinds of rating test read their maxima through this. Each member starts at -1, which is no
// model's rating, so one that was never filled in cannot match an expected value.
struct Ratings {
    double voltage = -1, ovp = -1, current = -1;
};

// Every rating's table starts at 0.
Ratings ratingsOf(ViSession vi) {
    Ratings r;
    double minimum = -1;
    const struct {
        ViAttr attr;
        double *maximum;
    } tables[] = {{PELKOR_ATTR_VOLTAGE_LEVEL, &r.voltage},
                  {PELKOR_ATTR_OVP_LIMIT, &r.ovp},
                  {PELKOR_ATTR_CURRENT_LIMIT, &r.current}};
    // Each pass writes through the row's pointer straight into r, so reading a further rating
    // takes one new member and one new row.
    for (const auto &t : tables) {
        *t.maximum = tableMaximum(vi, t.attr, &minimum);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions return without a value and
        // so do not compile in a function that returns Ratings.
        EXPECT_EQ(0.0, minimum);
    }
    return r;
}

// ---- model choice ---------------------------------------------------------------

struct ModelChoice {
    // An option string for opening a session, with the voltage and current maxima that the chosen
    // model must then report.
    const char *options;
    double voltage, current;
};

TEST(SessionOpening, ModelComesFromTheModelEntryOrDefaultsToIndex15) {
    // Indices count from 0 in the order of the model list in ModelRatings below: ZMA12-100 is
    // entry 15, ZMB20-50 entry 27 and ZK250-0.25 the last, 58.
    const ModelChoice cases[] = {
        {"Simulate=1", 12.0, 100.0},                                   // default: ZMA12-100
        {"Simulate=1,DriverSetup=", 12.0, 100.0},                      // empty driver setup
        {"Simulate=1,DriverSetup=Foo:1", 12.0, 100.0},                 // no "Model" entry
        {"Simulate=1,DriverSetup=Model:ZMB20-50", 20.0, 50.0},         // index 27
        {"Simulate=1,DriverSetup=Model:   ZMB20-50  \t", 20.0, 50.0},  // blanks trimmed
        {"Simulate=1,DriverSetup=Model:ZK250-0.25", 250.0, 0.25},      // index 58
        {"Simulate=1,DriverSetup=Foo:1 Model:ZMA7.5-300", 7.5, 300.0}, // entry anywhere
    };
    for (const auto &c : cases) {
        ViSession vi = VI_NULL;
        // A failed open ends the whole test here, since the rating reads and the close below need
        // a live session.
        ASSERT_EQ(VI_SUCCESS, openSimulated(c.options, &vi)) << c.options;
        Ratings r = ratingsOf(vi);
        // The comparison is exact, with no tolerance. That works because every figure in the
        // cases, such as 7.5 or 0.25, has an exact binary form.
        EXPECT_EQ(c.voltage, r.voltage) << c.options;
        EXPECT_EQ(c.current, r.current) << c.options;
        EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
    }
}

// An option string that must be refused, with the full error text expected for it.
struct BadModel {
    const char *options;
    const char *elaboration;
};

// A missing Model entry falls back to the default, but one that is present has to match a model.
// The value runs to the end of the setup string, so "ZMB20-50, Foo:1" fails although ZMB20-50
// alone is valid. The match is case-sensitive, and a bare "Model" counts as an entry with an empty
// value.
TEST(SessionOpening, UnknownModelEntryFailsNamingTheWholeValue) {
    const BadModel cases[] = {
        {"Simulate=1,DriverSetup=Model:ZMB20-50, Foo:1", "Bad value for Model option in DriverSetup: ZMB20-50, Foo:1"},
        {"Simulate=1,DriverSetup=Model", "Bad value for Model option in DriverSetup: "},
        {"Simulate=1,DriverSetup=Model:", "Bad value for Model option in DriverSetup: "},
        {"Simulate=1,DriverSetup=Model:zmb20-50", "Bad value for Model option in DriverSetup: zmb20-50"},
        {"Simulate=1,DriverSetup=Model:ZMX1-1", "Bad value for Model option in DriverSetup: ZMX1-1"},
    };
    for (const auto &c : cases) {
        // Clears the record kept for the null session, so that what takeError reads below comes
        // from this case and not from an earlier one.
        Ivi_ClearErrorInfo(VI_NULL);
        // Starts nonzero, so the null check after the call proves that the failed open itself
        // wrote VI_NULL.
        ViSession vi = 1234;
        EXPECT_EQ(IVI_ERROR_BAD_OPTION_VALUE, openSimulated(c.options, &vi)) << c.options;
        EXPECT_EQ(VI_NULL, vi) << c.options;
        // the error of a failed open stays readable without a session
        ErrorInfo e = takeError(VI_NULL);
        EXPECT_EQ(IVI_ERROR_BAD_OPTION_VALUE, e.primary) << c.options;
        EXPECT_EQ(c.elaboration, e.elaboration);
    }
}

TEST(SessionOpening, NullHandleAddressIsRefusedWithoutASession) {
    char resource[] = "ASRL1::INSTR";
    Ivi_ClearErrorInfo(VI_NULL);
    // The secondary code gives the position of the bad argument. The handle address is the fourth
    // argument of Pelkor_init, hence VI_ERROR_PARAMETER4.
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_init(resource, VI_TRUE, VI_FALSE, nullptr));
    ErrorInfo e = takeError(VI_NULL);
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, e.primary);
    EXPECT_EQ(VI_ERROR_PARAMETER4, e.secondary);
    EXPECT_EQ("Null address for Instrument Handle", e.elaboration);

    // Here the handle address comes fifth, so the secondary code changes to VI_ERROR_PARAMETER5.
    // The different code also shows that the record belongs to this call and not to the one above.
    EXPECT_EQ(IVI_ERROR_INVALID_PARAMETER, Pelkor_InitWithOptions(resource, VI_TRUE, VI_FALSE, "Simulate=1", nullptr));
    e = takeError(VI_NULL);
    EXPECT_EQ(VI_ERROR_PARAMETER5, e.secondary);
    EXPECT_EQ("Null address for Instrument Handle", e.elaboration);
}

// An unknown option name has its own error code, distinct from the bad value code above, and it
// fails the open even though the Simulate entry before it is valid.
TEST(SessionOpening, BadOptionFailsAndLeavesTheHandleNull) {
    ViSession vi = 99;
    EXPECT_EQ(IVI_ERROR_BAD_OPTION_NAME, openSimulated("Simulate=1,Colour=red", &vi));
    EXPECT_EQ(VI_NULL, vi);
}

// ---- ratings of every model ------------------------------------------------------

// Decimal text of 1.1 x the decimal text v, e.g. "7.5" -> "8.25", "250" -> "275".
std::string elevenTenths(const std::string &v) {
    // The sum is done on the digits as an integer, because multiplying by 1.1 in binary floating
    // point can miss the double nearest to the decimal result. For "7.5" the loop leaves digits
    // "75" and decimals 1.
    std::string digits;
    int decimals = 0;
    bool afterPoint = false;
    for (char c : v) {
        if (c == '.') {
            afterPoint = true;
        } else {
            digits += c;
            decimals += afterPoint ? 1 : 0;
        }
    }
    // Times 11 with one more decimal place is times 1.1: 75 becomes 825 with two places, giving
    // "8.25", and 250 becomes 2750 with one place, giving "275.0".
    long long scaled = std::stoll(digits) * 11;
    decimals += 1;
    std::string s = std::to_string(scaled);
    // Keeps at least one digit before the point. "0.05" would give 55 with three places, padded to
    // "0055" and then "0.055". The voltages in this test are 6 or more and never need the padding.
    while (static_cast<int>(s.size()) <= decimals) {
        s.insert(s.begin(), '0');
    }
    s.insert(s.end() - decimals, '.');
    return s;
}

TEST(ModelRatings, EveryModelHasItsNameplateRatingsAsExactDecimals) {
    // index order of the model table; the name is family, volts, hyphen, amperes
    const char *models[] = {
        "ZMA7.5-300", "ZMA12-220",  "ZMA20-130",  "ZMA33-85",  "ZMA40-70",  "ZMA50-60",  "ZMA60-46",   "ZMA80-37",
        "ZMA100-28",  "ZMA150-18",  "ZMA300-9",   "ZMA420-7",  "ZMA600-4",  "ZMA6-200",  "ZMA7.5-140", "ZMA12-100",
        "ZMA20-60",   "ZMA35-35",   "ZMA40-30",   "ZMA45-30",  "ZMA60-20",  "ZMA100-12", "ZMA150-8",   "ZMA160-7.5",
        "ZMA300-4",   "ZMA600-2",   "ZMB7.5-130", "ZMB20-50",  "ZMB33-33",  "ZMB40-25",  "ZMB60-18",   "ZMB100-10",
        "ZMB150-7",   "ZMB300-3.5", "ZMB600-1.7", "ZMB7.5-80", "ZMB20-30",  "ZMB33-18",  "ZMB40-15",   "ZMB60-10",
        "ZMB100-6",   "ZMB150-4",   "ZMB300-2",   "ZMB600-1",  "ZMC7.5-67", "ZMC18-30",  "ZMC33-16",   "ZMC60-9",
        "ZMC120-4.5", "ZME15-20",   "ZME30-10",   "ZME60-5",   "ZK7-6",     "ZK15-4",    "ZK20-3",     "ZK30-2",
        "ZK60-1",     "ZK120-0.5",  "ZK250-0.25",
    };
    // Catches an entry lost or added while editing the list, which would shift the indices quoted
    // in the tests above.
    ASSERT_EQ(59u, std::size(models));
    for (const char *model : models) {
        std::string name = model;
        // The expected ratings come from the name itself. In "ZMA7.5-300" the first digit is at 3
        // and the hyphen at 6, so volts is "7.5" and amps is "300".
        size_t digit = name.find_first_of("0123456789");
        size_t hyphen = name.find('-');
        std::string volts = name.substr(digit, hyphen - digit);
        std::string amps = name.substr(hyphen + 1);

        ViSession vi = VI_NULL;
        ASSERT_EQ(VI_SUCCESS, openSimulated(std::string("Simulate=1,DriverSetup=Model:") + model, &vi)) << model;
        Ratings r = ratingsOf(vi);
        // Ratings such as the 1.7 A of ZMB600-1.7 have no exact binary form. Converting the
        // decimal text yields the nearest double, and the driver's table must hold that very
        // value.
        EXPECT_EQ(std::strtod(volts.c_str(), nullptr), r.voltage) << model;
        EXPECT_EQ(std::strtod(amps.c_str(), nullptr), r.current) << model;
        // The overvoltage limit must equal the decimal product, so a driver table computed as
        // volts * 1.1 could fail here by the last bit.
        EXPECT_EQ(std::strtod(elevenTenths(volts).c_str(), nullptr), r.ovp) << model << " OVP " << elevenTenths(volts);
        EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
    }
}

// ---- attribute table -------------------------------------------------------------------

TEST_F(SimulatedSession, AttributesStartAtTheirDefaults) {
    open();
    // The variables start at values other than the defaults expected first, so a call that reports
    // success without writing its result is caught.
    ViReal64 real = -1;
    ViBoolean boolean = VI_FALSE;
    ViInt32 integer = -1;
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
    EXPECT_EQ(0.0, real);
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_TRIGGERED_CURRENT_LIMIT, &real));
    EXPECT_EQ(0.1, real);
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViBoolean(vi, "1", PELKOR_ATTR_OUTPUT_ENABLED, &boolean));
    EXPECT_EQ(VI_TRUE, boolean);
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "", PELKOR_ATTR_REMOTE_MODE, &integer));
    EXPECT_EQ(PELKOR_VAL_REMOTE, integer);
    EXPECT_EQ("NONE", stringAttr(vi, PELKOR_ATTR_MASK_SETTING, "1"));
    // these answer from their callbacks even in simulation
    boolean = VI_FALSE;
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViBoolean(vi, "1", PELKOR_ATTR_OVP_ENABLED, &boolean));
    EXPECT_EQ(VI_TRUE, boolean);
    // The write is accepted but has no effect on what is read: the attribute still answers
    // VI_TRUE. The trigger source below behaves alike, taking 2 and reading back 0.
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViBoolean(vi, "1", PELKOR_ATTR_OVP_ENABLED, VI_FALSE));
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViBoolean(vi, "1", PELKOR_ATTR_OVP_ENABLED, &boolean));
    EXPECT_EQ(VI_TRUE, boolean);
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViInt32(vi, "1", PELKOR_ATTR_TRIGGER_SOURCE, 2));
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "1", PELKOR_ATTR_TRIGGER_SOURCE, &integer));
    EXPECT_EQ(0, integer);
}

TEST_F(SimulatedSession, HiddenAndDriverOnlyAttributesAreRefusedToCallers) {
    open();
    ViInt32 integer = 0;
    // IVI and VISA errors are negative and warnings positive, so "less than VI_SUCCESS" accepts
    // whichever error the driver picks but no warning.
    EXPECT_LT(Pelkor_GetAttributeViInt32(vi, "", PELKOR_ATTR_OPC_TIMEOUT, &integer), VI_SUCCESS);
    EXPECT_LT(Pelkor_GetAttributeViInt32(vi, "1", PELKOR_ATTR_INSTR_STATUS_REG, &integer), VI_SUCCESS);
    // This attribute can be read but not written by callers. The read that follows shows that the
    // refused write left the reply as it was.
    EXPECT_LT(Pelkor_SetAttributeViString(vi, "", PELKOR_ATTR_ID_QUERY_RESPONSE, "ID ZK7-6"), VI_SUCCESS);
    EXPECT_EQ("ID ZMA12-100 Version 1.14TR", stringAttr(vi, PELKOR_ATTR_ID_QUERY_RESPONSE));
}

TEST_F(SimulatedSession, CheckAccessorsRefuseAValueOfTheWrongType) {
    open();
    // The voltage level is a ViReal64, so checking a session value against it is a type mismatch
    // whatever the number. The next check uses the right type with a value inside the range.
    EXPECT_EQ(IVI_ERROR_TYPES_DO_NOT_MATCH, Pelkor_CheckAttributeViSession(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 1));
    EXPECT_EQ(VI_SUCCESS, Pelkor_CheckAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0));
}

TEST_F(SimulatedSession, CachedSetWithinFourDigitsKeepsTheFirstValue) {
    open();
    ViReal64 real = 0;
    ASSERT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0));
    // 5.00001 agrees with the cached 5.0 to four digits, so the set succeeds without replacing the
    // cached value. 5.01 differs in the third digit and is stored.
    ASSERT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.00001));
    ASSERT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
    EXPECT_EQ(5.0, real);
    ASSERT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.01));
    ASSERT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
    EXPECT_EQ(5.01, real);
    // the triggered level has a cache of its own
    ASSERT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_TRIGGERED_VOLTAGE_LEVEL, 7.0));
    ASSERT_EQ(VI_SUCCESS, Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real));
    EXPECT_EQ(5.01, real);
}

// One attribute write and whether the model's tables allow it. The value is a double for both
// kinds; isReal picks the setter, and integer cases are cast to ViInt32.
struct RangeCase {
    ViAttr attr;
    const char *channel;
    bool isReal;
    double value;
    bool inRange;
};

// Both ends of a range belong to it: 250.0 V passes and 250.01 V fails, as does -0.01 V. The OVP
// case at 275.0 also needs a stored limit that was not rounded below 275.
TEST(RangeChecking, ValuesOutsideTheTablesFailOnlyWhileRangeCheckingIsOn) {
    // model ZK250-0.25: 250 V, OVP 275 V, 0.25 A
    const RangeCase cases[] = {
        {PELKOR_ATTR_VOLTAGE_LEVEL, "1", true, 250.0, true},
        {PELKOR_ATTR_VOLTAGE_LEVEL, "1", true, 250.01, false},
        {PELKOR_ATTR_VOLTAGE_LEVEL, "1", true, -0.01, false},
        {PELKOR_ATTR_OVP_LIMIT, "1", true, 275.0, true},
        {PELKOR_ATTR_OVP_LIMIT, "1", true, 275.01, false},
        {PELKOR_ATTR_CURRENT_LIMIT, "1", true, 0.25, true},
        {PELKOR_ATTR_CURRENT_LIMIT, "1", true, 0.26, false},
        {PELKOR_ATTR_MAXIMUM_CURRENT_LIMIT, "1", true, 0.3, false},
        {PELKOR_ATTR_MAXIMUM_VOLTAGE, "1", true, 251.0, false},
        {PELKOR_ATTR_TRIGGERED_VOLTAGE_LEVEL, "1", true, 251.0, false},
        {PELKOR_ATTR_TRIGGERED_CURRENT_LIMIT, "1", true, 0.26, false},
        {PELKOR_ATTR_FAULT_DELAY, "1", true, 0.0, true},
        {PELKOR_ATTR_FAULT_DELAY, "1", true, 32.0, true},
        {PELKOR_ATTR_FAULT_DELAY, "1", true, 32.5, false},
        {PELKOR_ATTR_FOLDBACK_SETTING, "1", false, 0, true},
        {PELKOR_ATTR_FOLDBACK_SETTING, "1", false, 2, true},
        {PELKOR_ATTR_FOLDBACK_SETTING, "1", false, 3, false},
        {PELKOR_ATTR_FOLDBACK_SETTING, "1", false, -1, false},
        {PELKOR_ATTR_REMOTE_MODE, "", false, 0, true},
        {PELKOR_ATTR_REMOTE_MODE, "", false, 2, false},
    };
    // Range checking is chosen by an option at opening, so each setting gets its own session and
    // the full list of cases.
    for (bool rangeCheck : {true, false}) {
        ViSession vi = VI_NULL;
        std::string options =
            std::string("Simulate=1,RangeCheck=") + (rangeCheck ? "1" : "0") + ",DriverSetup=Model:ZK250-0.25";
        ASSERT_EQ(VI_SUCCESS, openSimulated(options, &vi));
        for (const auto &c : cases) {
            ViStatus status = c.isReal ? Pelkor_SetAttributeViReal64(vi, c.channel, c.attr, c.value)
                                       : Pelkor_SetAttributeViInt32(vi, c.channel, c.attr, (ViInt32)c.value);
            // With checking off, even a negative voltage or a foldback setting of 3 must be
            // accepted. With it on, a refusal must carry exactly IVI_ERROR_INVALID_VALUE.
            if (c.inRange || !rangeCheck) {
                EXPECT_EQ(VI_SUCCESS, status) << c.attr << " " << c.value << " rangeCheck " << rangeCheck;
            } else {
                EXPECT_EQ(IVI_ERROR_INVALID_VALUE, status) << c.attr << " " << c.value;
            }
        }
        EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
    }
}

TEST_F(SimulatedSession, FirstRecordedErrorIsKept) {
    open();
    // Since the first error wins, anything left over from opening would hide the one under test.
    Ivi_ClearErrorInfo(vi);
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 13.0));
    // Two more failures follow, a setting beyond the highest allowed 2 and a read on channel "9".
    // Neither may replace the record of the 13.0 V write.
    EXPECT_LT(Pelkor_SetAttributeViInt32(vi, "1", PELKOR_ATTR_FOLDBACK_SETTING, 7), VI_SUCCESS);
    EXPECT_LT(Pelkor_GetAttributeViReal64(vi, "9", PELKOR_ATTR_VOLTAGE_LEVEL, nullptr), VI_SUCCESS);
    ViStatus primary = 0, secondary = 0;
    // The call below is given no buffer size, so this array has to be large enough for the longest
    // elaboration.
    char elaboration[256] = "";
    EXPECT_EQ(VI_SUCCESS, Ivi_GetErrorInfo(vi, &primary, &secondary, elaboration));
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, primary);
}

// ---- identity ---------------------------------------------------------------------------

TEST_F(SimulatedSession, IdentityAttributesDescribeTheDriverAndTheSimulatedSupply) {
    // A model other than the default is chosen on purpose, to show that the identity strings do
    // not follow the choice. The rating tables do, as ModelRatings checks.
    open("Simulate=1,DriverSetup=Model:ZK60-1");
    // the simulated reply names the default model whatever model was chosen
    EXPECT_EQ("ID ZMA12-100 Version 1.14TR", stringAttr(vi, PELKOR_ATTR_ID_QUERY_RESPONSE));
    EXPECT_EQ("ZMA12-100", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_MODEL));
    EXPECT_EQ("Ostrane", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_MANUFACTURER));
    EXPECT_EQ("Ostrane Technology Inc.", stringAttr(vi, PELKOR_ATTR_SPECIFIC_DRIVER_VENDOR));
    EXPECT_EQ("DC Power Supply Driver", stringAttr(vi, PELKOR_ATTR_SPECIFIC_DRIVER_DESCRIPTION));
    EXPECT_EQ("VISA", stringAttr(vi, PELKOR_ATTR_IO_SESSION_TYPE));
    EXPECT_EQ("IviDCPwrBase,IviDCPwrTrigger,IviDCPwrSoftwareTrigger,IviDCPwrMeasurement",
              stringAttr(vi, PELKOR_ATTR_GROUP_CAPABILITIES));
    std::string models = stringAttr(vi, PELKOR_ATTR_SUPPORTED_INSTRUMENT_MODELS);
    // This list drops the hyphen and writes an underscore for the decimal point: ZMB7.5-80 becomes
    // ZMB7_580 and ZK250-0.25 becomes ZK2500_25. Its order also differs from that of the model
    // table, which begins with the ZMA family.
    EXPECT_EQ(0u, models.find("ZMB7_580,ZMB2030,"));
    // 58 commas separate 59 names, one for each model.
    EXPECT_EQ(58, std::count(models.begin(), models.end(), ','));
    EXPECT_NE(std::string::npos, models.find(",ZK2500_25"));

    struct {
        ViAttr attr;
        ViInt32 value;
    } const versions[] = {
        {PELKOR_ATTR_SPECIFIC_DRIVER_MAJOR_VERSION, 4},
        {PELKOR_ATTR_SPECIFIC_DRIVER_MINOR_VERSION, 10},
        {PELKOR_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MAJOR_VERSION, 2},
        {PELKOR_ATTR_SPECIFIC_DRIVER_CLASS_SPEC_MINOR_VERSION, 0},
    };
    for (const auto &v : versions) {
        // Set anew to -1 in each pass, so the expected 0 of the class specification's minor
        // version cannot come from a variable that was never written.
        ViInt32 value = -1;
        EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "", v.attr, &value));
        EXPECT_EQ(v.value, value) << v.attr;
    }
}

// ---- housekeeping in simulation ------------------------------------------------------------

TEST_F(SimulatedSession, ResetDisableAndRemoteModeSucceedWithoutASupply) {
    open("Simulate=1,QueryInstrStatus=1", VI_TRUE);
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, 5.0));
    EXPECT_EQ(VI_SUCCESS, Pelkor_reset(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_Disable(vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_ResetWithDefaults(vi));
    // The read below must return the local state, so in simulation the call has to store the mode
    // and not merely report success.
    EXPECT_EQ(VI_SUCCESS, Pelkor_SetRemoteMode(vi, PELKOR_VAL_LOCAL));
    ViInt32 mode = -1;
    EXPECT_EQ(VI_SUCCESS, Pelkor_GetAttributeViInt32(vi, "", PELKOR_ATTR_REMOTE_MODE, &mode));
    EXPECT_EQ(PELKOR_VAL_LOCAL, mode);
    // range checking refuses a remote state that does not exist
    EXPECT_EQ(IVI_ERROR_INVALID_VALUE, Pelkor_SetRemoteMode(vi, 2));
    // the identity survives the invalidation of the cache
    EXPECT_EQ("ZMA12-100", stringAttr(vi, PELKOR_ATTR_INSTRUMENT_MODEL));
}

TEST_F(SimulatedSession, ResetWaitsForTheLockHeldByAnotherThread) {
    open();
    // Ivi_LockSession and Ivi_UnlockSession use this flag to track whether the caller holds the
    // lock. It has to start as VI_FALSE, or the lock call would assume the lock is already held
    // and take nothing.
    ViBoolean held = VI_FALSE;
    ASSERT_EQ(VI_SUCCESS, Ivi_LockSession(vi, &held));
    // Atomic because this thread reads it while the other may be writing. The plain status is read
    // only after join, which orders the two accesses.
    std::atomic<bool> done{false};
    ViStatus status = -1;
    std::thread other([&] {
        status = Pelkor_reset(vi);
        done = true;
    });
    // Gives the other thread time to enter Pelkor_reset. If the reset ignored the lock, done would
    // normally be set by the end of the pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    // the holder may re-enter its own lock meanwhile
    EXPECT_EQ(VI_SUCCESS, Pelkor_reset(vi));
    // The unlock must come before the join: the other thread cannot finish its reset while this
    // one holds the lock, so joining first would wait forever.
    ASSERT_EQ(VI_SUCCESS, Ivi_UnlockSession(vi, &held));
    other.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(VI_SUCCESS, status);
}

// Pelkor_close takes the handle by value, so vi still holds the old number. Both a read and a
// second close with it must report an error.
TEST(SessionClosing, ClosedHandleIsNoLongerUsable) {
    ViSession vi = VI_NULL;
    ASSERT_EQ(VI_SUCCESS, openSimulated("Simulate=1", &vi));
    EXPECT_EQ(VI_SUCCESS, Pelkor_close(vi));
    ViReal64 real = 0;
    EXPECT_LT(Pelkor_GetAttributeViReal64(vi, "1", PELKOR_ATTR_VOLTAGE_LEVEL, &real), VI_SUCCESS);
    EXPECT_LT(Pelkor_close(vi), VI_SUCCESS);
}

} // namespace
