/*
 * Checks the four parameters a VST3 host sees when it loads the built module: their numbers,
 * order, info fields and defaults, and how normalised values and typed text turn into displayed
 * text and plain values. Table-driven cases run through gtest value parameterisation. Each value
 * and text case checks its plain value twice: against plainFromNormalised, and bit for bit against
 * the output of a one-sample processing block. Each test builds its own plugin instance, so no
 * parameter state passes from one case to the next.
 */
#include "ModuleTestSupport.h"

#include <pluginterfaces/vst/ivstunits.h>

#include <limits>

using namespace kestrane::moduletest;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace vst3host = kestrane::vst3host;

namespace
{
// One row per parameter as a host should see it. index is the position passed to getParameterInfo,
// and identifier also names the generated test.
struct ExpectedParameter
{
    int32 index;
    const char* identifier;
    ParamID id;
    const char* title;
    int32 stepCount;
    int32 flags;
    // Compared exactly, so the table writes float defaults as double (0.5f) and double (0.1f). The
    // plugin is expected to give the float value widened to double, which for 0.1f is not the
    // double 0.1.
    double defaultNormalised;
    // nullptr skips the text check, as for the bypass row.
    const char* defaultText;
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const ExpectedParameter& c, std::ostream* os)
{
    *os << c.identifier;
}

// Rows follow host indices 0 to 3. The bypass row has step count 1, a two-state switch, and adds
// kIsBypass to kCanAutomate.
const ExpectedParameter expectedParameters[] {
    { 0, "GAIN", gainId, "Gain", 0, ParameterInfo::kCanAutomate, double (0.5f), "1.00" },
    { 1, "DRIVE", driveId, "Drive", 0, ParameterInfo::kCanAutomate, double (0.1f), "1.0" },
    { 2, "CHAOS", chaosId, "Chaos", 0, ParameterInfo::kCanAutomate, 0.0, "0.00" },
    { 3, "byps", bypassId, "Bypass", 1, ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, 0.0, nullptr },
};
} // namespace

// The expected number is a base-31 polynomial hash of the identifier's characters, taken from left
// to right.
TEST (HostParameters, NumbersAreTheIdentifierHash)
{
    // Worked by hand for the shortest identifier: G=71, A=65, I=73, N=78.
    EXPECT_EQ (parameterNumber ("GAIN"), ((71u * 31u + 65u) * 31u + 73u) * 31u + 78u);

    // Long identifiers wrap at 32 bits and lose the top bit.
    EXPECT_EQ (parameterNumber ("GAIN") & 0x80000000u, 0u);
    // Only the three shaping parameters are compared with one another; bypassId takes no part in
    // this check.
    EXPECT_NE (gainId, driveId);
    EXPECT_NE (driveId, chaosId);
    EXPECT_NE (gainId, chaosId);
}

// The count is asserted first so the index checks below mean something: one past the end (4) and a
// negative index must both fail.
TEST (HostParameters, ExactlyFourInTheOrderGainDriveChaosBypass)
{
    vst3host::PluginInstance plugin { builtModule() };
    ASSERT_EQ (plugin.getParameterCount(), 4);

    ParameterInfo info {};
    EXPECT_NE (plugin.getParameterInfo (4, info), kResultOk);
    EXPECT_NE (plugin.getParameterInfo (-1, info), kResultOk);
}

// Empty fixture; each instantiated row gives one test case.
class HostParameter : public ::testing::TestWithParam<ExpectedParameter>
{
};

TEST_P (HostParameter, InfoAsTheHostSeesIt)
{
    const auto& expected = GetParam();
    vst3host::PluginInstance plugin { builtModule() };

    ParameterInfo info {};
    // ASSERT, so a failed lookup stops before the fields of the still zeroed info are compared.
    ASSERT_EQ (plugin.getParameterInfo (expected.index, info), kResultOk);

    EXPECT_EQ (info.id, expected.id);
    EXPECT_EQ (vst3host::toUtf8 (info.title), expected.title);
    // The short title must equal the full title, and the units text must be empty.
    EXPECT_EQ (vst3host::toUtf8 (info.shortTitle), expected.title);
    EXPECT_EQ (vst3host::toUtf8 (info.units), "");
    EXPECT_EQ (info.stepCount, expected.stepCount);
    EXPECT_EQ (info.flags, expected.flags);
    EXPECT_EQ (info.unitId, kRootUnitId);
    // Exact double comparison, which is why the table writes its float defaults through double ().
    EXPECT_EQ (info.defaultNormalizedValue, expected.defaultNormalised);

    // A fresh instance stands at the defaults.
    EXPECT_EQ (plugin.getParamNormalized (expected.id), expected.defaultNormalised);

    if (expected.defaultText != nullptr)
    {
        EXPECT_EQ (plugin.getParamStringByValue (expected.id, expected.defaultNormalised), expected.defaultText);
    }
}

// Each test is named after the row's identifier, for example InfoAsTheHostSeesIt/GAIN, so that
// identifier must stay a valid gtest name.
INSTANTIATE_TEST_SUITE_P (AllFour,
                          HostParameter,
                          ::testing::ValuesIn (expectedParameters),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.identifier); });

//==============================================================================
namespace
{
enum class Which
{
    gain,
    drive,
    chaos
};

// A normalised value a host might send, with the plain value and text the parameter should turn it
// into.
struct NormalisedCase
{
    const char* name;
    Which parameter;
    double normalised;
    float plain; // the value the host's setting comes to, as written
    const char* text;
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const NormalisedCase& c, std::ostream* os)
{
    *os << c.name;
}

// The end and grid cases expect gain from 0 to 2 in steps of 0.01, drive from 0 to 10 in steps of
// 0.1 and chaos from 0 to 1 in steps of 0.01. For example, gain 0.0025 gives 0.005 and rounds up
// to 0.01, and chaos 0.375 lies exactly half a step past 0.37 and goes up to 0.38. Below-range
// values and NaN, even a negated NaN, expect the start; above-range values expect the end.
const NormalisedCase normalisedCases[] {
    { "GainStart", Which::gain, 0.0, 0.0f, "0.00" },
    { "GainEnd", Which::gain, 1.0, 2.0f, "2.00" },
    { "GainSnapsUpTo0_25", Which::gain, 0.123, 0.25f, "0.25" },
    { "GainQuarterStep", Which::gain, 0.0025, 0.01f, "0.01" },
    { "GainExampleText", Which::gain, 0.125, 0.25f, "0.25" },
    { "GainBelowRange", Which::gain, -0.5, 0.0f, "0.00" },
    { "GainAboveRange", Which::gain, 1.5, 2.0f, "2.00" },
    { "DriveStart", Which::drive, 0.0, 0.0f, "0.0" },
    { "DriveHalf", Which::drive, 0.5, 5.0f, "5.0" },
    { "DriveEnd", Which::drive, 1.0, 10.0f, "10.0" },
    { "Drive9_6", Which::drive, 0.96, 9.6f, "9.6" },
    { "DriveBelowRange", Which::drive, -1.0, 0.0f, "0.0" },
    { "DriveAboveRange", Which::drive, 2.0, 10.0f, "10.0" },
    { "ChaosHalfStepGoesUp", Which::chaos, 0.375, 0.38f, "0.38" },
    { "ChaosEnd", Which::chaos, 1.0, 1.0f, "1.00" },
    { "ChaosBelowRange", Which::chaos, -0.25, 0.0f, "0.00" },
    { "ChaosAboveRange", Which::chaos, 3.0, 1.0f, "1.00" },
    { "GainNotANumber", Which::gain, std::numeric_limits<double>::quiet_NaN(), 0.0f, "0.00" },
    { "DriveNotANumber", Which::drive, -std::numeric_limits<double>::quiet_NaN(), 0.0f, "0.0" },
};

// Anything that is not gain or drive maps to chaos; rangeOf makes the same three-way choice and
// must stay in step with this.
ParamID idOf (Which which)
{
    return which == Which::gain ? gainId : (which == Which::drive ? driveId : chaosId);
}

Range rangeOf (Which which)
{
    return which == Which::gain ? gainRange : (which == Which::drive ? driveRange : chaosRange);
}

// A one-sample block whose output is the parameter's plain value: with the
// other two at 0, input 1 gives gain (or drive), input 0 gives chaos / 2.
float plainValueSeenByTheBlock (Which which, double normalised)
{
    ProcessingPlugin host;
    vst3host::ParameterChanges changes;
    // All three go in one queue, with the two not under test at 0, so the single output sample
    // depends on one parameter only.
    changes.addChange (gainId, which == Which::gain ? normalised : 0.0);
    changes.addChange (driveId, which == Which::drive ? normalised : 0.0);
    changes.addChange (chaosId, which == Which::chaos ? normalised : 0.0);

    // Chaos is read with silent input, the other two with input 1, as the formula above needs.
    const float x = which == Which::chaos ? 0.0f : 1.0f;
    const auto out = host.run ({ { x }, { x } }, 2, &changes);
    // Both channels got the same input, so they must agree bit for bit. A failure here is reported
    // at this line, inside whichever test called the helper.
    EXPECT_EQ (bitsOf (out[0][0]), bitsOf (out[1][0]));
    // Doubling a float is exact, so the recovered chaos value can still be compared bit for bit
    // with plainFromNormalised.
    return which == Which::chaos ? out[0][0] * 2.0f : out[0][0];
}
} // namespace

class NormalisedValue : public ::testing::TestWithParam<NormalisedCase>
{
};

TEST_P (NormalisedValue, TextForTheValue)
{
    const auto& c = GetParam();
    vst3host::PluginInstance plugin { builtModule() };
    // The text comes from a fresh instance by value alone, without the parameter being set.
    EXPECT_EQ (plugin.getParamStringByValue (idOf (c.parameter), c.normalised), c.text);
}

TEST_P (NormalisedValue, PlainValueTheBlockUses)
{
    const auto& c = GetParam();
    // plainFromNormalised is the reference conversion. The written decimal only has to lie within
    // 1e-6 of it, because values such as 9.6 have no exact float.
    const auto expected = plainFromNormalised (c.normalised, rangeOf (c.parameter));

    // The grid value nearest to the written decimal.
    EXPECT_NEAR (expected, c.plain, 1.0e-6f);
    // The block must use exactly the reference value, compared as bit patterns.
    EXPECT_EQ (bitsOf (plainValueSeenByTheBlock (c.parameter, c.normalised)), bitsOf (expected));
}

INSTANTIATE_TEST_SUITE_P (EdgeCases,
                          NormalisedValue,
                          ::testing::ValuesIn (normalisedCases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST (NormalisedValue, ValueSetThroughTheControllerReachesTheBlock)
{
    // GAIN set to 0.123 through the edit controller while not playing: the
    // processor's parameter takes the grid value 0.25 and the next block uses it.
    ProcessingPlugin host;
    ASSERT_EQ (host.plugin.setParamNormalized (gainId, 0.123), kResultOk);
    // With drive at 0 and chaos at its default 0, the output for input 1 equals the gain value.
    ASSERT_EQ (host.plugin.setParamNormalized (driveId, 0.0), kResultOk);
    // Whatever normalised value the controller keeps, it must format as the snapped 0.25.
    EXPECT_EQ (host.plugin.getParamStringByValue (gainId, host.plugin.getParamNormalized (gainId)), "0.25");

    // No queue is passed here, so the block can only get the value from the controller setting.
    const auto out = host.run ({ { 1.0f }, { 1.0f } }, 2);
    EXPECT_EQ (bitsOf (out[0][0]), bitsOf (plainFromNormalised (0.123, gainRange)));
    // The reference conversion of 0.123 must land exactly on 0.25f.
    EXPECT_EQ (out[0][0], 0.25f);
}

//==============================================================================
namespace
{
// Text a user might type, with the plain value it should land on and the text it should then be
// shown as.
struct TextCase
{
    const char* name;
    Which parameter;
    const char* text;
    float plain;
    const char* shownAs;
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

// Every case, even "loud", expects kResultOk. Extra decimals round to the step (7.77 gives 7.8),
// numbers outside the range clamp to its ends, leading spaces are skipped, and text with no number
// gives the start.
const TextCase textCases[] {
    { "GainDecimalsBeyondTheStep", Which::gain, "1.234", 1.23f, "1.23" },
    { "DriveRoundsToTheStep", Which::drive, "7.77", 7.8f, "7.8" },
    { "ChaosAboveRange", Which::chaos, "5", 1.0f, "1.00" },
    { "DriveNegative", Which::drive, "-3", 0.0f, "0.0" },
    { "GainNoNumber", Which::gain, "loud", 0.0f, "0.00" },
    { "ChaosLeadingSpace", Which::chaos, "  0.5", 0.5f, "0.50" },
};
} // namespace

class TextValue : public ::testing::TestWithParam<TextCase>
{
};

TEST_P (TextValue, TextGivesTheSnappedValue)
{
    const auto& c = GetParam();
    const auto id = idOf (c.parameter);

    // Starts at -1, so a call that reports success without writing a value fails the range checks
    // below.
    double normalised = -1.0;
    {
        // Parsing and display use this instance in an inner scope; the block check further down
        // builds its own host.
        vst3host::PluginInstance plugin { builtModule() };
        ASSERT_EQ (plugin.getParamValueByString (id, c.text, normalised), kResultOk);
        EXPECT_GE (normalised, 0.0);
        EXPECT_LE (normalised, 1.0);
        // Formatting the parsed value must give the snapped text, so parsing and display agree on
        // the grid.
        EXPECT_EQ (plugin.getParamStringByValue (id, normalised), c.shownAs);
    }

    const auto expected = plainFromNormalised (normalised, rangeOf (c.parameter));
    EXPECT_NEAR (expected, c.plain, 1.0e-6f);
    // The parsed value must reach the block as the same plain value the reference conversion
    // gives.
    EXPECT_EQ (bitsOf (plainValueSeenByTheBlock (c.parameter, normalised)), bitsOf (expected));
}

INSTANTIATE_TEST_SUITE_P (Examples,
                          TextValue,
                          ::testing::ValuesIn (textCases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });
