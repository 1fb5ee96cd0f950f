/*
 * Drives the processor's audio path block by block and checks it bit for bit against shapeSample,
 * the reference shaping function. Alongside, it checks the input and output RMS levels the
 * processor publishes, the floating-point control register it hands back, and that processing
 * allocates nothing. Parameters are set through the same normalised path a host uses and then read
 * back from the tree, because the grid can move a value away from its literal. The helpers compare
 * floats by their bit patterns, lay out buses and run blocks with an empty MIDI buffer.
 */
#include "AllocationCounter.h"
#include "ChaosEngine.h"
#include "OrvelleAudioProcessor.h"
#include "ShapeReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <xmmintrin.h>

namespace
{
// Comparing bit patterns tells +0 from -0 and can match a NaN, where float equality cannot. memcpy
// copies the bytes without breaking aliasing rules.
std::uint32_t bitsOf (float f)
{
    std::uint32_t u;
    std::memcpy (&u, &f, sizeof u);
    return u;
}

// The plain value goes through convertTo0to1 as a host would send it. What gets stored is the grid
// point for it, not the literal.
void setParameter (OrvelleAudioProcessor& processor, const char* id, float plain)
{
    auto* param = processor.apvts.getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (plain));
}

// These match the parameters' own defaults, so {} leaves the processor as it starts.
struct Settings
{
    float gain = 1.0f, drive = 1.0f, chaos = 0.0f;
};

void apply (OrvelleAudioProcessor& processor, Settings s)
{
    setParameter (processor, "GAIN", s.gain);
    setParameter (processor, "DRIVE", s.drive);
    setParameter (processor, "CHAOS", s.chaos);
}

// Zero inputs disables the input bus rather than asking for an empty set; 1 and 2 give mono and
// stereo.
void setLayout (OrvelleAudioProcessor& processor, int numIns, int numOuts)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (numIns == 0 ? juce::AudioChannelSet::disabled()
                                       : juce::AudioChannelSet::canonicalChannelSet (numIns));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numOuts));
    ASSERT_TRUE (processor.setBusesLayout (layout));
}

// The processor takes and makes no MIDI, so a fresh empty buffer serves every call.
void process (OrvelleAudioProcessor& processor, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// The RMS the way the processor defines it: single-precision sums in channel
// order, divided by the sample count of all input channels together.
float rmsOf (const std::vector<std::vector<float>>& channels)
{
    // Bit-exact comparisons rely on this order and precision. Summing in double, or per channel,
    // could round differently.
    float sum = 0.0f;
    std::size_t n = 0;

    for (const auto& channel : channels)
        for (const auto x : channel)
        {
            sum += x * x;
            ++n;
        }

    return std::sqrt (sum / static_cast<float> (n));
}
} // namespace

//==============================================================================
TEST (ChaosEngine, StartsAtUnityGainAndHalfState)
{
    // reset puts the state back to 0.5 but leaves the settings alone, here gain at 0.3.
    ChaosEngine engine;
    EXPECT_EQ (engine.gain, 1.0f);
    EXPECT_EQ (engine.drive, 1.0f);
    EXPECT_EQ (engine.chaos, 0.0f);
    EXPECT_EQ (engine.state, 0.5f);

    engine.gain = 0.3f;
    engine.state = 0.9f;
    engine.reset();
    EXPECT_EQ (engine.state, 0.5f);
    EXPECT_EQ (engine.gain, 0.3f);
}

TEST (SignalPath, ShapesEverySampleBitExactly)
{
    struct Case
    {
        const char* what;
        Settings settings;
        float input;
        float expected; // NaN where only the reference formula is known
    };

    // A NaN expected value marks a case with no hand-worked result. There the processor is checked
    // only against the reference.
    constexpr auto formulaOnly = std::numeric_limits<float>::quiet_NaN();
    // A thousand times the smallest denormal is still far below the smallest normal float, so the
    // value stays subnormal.
    const auto subnormal = std::numeric_limits<float>::denorm_min() * 1000.0f;

    // At the defaults, 0.5 gives 0.75 and -0.5 gives -0.25. With gain 2, drive 10 and chaos 1, +1
    // gives 12.5 and -1 gives 8.5, and silence with chaos 1 gives 0.5.
    const Case cases[] {
        { "defaults, 0.5", {}, 0.5f, 0.75f },
        { "defaults, -0.5", {}, -0.5f, -0.25f },
        { "defaults, 1", {}, 1.0f, 2.0f },
        { "defaults, -1", {}, -1.0f, 0.0f },
        { "identity", { 1.0f, 0.0f, 0.0f }, 0.3f, 0.3f },
        { "identity, negative", { 1.0f, 0.0f, 0.0f }, -0.7f, -0.7f },
        { "silence, chaos 1", { 0.4f, 7.0f, 1.0f }, 0.0f, 0.5f },
        { "full settings, +1", { 2.0f, 10.0f, 1.0f }, 1.0f, 12.5f },
        { "full settings, -1", { 2.0f, 10.0f, 1.0f }, -1.0f, 8.5f },
        { "subnormal counts as zero", { 1.0f, 1.0f, 0.38f }, subnormal, 0.19f },
        { "odd settings", { 0.37f, 3.3f, 0.71f }, 0.123456f, formulaOnly },
        { "odd settings, negative", { 1.99f, 9.9f, 0.01f }, -0.987654f, formulaOnly },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OrvelleAudioProcessor processor;
        apply (processor, c.settings);

        const auto gain = processor.apvts.getRawParameterValue ("GAIN")->load();
        const auto drive = processor.apvts.getRawParameterValue ("DRIVE")->load();
        const auto chaos = processor.apvts.getRawParameterValue ("CHAOS")->load();
        // The processor must treat a subnormal input as zero, so the reference is computed from 0.
        // With chaos 0.38 that case expects 0.19.
        const auto x = std::fpclassify (c.input) == FP_SUBNORMAL ? 0.0f : c.input;
        const auto reference = shapeSample (x, gain, drive, chaos);

        if (! std::isnan (c.expected))
        {
            EXPECT_EQ (bitsOf (reference), bitsOf (c.expected)) << reference;
        }

        // All 64 samples on both channels carry the same input and must come out as the same bits,
        // whatever their place in the block.
        juce::AudioBuffer<float> buffer (2, 64);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.input, 64);

        process (processor, buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 64; ++i)
                ASSERT_EQ (bitsOf (buffer.getSample (ch, i)), bitsOf (reference))
                    << "channel " << ch << " sample " << i << ": " << buffer.getSample (ch, i);
    }
}

TEST (SignalPath, MeasuresLevelsForEachLayout)
{
    struct Case
    {
        const char* what;
        int numIns, numOuts, bufferChannels;
    };

    const Case cases[] {
        { "stereo in, stereo out", 2, 2, 2 },
        { "mono in, stereo out", 1, 2, 2 },
        { "stereo in, mono out", 2, 1, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        OrvelleAudioProcessor processor;
        // The buffer has two channels in every case. With one input channel, the second is output
        // only and must come out silent; with stereo in and mono out, both channels are still
        // shaped.
        setLayout (processor, c.numIns, c.numOuts);
        apply (processor, { 0.8f, 2.5f, 0.2f });
        processor.prepareToPlay (48000.0, 256);

        // The grid values the parameters hold, which may differ from the literals.
        const auto gain = processor.apvts.getRawParameterValue ("GAIN")->load();
        const auto drive = processor.apvts.getRawParameterValue ("DRIVE")->load();
        const auto chaos = processor.apvts.getRawParameterValue ("CHAOS")->load();

        constexpr int numSamples = 256;
        juce::AudioBuffer<float> buffer (c.bufferChannels, numSamples);
        std::vector<std::vector<float>> inputs, outputs;

        for (int ch = 0; ch < c.bufferChannels; ++ch)
        {
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (ch, i, 0.9f * std::sin (0.05f * static_cast<float> (i * (ch + 1))) - 0.1f);

            // Only input channels are recorded, so the level expectations count just those.
            if (ch < c.numIns)
            {
                inputs.emplace_back (buffer.getReadPointer (ch), buffer.getReadPointer (ch) + numSamples);
                auto& shaped = outputs.emplace_back();
                for (const auto x : inputs.back())
                    shaped.push_back (shapeSample (x, gain, drive, chaos));
            }
        }

        process (processor, buffer);

        for (int ch = 0; ch < c.bufferChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
            {
                const auto expected = ch < c.numIns ? outputs[(size_t) ch][(size_t) i] : 0.0f;
                ASSERT_EQ (bitsOf (buffer.getSample (ch, i)), bitsOf (expected)) << "channel " << ch << " sample " << i;
            }

        // The output level is the RMS of the shaped input channels. In the stereo to mono case it
        // therefore still covers two channels.
        EXPECT_EQ (bitsOf (processor.inputLevel.load()), bitsOf (rmsOf (inputs)));
        EXPECT_EQ (bitsOf (processor.outputLevel.load()), bitsOf (rmsOf (outputs)));
    }
}

TEST (SignalPath, FullScaleAndSilenceLevels)
{
    OrvelleAudioProcessor processor;
    apply (processor, { 2.0f, 10.0f, 1.0f });

    juce::AudioBuffer<float> buffer (2, 1024);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 1024);

    process (processor, buffer);
    // A full-scale input of 1 measures 1 and comes out as 12.5 at the top settings.
    EXPECT_EQ (processor.inputLevel.load(), 1.0f);
    EXPECT_EQ (processor.outputLevel.load(), 12.5f);

    buffer.clear();
    apply (processor, { 1.0f, 1.0f, 1.0f });
    process (processor, buffer);
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    // Silence measures 0 in, and 0.5 out with chaos 1.
    EXPECT_EQ (processor.outputLevel.load(), 0.5f);
}

TEST (SignalPath, BlocksThatMeasureNothingKeepTheLastLevels)
{
    OrvelleAudioProcessor processor;

    juce::AudioBuffer<float> buffer (2, 32);
    buffer.clear();
    apply (processor, { 1.0f, 1.0f, 0.5f });
    process (processor, buffer);
    // Silence with chaos 0.5 comes out as 0.25, the level the following blocks must leave in
    // place.
    ASSERT_EQ (processor.outputLevel.load(), 0.25f);

    // No samples at all.
    juce::AudioBuffer<float> empty (2, 0);
    // A block of zero samples leaves both levels as they were. The input level was already 0 from
    // the silent block.
    process (processor, empty);
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.25f);

    // The input bus disabled: nothing is shaped, the output is cleared.
    setLayout (processor, 0, 2);
    ASSERT_EQ (processor.getTotalNumInputChannels(), 0);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.7f, 32);

    // With no input channels, the 0.7 in the buffer is cleared rather than shaped, and neither
    // level moves.
    process (processor, buffer);
    EXPECT_EQ (buffer.getMagnitude (0, 32), 0.0f);
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.25f);
}

TEST (SignalPath, ParameterChangesApplyFromTheNextBlock)
{
    OrvelleAudioProcessor processor;
    juce::AudioBuffer<float> buffer (2, 16);

    for (const auto chaos : { 0.0f, 0.38f, 1.0f })
    {
        buffer.clear();
        setParameter (processor, "CHAOS", chaos);
        process (processor, buffer);

        // On silence the output is half the stored chaos value, 0.19 for 0.38. It holds from the
        // first block processed after the change.
        const auto expected = processor.apvts.getRawParameterValue ("CHAOS")->load() * 0.5f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 16; ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected);
    }

    // Preparing again changes neither the sound nor the levels.
    const auto levelBefore = processor.outputLevel.load();
    // Another rate and block size, followed by releaseResources. Chaos is still 1 afterwards, so
    // the next silent block must give 0.5.
    processor.prepareToPlay (96000.0, 16);
    processor.releaseResources();
    EXPECT_EQ (processor.outputLevel.load(), levelBefore);

    buffer.clear();
    process (processor, buffer);
    EXPECT_EQ (buffer.getSample (0, 0), 0.5f);
}

TEST (SignalPath, RestoresTheFloatingPointControlRegister)
{
    OrvelleAudioProcessor processor;
    apply (processor, { 1.3f, 4.4f, 0.27f });

    juce::AudioBuffer<float> buffer (2, 128);
    // Values near 1e-39 lie below the smallest normal float, so the non-zero inputs are subnormal,
    // and every third sample is zero.
    for (int i = 0; i < 128; ++i)
        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, std::cos (0.1f * static_cast<float> (i)) * 1.0e-39f * static_cast<float> (i % 3));

    // Start from a value with flush-to-zero off and a sticky flag set.
    const auto original = _mm_getcsr();
    // original is restored right after processing, so the altered register does not reach later
    // tests.
    const auto entry = (original & ~0x8040u) | 0x0001u;
    _mm_setcsr (entry);

    process (processor, buffer);
    const auto afterwards = _mm_getcsr();
    _mm_setcsr (original);

    // The register must come back exactly as it was handed in, with flush-to-zero still off and
    // the sticky flag still set.
    EXPECT_EQ (afterwards, entry);
}

TEST (SignalPath, ProcessBlockDoesNotAllocate)
{
    OrvelleAudioProcessor processor;
    setParameter (processor, "DRIVE", 3.0f);
    processor.prepareToPlay (44100.0, 512);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    // Only channel 0 gets this ramp from 0 to 0.99, repeating every 100 samples.
    for (int i = 0; i < 512; ++i)
        buffer.setSample (0, i, 0.01f * static_cast<float> (i % 100));

    {
        // The counter itself must see an allocation made on this thread.
        AllocationCounter probe;
        // Appending the count to a string allocates on this thread, so a working counter must see
        // more than zero.
        juce::String text ("an allocated string");
        text << juce::String (probe.count());
        ASSERT_GT (probe.count(), 0u);
    }

    AllocationCounter allocations;
    // All eight blocks run after prepareToPlay, and none of them may allocate, the first included.
    for (int block = 0; block < 8; ++block)
        processor.processBlock (buffer, midi);

    EXPECT_EQ (allocations.count(), 0u);
}
