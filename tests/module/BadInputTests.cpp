/*
 * Feeds the processor samples and calls that a careless host might send, then checks the output
 * bit for bit against shapeBlockFlushingDenormals or against silence. The inputs are NaNs,
 * infinities, extreme floats and subnormals, empty and oversized blocks, a switched-off input bus,
 * and arrangement changes while active. Each test builds a ProcessingPlugin, may queue normalised
 * parameter changes through vst3host::ParameterChanges, and runs blocks through run or directly
 * through process or processData. Many tests then run an ordinary block to show that nothing from
 * the bad call carries over. Comparisons use raw bit patterns, so signed zeros and NaN payloads
 * count as differences.
 */
#include "ModuleTestSupport.h"

#include <cfloat>
#include <limits>

using namespace kestrane::moduletest;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace vst3host = kestrane::vst3host;

namespace
{
// Plain (not normalised) parameter values, in the order the shaping reference takes them.
struct Plain
{
    float gain, drive, chaos;
};

// Plain values a fresh instance is expected to use before any parameter change arrives.
constexpr Plain defaultValues { 1.0f, 1.0f, 0.0f };

// Builds the reference from the same input and plain settings, then compares bit patterns rather
// than values. A NaN therefore matches only a NaN with the same bits, and +0 differs from -0.
void expectShaped (const std::vector<float>& actual, const std::vector<float>& input, Plain p, const std::string& what)
{
    const auto expected = shapeBlockFlushingDenormals (input, p.gain, p.drive, p.chaos);
    // ASSERT_ returns from this helper only, so a length mismatch skips the sample loop instead of
    // reading past the end of the shorter vector.
    ASSERT_EQ (actual.size(), expected.size()) << what;

    size_t mismatches = 0;

    // The post-increment counts every mismatch, but only the first five (count 0 to 4 before the
    // increment) produce a message. Long blocks stay readable and the final check still reports
    // the full count.
    for (size_t i = 0; i < actual.size(); ++i)
        if (bitsOf (actual[i]) != bitsOf (expected[i]) && mismatches++ < 5)
            ADD_FAILURE() << what << " sample " << i << " (input " << input[i] << "): " << actual[i] << " instead of " << expected[i];

    EXPECT_EQ (mismatches, 0u) << what;
}

// Counts samples whose bits are not all zero, so -0.0 and any NaN count as sound; only +0 is
// silence.
void expectSilent (const std::vector<float>& actual, const std::string& what)
{
    size_t nonZero = 0;

    for (const auto sample : actual)
        if (bitsOf (sample) != 0u)
            ++nonZero;

    EXPECT_EQ (nonZero, 0u) << what;
}

const float inf = std::numeric_limits<float>::infinity();
const float quietNaN = std::numeric_limits<float>::quiet_NaN();
// denorm_min is the smallest positive subnormal float; its negation is the matching negative one.
const float smallestSubnormal = std::numeric_limits<float>::denorm_min();

// One parameterised case: the left channel's samples, which the right channel gets reversed, and
// normalised settings sent as parameter changes with the block.
struct BadSamplesCase
{
    const char* name;
    std::vector<float> samples;
    double gain, drive, chaos; // normalised
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const BadSamplesCase& c, std::ostream* os)
{
    *os << c.name;
}

// Cases cover special values at moderate and at full settings. floatFromBits supplies samples
// given as raw bit patterns. The last case mixes bad samples among normal ones, so handling is
// checked per sample rather than per block.
const BadSamplesCase badSampleCases[] {
    { "NaNAtDefaults", { quietNaN, -quietNaN, floatFromBits (0x7fc12345u), 0.5f, quietNaN }, 0.5, 0.1, 0.0 },
    { "NaNLoudest", { quietNaN, 1.0f, floatFromBits (0xffc00001u), -1.0f }, 1.0, 1.0, 1.0 },
    { "InfinityAtDefaults", { inf, -inf, 0.25f, inf }, 0.5, 0.1, 0.0 },
    { "InfinityWithoutDrive", { inf, -inf, -0.25f }, 0.5, 0.0, 0.5 },
    { "LargestFloats", { FLT_MAX, -FLT_MAX, 1.0e20f, -1.0e20f }, 1.0, 1.0, 1.0 },
    { "SubnormalsAtDefaults", { smallestSubnormal, -smallestSubnormal, 1.0e-40f, -1.0e-40f, FLT_MIN / 2.0f }, 0.5, 0.1, 0.0 },
    { "SubnormalsWithChaos", { smallestSubnormal, -1.0e-40f, 1.0e-39f, -FLT_MIN / 4.0f }, 1.0, 1.0, 1.0 },
    { "ResultsThatWouldBeSubnormal", { 1.0e-37f, -1.0e-37f, 1.0e-20f, FLT_MIN }, 0.005, 0.0, 0.0 },
    { "MixedWithNormalSamples", { 0.1f, quietNaN, 1.0e-41f, -inf, -0.3f, 1.0e-38f, 2.0f }, 0.3, 0.7, 0.2 },
};
} // namespace

// Empty fixture that lets TEST_P take BadSamplesCase parameters.
class BadSamples : public ::testing::TestWithParam<BadSamplesCase>
{
};

TEST_P (BadSamples, ShapedAsTheFormulaComputesAndLaterBlocksUnharmed)
{
    const auto& c = GetParam();
    // Converts with the same ranges the plug-in is expected to use, so the reference sees the
    // plain values the plug-in should arrive at.
    const Plain settings { plainFromNormalised (c.gain, gainRange),
                           plainFromNormalised (c.drive, driveRange),
                           plainFromNormalised (c.chaos, chaosRange) };

    // 64 is the announced maximum block size; no case here has more than seven samples.
    ProcessingPlugin host (64);
    vst3host::ParameterChanges changes;
    changes.addChange (gainId, c.gain);
    changes.addChange (driveId, c.drive);
    changes.addChange (chaosId, c.chaos);

    // Reversing gives each channel a different value at most indices, so state shared between
    // channels or positions would show.
    auto reversed = c.samples;
    std::reverse (reversed.begin(), reversed.end());
    // The changes travel with the bad block, so the settings take effect in the same call that
    // carries the bad samples.
    const auto out = host.run ({ c.samples, reversed }, 2, &changes);
    expectShaped (out[0], c.samples, settings, "left");
    expectShaped (out[1], reversed, settings, "right");

    // Nothing of the bad block lingers: the next ordinary block is exact.
    const Channels clean { testSignal (64, 40), testSignal (64, 41) };
    // No changes this time: the settings from the previous call must still hold.
    const auto after = host.run (clean, 2);
    expectShaped (after[0], clean[0], settings, "next block, left");
    expectShaped (after[1], clean[1], settings, "next block, right");
}

// The generator uses each case's name as the test name, so names must stay unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P (Samples,
                          BadSamples,
                          ::testing::ValuesIn (badSampleCases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST (BadSamples, SubnormalInputCountsAsZero)
{
    ProcessingPlugin host (8);
    const std::vector<float> subnormals { smallestSubnormal, -smallestSubnormal, 1.0e-40f, -1.0e-40f };

    // CHAOS 0: +0 exactly, whatever the sign of the subnormal.
    auto out = host.run ({ subnormals, subnormals }, 2);
    // expectSilent rejects -0, so a sign carried through from a negative subnormal fails this
    // check.
    expectSilent (out[0], "chaos 0");

    // CHAOS 1: chaos * 0.5, whatever GAIN and DRIVE.
    vst3host::ParameterChanges changes;
    changes.addChange (gainId, 1.0);
    changes.addChange (driveId, 1.0);
    changes.addChange (chaosId, 1.0);
    // All three parameters at normalised 1.0. Only the right channel is checked, and it holds the
    // same subnormals as the left.
    out = host.run ({ subnormals, subnormals }, 2, &changes);

    for (const auto sample : out[1])
        EXPECT_EQ (bitsOf (sample), bitsOf (0.5f));
}

TEST (BadSamples, CallersFloatingPointModeIsLeftAsItWas)
{
    ProcessingPlugin host (64);
    const Channels input { testSignal (64, 42), testSignal (64, 43) };

    // controlRegister reads the floating-point control state. Comparing it before and after a run
    // checks that whatever mode processing uses is restored before the call returns.
    const auto before = controlRegister();
    host.run (input, 2);
    EXPECT_EQ (controlRegister(), before);
}

//==============================================================================
TEST (BlockSizes, EmptyBlockTouchesNothingButItsParameterChangesCount)
{
    // process is called directly with a length of 0 so the buffers can be inspected afterwards.
    // They hold four samples, so any write despite the zero length would show.
    ProcessingPlugin host (64);

    // untouched is a marker value; any write to the output buffers changes its bits.
    std::vector<float> left (4, 0.25f), right (4, -0.25f), outLeft (4, untouched), outRight (4, untouched);
    float* in[] { left.data(), right.data() };
    float* out[] { outLeft.data(), outRight.data() };

    vst3host::ParameterChanges changes;
    changes.addChange (gainId, 0.25);
    // Normalised GAIN 0.25, which the next block expects as plain gain 0.5.
    ASSERT_EQ (host.plugin.process (in, 2, out, 2, 0, &changes), kResultTrue);

    for (size_t i = 0; i < 4; ++i)
    {
        // The inputs must stay as they were too, so a stray in-place write fails here.
        EXPECT_EQ (bitsOf (left[i]), bitsOf (0.25f));
        EXPECT_EQ (bitsOf (right[i]), bitsOf (-0.25f));
        EXPECT_EQ (bitsOf (outLeft[i]), bitsOf (untouched));
        EXPECT_EQ (bitsOf (outRight[i]), bitsOf (untouched));
    }

    // The change sent with the empty block is in force for the next one.
    const Channels input { testSignal (32, 44), testSignal (32, 45) };
    const auto output = host.run (input, 2);
    expectShaped (output[0], input[0], { 0.5f, 1.0f, 0.0f }, "left");
    expectShaped (output[1], input[1], { 0.5f, 1.0f, 0.0f }, "right");
}

TEST (BlockSizes, ParameterFlushWithoutBuses)
{
    // A host may send parameter changes with no buses and no samples at all.
    ProcessingPlugin host (64);
    vst3host::ParameterChanges changes;
    changes.addChange (chaosId, 1.0);

    // Zero initialisation leaves numSamples, numInputs and numOutputs at 0 and the bus pointers
    // null, so only the parameter changes carry information.
    ProcessData data {};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.inputParameterChanges = &changes;
    EXPECT_EQ (host.plugin.processData (data), kResultTrue);

    const Channels input { testSignal (16, 46), testSignal (16, 47) };
    const auto output = host.run (input, 2);
    // Normalised CHAOS 1.0 is expected as plain 1.0, with GAIN and DRIVE at their defaults.
    expectShaped (output[0], input[0], { 1.0f, 1.0f, 1.0f }, "left");
}

namespace
{
// One scenario: the maximum block announced to the instance and the lengths of the blocks run in
// order.
struct SizeCase
{
    const char* name;
    int maxBlock;
    std::vector<size_t> blockSizes;
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

// The varying case includes a zero-length block, sizes on both sides of half the maximum, and a
// single sample after a near-full block.
const SizeCase sizeCases[] {
    { "SingleSample", 1, { 1, 1, 1 } },
    { "Largest", 8192, { 8192, 8192 } },
    { "VaryingUpToTheMaximum", 8192, { 1, 8192, 7, 4096, 0, 8191, 1 } },
};
} // namespace

class BlockSizes : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P (BlockSizes, EveryBlockShapedExactly)
{
    const auto& c = GetParam();
    ProcessingPlugin host (c.maxBlock);
    // The settings are applied once before the loop, so every block runs without changes at the
    // same settings.
    host.setParameters (0.8, 0.35, 0.4);
    const Plain settings { plainFromNormalised (0.8, gainRange),
                           plainFromNormalised (0.35, driveRange),
                           plainFromNormalised (0.4, chaosRange) };

    // Seeds advance by one per channel, so each block gets fresh signal: the first uses 50 and 51,
    // the next 52 and 53.
    uint32_t seed = 50;

    for (const auto size : c.blockSizes)
    {
        const Channels input { testSignal (size, seed++), testSignal (size, seed++) };
        const auto output = host.run (input, 2, nullptr, size);
        const auto what = "block of " + std::to_string (size);
        expectShaped (output[0], input[0], settings, what + ", left");
        expectShaped (output[1], input[1], settings, what + ", right");
    }
}

INSTANTIATE_TEST_SUITE_P (Sizes,
                          BlockSizes,
                          ::testing::ValuesIn (sizeCases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });

//==============================================================================
TEST (InputBusOff, OutputsAreSilentWithoutInputChannels)
{
    // The final false sets up the input bus as deactivated, which every test in this group relies
    // on.
    ProcessingPlugin host (128, SpeakerArr::kStereo, SpeakerArr::kStereo, false);
    host.setParameters (1.0, 1.0, 1.0); // CHAOS 1 would turn any shaped sample into 0.5 or more

    // The host passes the deactivated bus without channel buffers.
    auto output = host.run ({}, 2, nullptr, 128);
    expectSilent (output[0], "left");
    expectSilent (output[1], "right");

    // Or with buffers it should not have passed: they are neither read nor written.
    const Channels input { testSignal (128, 60), testSignal (128, 61) };
    // The copy is what gets processed, while input stays as the reference for proving the buffers
    // were left unchanged.
    auto inputCopy = input;
    output = host.run (inputCopy, 2);
    expectSilent (output[0], "left, buffers passed anyway");
    expectSilent (output[1], "right, buffers passed anyway");

    // Compares every input sample's bits against the untouched reference.
    for (size_t ch = 0; ch < 2; ++ch)
        for (size_t i = 0; i < input[ch].size(); ++i)
            ASSERT_EQ (bitsOf (inputCopy[ch][i]), bitsOf (input[ch][i]));
}

TEST (InputBusOff, SwitchingTheBusBackOnRestoresShaping)
{
    ProcessingPlugin host (64, SpeakerArr::kStereo, SpeakerArr::kStereo, false);
    // One block with the bus off, so the switch happens on an instance that has already processed.
    host.run ({}, 2, nullptr, 64);

    // The bus is switched while the component is inactive, hence deactivate, then activateBus,
    // then activate.
    ASSERT_EQ (host.plugin.deactivate(), kResultOk);
    ASSERT_EQ (host.plugin.activateBus (kInput, 0, true), kResultTrue);
    ASSERT_EQ (host.plugin.activate(), kResultOk);

    const Channels input { testSignal (64, 62), testSignal (64, 63) };
    const auto output = host.run (input, 2);
    // With no parameter changes, shaping must come back at the default settings.
    expectShaped (output[0], input[0], defaultValues, "left");
    expectShaped (output[1], input[1], defaultValues, "right");
}

TEST (InputBusOff, NoInputBusAtAllInTheCall)
{
    // numInputs 0: the host leaves the input bus out of the call altogether.
    ProcessingPlugin host (32, SpeakerArr::kStereo, SpeakerArr::kStereo, false);

    // Outputs start as the marker, so expectSilent passes only if processData writes +0 to every
    // sample.
    std::vector<float> left (32, untouched), right (32, untouched);
    float* channels[] { left.data(), right.data() };
    AudioBusBuffers outputBus {};
    outputBus.numChannels = 2;
    outputBus.channelBuffers32 = channels;

    // numInputs stays 0 and inputs null from the zero initialisation; only the output bus is
    // described.
    ProcessData data {};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 32;
    data.numOutputs = 1;
    data.outputs = &outputBus;
    EXPECT_EQ (host.plugin.processData (data), kResultTrue);
    expectSilent (left, "left");
    expectSilent (right, "right");
}

//==============================================================================
TEST (ArrangementWhileActive, RefusedAndProcessingGoesOn)
{
    // Mono in, stereo out: the single input is shaped into the first output, and the second output
    // is expected to be cleared.
    ProcessingPlugin host (64, SpeakerArr::kMono, SpeakerArr::kStereo);

    // Each arrangement is tried while the instance is active, and any result other than
    // kResultTrue counts as a refusal.
    for (const auto& [in, out] : { std::pair { SpeakerArr::kStereo, SpeakerArr::kStereo },
                                   std::pair { SpeakerArr::kMono, SpeakerArr::kMono },
                                   std::pair { SpeakerArr::k51, SpeakerArr::k51 } })
        EXPECT_NE (host.plugin.setBusArrangements (in, out), kResultTrue);

    // One channel, matching the mono input bus set up above.
    const Channels input { testSignal (64, 70) };
    const auto output = host.run (input, 2);
    expectShaped (output[0], input[0], defaultValues, "shaped channel");
    expectSilent (output[1], "cleared channel");
}

//==============================================================================
namespace
{
// Runs in a child process: a block longer than the host announced must not
// corrupt memory. The plug-in may refuse it or shape it, nothing else.
void processLongerBlockThanAnnounced()
{
    {
        // Announces at most 64 samples, then processes 4096, sixty-four times as many.
        ProcessingPlugin host (64);
        const Channels input { testSignal (4096, 80), testSignal (4096, 81) };
        Channels output (2, std::vector<float> (4096, untouched));
        // The copy is processed, so input stays the reference for the shaped expectation.
        auto inputCopy = input;
        float* in[] { inputCopy[0].data(), inputCopy[1].data() };
        float* out[] { output[0].data(), output[1].data() };

        // No parameter changes are passed, so accepted output must match shaping at the defaults.
        const auto result = host.plugin.process (in, 2, out, 2, 4096);

        for (size_t ch = 0; ch < 2; ++ch)
        {
            const auto shaped = shapeBlockFlushingDenormals (input[ch], 1.0f, 1.0f, 0.0f);

            for (size_t i = 0; i < 4096; ++i)
            {
                const auto bits = bitsOf (output[ch][i]);
                // After a refusal, each output sample may still hold the marker or be +0. After
                // acceptance, all 4096 samples must match the reference.
                const bool acceptable = result == kResultTrue ? bits == bitsOf (shaped[i])
                                                              : (bits == 0u || bits == bitsOf (untouched));

                // Distinct exit codes tell the failures apart: 2 for a bad output sample, 3 for a
                // broken later block.
                if (! acceptable)
                    std::exit (2);
            }
        }

        // Ordinary blocks still work afterwards.
        const Channels next { testSignal (64, 82), testSignal (64, 83) };
        const auto after = host.run (next, 2);

        // Only sample 10 of the left channel is checked, using shapeSample on that single value.
        if (bitsOf (after[0][10]) != bitsOf (shapeSample (next[0][10], 1.0f, 1.0f, 0.0f)))
            std::exit (3);
    }

    // The exit comes after the inner scope, so the instance is destroyed first and its teardown
    // must also survive.
    std::exit (0);
}
} // namespace

TEST (BlockSizes, LongerBlockThanAnnouncedIsHandledSafely)
{
    // The threadsafe style runs the child by re-executing the test binary rather than by forking
    // the current process with its threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Passes only on exit code 0; a crash, a signal, or exit codes 2 and 3 all fail it.
    EXPECT_EXIT (processLongerBlockThanAnnounced(), ::testing::ExitedWithCode (0), "");
}
