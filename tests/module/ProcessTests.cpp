/*
 * Checks the module's audio processing bit for bit against a reference that
 * shapeBlockFlushingDenormals computes from plain parameter values. Settings are written as
 * normalised values: they reach the plugin through a change queue, and plainFromNormalised
 * converts them for the reference, so both sides start from the same numbers. Further tests cover
 * when queued changes take effect, bypass, the refusal of 64-bit samples, the default buses, and
 * which speaker arrangements are accepted before and after activation. Parameter values persist on
 * one host across successive run calls, and several tests rely on that.
 */
#include "ModuleTestSupport.h"

using namespace kestrane::moduletest;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace vst3host = kestrane::vst3host;

namespace
{
// A normalised triple for gain, drive and chaos. The plain accessors convert it with the same
// ranges the parameter tests use, giving the values the reference formula takes.
struct Settings
{
    double gain, drive, chaos; // normalised, as the host sends them

    float plainGain() const { return plainFromNormalised (gain, gainRange); }
    float plainDrive() const { return plainFromNormalised (drive, driveRange); }
    float plainChaos() const { return plainFromNormalised (chaos, chaosRange); }
};

// Matches the normalised defaults in the parameter table. FreshInstanceDefaults compares a fresh
// instance against these values, so they must give the same plain values as the plugin's own
// defaults.
constexpr Settings defaults { 0.5, 0.1, 0.0 };

// All three share one sample offset, so a block sees the whole setting at once.
void addSettings (vst3host::ParameterChanges& changes, const Settings& settings, int32 sampleOffset = 0)
{
    changes.addChange (gainId, settings.gain, sampleOffset);
    changes.addChange (driveId, settings.drive, sampleOffset);
    changes.addChange (chaosId, settings.chaos, sampleOffset);
}

std::vector<float> expectedOutput (const std::vector<float>& input, const Settings& settings)
{
    return shapeBlockFlushingDenormals (input, settings.plainGain(), settings.plainDrive(), settings.plainChaos());
}

// Compares bit patterns, so -0.0 against 0.0, or NaNs with different bits, count as mismatches.
void expectBitsEqual (const std::vector<float>& actual, const std::vector<float>& expected, const std::string& what)
{
    // ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ (actual.size(), expected.size()) << what;

    size_t mismatches = 0;

    // mismatches++ < 5 tests the old count, so only mismatches 0 to 4 are reported one by one.
    // Counting goes on past them, and the total fails once below.
    for (size_t i = 0; i < actual.size(); ++i)
        if (bitsOf (actual[i]) != bitsOf (expected[i]) && mismatches++ < 5)
            ADD_FAILURE() << what << " sample " << i << ": " << actual[i] << " instead of " << expected[i];

    EXPECT_EQ (mismatches, 0u) << what;
}

std::vector<float> zeros (size_t n)
{
    return std::vector<float> (n, 0.0f);
}

struct ShapingCase
{
    const char* name;
    Settings settings;
    bool sendChanges; // false: a fresh instance at its defaults, no queue at all
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const ShapingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Each case runs twice, through OutputIsTheSixStepFormulaBitForBit and
// InPlaceBuffersGiveTheSameResult. Loudest puts every parameter at the top of its range, and
// AllZero at the start.
const ShapingCase shapingCases[] {
    { "FreshInstanceDefaults", defaults, false },
    { "DefaultsSentByTheHost", defaults, true },
    { "Identity", { 0.5, 0.0, 0.0 }, true },
    { "Loudest", { 1.0, 1.0, 1.0 }, true },
    { "InBetween", { 0.37, 0.62, 0.81 }, true },
    { "AllZero", { 0.0, 0.0, 0.0 }, true },
};
} // namespace

//==============================================================================
class ShapedBlock : public ::testing::TestWithParam<ShapingCase>
{
};

TEST_P (ShapedBlock, OutputIsTheSixStepFormulaBitForBit)
{
    const auto& c = GetParam();
    ProcessingPlugin host (512);

    const Channels input { testSignal (512, 1), testSignal (512, 2) };
    vst3host::ParameterChanges changes;

    // Without changes, nullptr goes in place of the queue, so the plugin must supply its own
    // defaults.
    if (c.sendChanges)
        addSettings (changes, c.settings);

    const auto output = host.run (input, 2, c.sendChanges ? &changes : nullptr);

    // Each channel is checked against the reference for its own input.
    expectBitsEqual (output[0], expectedOutput (input[0], c.settings), "left");
    expectBitsEqual (output[1], expectedOutput (input[1], c.settings), "right");
}

TEST_P (ShapedBlock, InPlaceBuffersGiveTheSameResult)
{
    const auto& c = GetParam();
    ProcessingPlugin host (256);

    auto left = testSignal (256, 3);
    auto right = testSignal (256, 4);
    // The expected output is computed first, because processing overwrites left and right.
    const auto expectedLeft = expectedOutput (left, c.settings);
    const auto expectedRight = expectedOutput (right, c.settings);

    vst3host::ParameterChanges changes;

    if (c.sendChanges)
        addSettings (changes, c.settings);

    // The same pointer array serves as input and output, so the plugin reads and writes one buffer
    // per channel.
    float* channels[] { left.data(), right.data() };
    ASSERT_EQ (host.plugin.process (channels, 2, channels, 2, 256, c.sendChanges ? &changes : nullptr), kResultTrue);

    expectBitsEqual (left, expectedLeft, "left");
    expectBitsEqual (right, expectedRight, "right");
}

INSTANTIATE_TEST_SUITE_P (Settings,
                          ShapedBlock,
                          ::testing::ValuesIn (shapingCases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });

TEST (ShapedBlock, WorkedExamples)
{
    ProcessingPlugin host (4);

    // Defaults: y = x * x + x.
    auto out = host.run ({ { 0.5f, -0.5f, 1.0f, -1.0f }, { 0.5f, -0.5f, 1.0f, -1.0f } }, 2);
    // With the defaults, gain and drive are 1 and chaos is 0. So 0.5 gives 0.25 + 0.5 = 0.75, -0.5
    // gives 0.25 - 0.5 = -0.25, 1 gives 2 and -1 gives 0.
    const std::vector<float> byDefault { 0.75f, -0.25f, 2.0f, 0.0f };
    expectBitsEqual (out[0], byDefault, "left");
    expectBitsEqual (out[1], byDefault, "right");

    // GAIN 2, DRIVE 10, CHAOS 1: 1 gives 12.5, -1 gives 8.5, silence 0.5.
    vst3host::ParameterChanges changes;
    // Sent on the same host that just ran at its defaults, so this queue replaces them from this
    // block on.
    addSettings (changes, { 1.0, 1.0, 1.0 });
    out = host.run ({ { 1.0f, -1.0f, 0.0f, 1.0f }, { -1.0f, 1.0f, 0.0f, 0.0f } }, 2, &changes);
    expectBitsEqual (out[0], { 12.5f, 8.5f, 0.5f, 12.5f }, "left");
    // The right channel's last sample is silence and gives 0.5, like the third.
    expectBitsEqual (out[1], { 8.5f, 12.5f, 0.5f, 0.5f }, "right");
}

//==============================================================================
TEST (ParameterChanges, TakeEffectInTheBlockTheyArriveWith)
{
    ProcessingPlugin host (256);
    const Channels input { testSignal (256, 5), testSignal (256, 6) };

    // Block 1 has no queue and runs at the instance defaults.
    auto out = host.run (input, 2);
    expectBitsEqual (out[0], expectedOutput (input[0], defaults), "block 1");

    // Only GAIN changes; the others keep their values.
    vst3host::ParameterChanges changes;
    // Normalised 0.25 gives half the default gain; drive and chaos are not in the queue.
    changes.addChange (gainId, 0.25);
    out = host.run (input, 2, &changes);
    const Settings halfGain { 0.25, defaults.drive, defaults.chaos };
    expectBitsEqual (out[0], expectedOutput (input[0], halfGain), "block 2, left");
    expectBitsEqual (out[1], expectedOutput (input[1], halfGain), "block 2, right");

    // No queue: the value stays.
    out = host.run (input, 2);
    // Only the right channel is checked in block 3.
    expectBitsEqual (out[1], expectedOutput (input[1], halfGain), "block 3");
}

TEST (ParameterChanges, OneValuePerBlockTheLastPointOfTheQueue)
{
    ProcessingPlugin host (256);
    const Channels input { testSignal (256, 7), testSignal (256, 8) };

    // A ramp within the block: the block uses the queue's last value for all
    // of its samples, from the first one on.
    vst3host::ParameterChanges changes;
    // Drive gets 0.1, 0.5 and 0.33 at offsets 0, 100 and 200, and chaos one point on the last
    // sample, 255. The expected settings apply 0.33 and 0.6 to all 256 samples, so neither earlier
    // points nor offsets change the result.
    changes.addChange (driveId, 0.1, 0);
    changes.addChange (driveId, 0.5, 100);
    changes.addChange (driveId, 0.33, 200);
    changes.addChange (chaosId, 0.6, 255);

    const auto out = host.run (input, 2, &changes);
    const Settings settings { defaults.gain, 0.33, 0.6 };
    expectBitsEqual (out[0], expectedOutput (input[0], settings), "left");
    expectBitsEqual (out[1], expectedOutput (input[1], settings), "right");
}

//==============================================================================
TEST (Bypass, PassesAudioUnchangedAndReleasesCleanly)
{
    ProcessingPlugin host (256);
    const Channels input { testSignal (256, 9), testSignal (256, 10) };

    // Engaged with other changes in the same block: the input passes as it is.
    vst3host::ParameterChanges engage;
    // Bypass and the full settings arrive in one queue.
    engage.addChange (bypassId, 1.0);
    addSettings (engage, { 1.0, 1.0, 1.0 });
    auto out = host.run (input, 2, &engage);
    // The output must equal the input bit for bit.
    expectBitsEqual (out[0], input[0], "bypassed left");
    expectBitsEqual (out[1], input[1], "bypassed right");

    // 0.5 already counts as engaged.
    vst3host::ParameterChanges half;
    half.addChange (bypassId, 0.5);
    // This queue holds only the bypass value.
    out = host.run (input, 2, &half);
    expectBitsEqual (out[0], input[0], "bypass at 0.5");

    // Released: the very next block is shaped with the settings sent meanwhile.
    vst3host::ParameterChanges release;
    release.addChange (bypassId, 0.0);
    // The release queue holds only bypass 0, so the {1, 1, 1} settings expected here come from the
    // engage block and were kept while bypassed.
    out = host.run (input, 2, &release);
    expectBitsEqual (out[0], expectedOutput (input[0], { 1.0, 1.0, 1.0 }), "released left");
    expectBitsEqual (out[1], expectedOutput (input[1], { 1.0, 1.0, 1.0 }), "released right");
}

TEST (Bypass, MonoInStereoOutClearsTheSecondOutput)
{
    // One input channel feeds two output channels.
    ProcessingPlugin host (128, SpeakerArr::kMono, SpeakerArr::kStereo);
    const Channels input { testSignal (128, 11) };

    vst3host::ParameterChanges engage;
    engage.addChange (bypassId, 1.0);
    const auto out = host.run (input, 2, &engage);
    expectBitsEqual (out[0], input[0], "passed channel");
    // The second output has no input to copy and must come out as zeros.
    expectBitsEqual (out[1], zeros (128), "cleared channel");
}

//==============================================================================
TEST (SampleSize, SixtyFourBitProcessingIsRefused)
{
    vst3host::PluginInstance plugin { builtModule() };
    EXPECT_EQ (plugin.processor()->canProcessSampleSize (kSample32), kResultTrue);
    EXPECT_NE (plugin.processor()->canProcessSampleSize (kSample64), kResultTrue);
    // Asking setupProcessing for 64-bit samples must fail too, not only the capability query.
    EXPECT_NE (plugin.setupProcessing (44100.0, 512, kSample64), kResultOk);

    // Still usable in 32 bits afterwards.
    ASSERT_EQ (plugin.setupProcessing (44100.0, 512, kSample32), kResultOk);
    // Activation follows the successful 32-bit setup.
    ASSERT_EQ (plugin.activate(), kResultOk);
    auto left = testSignal (64, 12);
    auto right = testSignal (64, 13);
    const auto expectedLeft = expectedOutput (left, defaults);
    const auto expectedRight = expectedOutput (right, defaults);
    float* channels[] { left.data(), right.data() };
    // In place, 64 samples, no queue, so the defaults apply. The expected values were computed
    // above, before the buffers are overwritten.
    ASSERT_EQ (plugin.process (channels, 2, channels, 2, 64), kResultTrue);
    expectBitsEqual (left, expectedLeft, "left");
    expectBitsEqual (right, expectedRight, "right");
}

//==============================================================================
TEST (Buses, OneStereoMainBusEachWayAndNoEventBuses)
{
    vst3host::PluginInstance plugin { builtModule() };
    auto* component = plugin.component();

    EXPECT_EQ (component->getBusCount (kAudio, kInput), 1);
    EXPECT_EQ (component->getBusCount (kAudio, kOutput), 1);
    EXPECT_EQ (component->getBusCount (kEvent, kInput), 0);
    EXPECT_EQ (component->getBusCount (kEvent, kOutput), 0);

    // Both directions are checked the same way; the name is the expected bus name and also the
    // failure context.
    const std::pair<BusDirection, const char*> buses[] { { kInput, "Input" }, { kOutput, "Output" } };

    for (const auto& [direction, name] : buses)
    {
        BusInfo info {};
        ASSERT_EQ (component->getBusInfo (kAudio, direction, 0, info), kResultTrue) << name;
        EXPECT_EQ (vst3host::toUtf8 (info.name), name);
        EXPECT_EQ (info.channelCount, 2) << name;
        EXPECT_EQ (info.busType, kMain) << name;
        // Only the kDefaultActive bit is checked; other flags may be set.
        EXPECT_NE (info.flags & BusInfo::kDefaultActive, 0u) << name;

        SpeakerArrangement arrangement = 0;
        ASSERT_EQ (plugin.processor()->getBusArrangement (direction, 0, arrangement), kResultTrue) << name;
        // The processor's arrangement must agree with the two-channel bus info above.
        EXPECT_EQ (arrangement, SpeakerArr::kStereo) << name;
    }
}

namespace
{
struct ArrangementCase
{
    const char* name;
    SpeakerArrangement input, output;
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const ArrangementCase& c, std::ostream* os)
{
    *os << c.name;
}

const ArrangementCase arrangementCases[] {
    { "MonoToMono", SpeakerArr::kMono, SpeakerArr::kMono },
    { "MonoToStereo", SpeakerArr::kMono, SpeakerArr::kStereo },
    { "StereoToMono", SpeakerArr::kStereo, SpeakerArr::kMono },
    { "StereoToStereo", SpeakerArr::kStereo, SpeakerArr::kStereo },
    { "SurroundToSurround", SpeakerArr::k51, SpeakerArr::k51 },
};
} // namespace

class Arrangement : public ::testing::TestWithParam<ArrangementCase>
{
};

TEST_P (Arrangement, AcceptedWhileInactiveAndProcessed)
{
    const auto& c = GetParam();
    vst3host::PluginInstance plugin { builtModule() };
    // Set before setupProcessing and activate, while the instance is still inactive.
    ASSERT_EQ (plugin.setBusArrangements (c.input, c.output), kResultTrue);

    SpeakerArrangement in = 0, out = 0;
    ASSERT_EQ (plugin.processor()->getBusArrangement (kInput, 0, in), kResultTrue);
    ASSERT_EQ (plugin.processor()->getBusArrangement (kOutput, 0, out), kResultTrue);
    EXPECT_EQ (in, c.input);
    EXPECT_EQ (out, c.output);

    ASSERT_EQ (plugin.setupProcessing (44100.0, 64), kResultOk);
    ASSERT_EQ (plugin.activate(), kResultOk);

    const auto numIn = SpeakerArr::getChannelCount (c.input);
    const auto numOut = SpeakerArr::getChannelCount (c.output);
    // One buffer per output channel, 64 samples each and filled with untouched; k51 gives six.
    Channels input, output ((size_t) numOut, std::vector<float> (64, untouched));
    std::vector<float*> inPointers, outPointers;

    // One test signal per input channel, each with its own second argument, 20 + i.
    for (int32 i = 0; i < numIn; ++i)
        input.push_back (testSignal (64, 20u + (uint32_t) i));

    for (auto& channel : input)
        inPointers.push_back (channel.data());

    for (auto& channel : output)
        outPointers.push_back (channel.data());

    // The channel counts come from the two arrangements, and 64 matches the block size given to
    // setupProcessing.
    ASSERT_EQ (plugin.process (inPointers.data(), numIn, outPointers.data(), numOut, 64), kResultTrue);

    // Outputs with an input of the same index are shaped; the others are silent.
    for (int32 ch = 0; ch < numOut; ++ch)
    {
        const auto what = std::string (c.name) + " output " + std::to_string (ch);

        // StereoToMono uses only input 0; in MonoToStereo output 1 goes to the zero check.
        if (ch < numIn)
            expectBitsEqual (output[(size_t) ch], expectedOutput (input[(size_t) ch], defaults), what);
        else
            expectBitsEqual (output[(size_t) ch], zeros (64), what);
    }
}

TEST_P (Arrangement, RefusedWhileActive)
{
    const auto& c = GetParam();
    // Built stereo in and stereo out, so StereoToStereo asks for the arrangement already in place
    // and must still be refused.
    ProcessingPlugin host (64, SpeakerArr::kStereo, SpeakerArr::kStereo);

    // Any request while active, even for the arrangement that stands.
    EXPECT_NE (host.plugin.setBusArrangements (c.input, c.output), kResultTrue);

    // After the refusal, both buses must still read back as stereo.
    SpeakerArrangement in = 0, out = 0;
    ASSERT_EQ (host.plugin.processor()->getBusArrangement (kInput, 0, in), kResultTrue);
    ASSERT_EQ (host.plugin.processor()->getBusArrangement (kOutput, 0, out), kResultTrue);
    EXPECT_EQ (in, SpeakerArr::kStereo);
    EXPECT_EQ (out, SpeakerArr::kStereo);

    // Processing goes on in the arrangement that stands.
    const Channels input { testSignal (64, 30), testSignal (64, 31) };
    // No queue, so the defaults apply on both channels.
    const auto output = host.run (input, 2);
    expectBitsEqual (output[0], expectedOutput (input[0], defaults), "left");
    expectBitsEqual (output[1], expectedOutput (input[1], defaults), "right");
}

// Each case is named after its layout, for example AcceptedWhileInactiveAndProcessed/MonoToStereo.
INSTANTIATE_TEST_SUITE_P (Layouts,
                          Arrangement,
                          ::testing::ValuesIn (arrangementCases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });
