/*
 * Checks what a freshly made processor reports to a host before any audio runs: its fixed answers,
 * its single bus each way and the layouts it accepts, its one nameless program, and its three
 * float parameters with their ranges, defaults, text and the way normalised values land on each
 * range's grid. Every test builds its own processor, so no state carries over between tests. The
 * parameter tests read each value both through the parameter object and through the state tree's
 * raw value, so the two views must stay in step.
 */
#include "OrvelleAudioProcessor.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter. Start, end and interval form the range, and defaultText is what the
// parameter shows at its default.
struct ParameterExpectation
{
    const char* id;
    const char* name;
    float start, end, interval, defaultValue;
    const char* defaultText;
};

// Rows are in the order the processor's layout declares the parameters. The default text has as
// many decimals as the interval: 0.01 gives two, as in 1.00, and 0.1 gives one, as in 1.0.
constexpr ParameterExpectation expectedParameters[] {
    { "GAIN", "Gain", 0.0f, 2.0f, 0.01f, 1.0f, "1.00" },
    { "DRIVE", "Drive", 0.0f, 10.0f, 0.1f, 1.0f, "1.0" },
    { "CHAOS", "Chaos", 0.0f, 1.0f, 0.01f, 0.0f, "0.00" },
};
} // namespace

TEST (Processor, FreshInstanceAnswers)
{
    OrvelleAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "KestraneChaosAmp");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_EQ (processor.getLatencySamples(), 0);
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), juce::String());
    EXPECT_EQ (processor.inputLevel.load(), 0.0f);
    EXPECT_EQ (processor.outputLevel.load(), 0.0f);
    // No undo manager is attached, so parameter changes are not recorded for undo. The tree's root
    // type is PARAMETERS.
    EXPECT_EQ (processor.apvts.undoManager, nullptr);
    EXPECT_EQ (processor.apvts.state.getType().toString(), "PARAMETERS");
}

TEST (Processor, DeclaresOneStereoBusEachWay)
{
    OrvelleAudioProcessor processor;

    ASSERT_EQ (processor.getBusCount (true), 1);
    ASSERT_EQ (processor.getBusCount (false), 1);

    for (const auto isInput : { true, false })
    {
        auto* bus = processor.getBus (isInput, 0);
        EXPECT_EQ (bus->getName(), isInput ? "Input" : "Output");
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo());
        EXPECT_EQ (bus->getDefaultLayout(), juce::AudioChannelSet::stereo());
        EXPECT_TRUE (bus->isEnabled());
        EXPECT_TRUE (bus->isEnabledByDefault());
    }

    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    // The bus count is fixed: no input bus can be added and no output bus removed.
    EXPECT_FALSE (processor.canAddBus (true));
    EXPECT_FALSE (processor.canRemoveBus (false));
}

TEST (Processor, AcceptsAnyLayoutOnItsTwoBuses)
{
    OrvelleAudioProcessor processor;
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // Each pair is set as one input and one output bus. Even 5.1 into stereo must be accepted, and
    // the channel totals then follow the chosen sets, 6 and 2 for that last pair.
    for (const auto& [in, out] : { std::pair { mono, mono }, { mono, stereo }, { stereo, mono }, { juce::AudioChannelSet::create5point1(), stereo } })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (in);
        layout.outputBuses.add (out);
        EXPECT_TRUE (processor.setBusesLayout (layout)) << in.getDescription() << " -> " << out.getDescription();
        EXPECT_EQ (processor.getTotalNumInputChannels(), in.size());
        EXPECT_EQ (processor.getTotalNumOutputChannels(), out.size());
    }
}

TEST (Processor, ProgramOperationsIgnoreAnyIndex)
{
    OrvelleAudioProcessor processor;

    // Indexes outside the single program, such as -1 and 100, are passed too: the current program
    // stays 0 and every name reads empty.
    for (const auto index : { -1, 0, 1, 100 })
    {
        processor.setCurrentProgram (index);
        EXPECT_EQ (processor.getCurrentProgram(), 0) << index;
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << index;
    }

    // The rename is taken without effect: the name stays empty.
    processor.changeProgramName (0, "Crunch");
    EXPECT_EQ (processor.getProgramName (0), juce::String());
}

TEST (Parameters, ThreeFloatParametersInLayoutOrder)
{
    OrvelleAudioProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ (params.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // The cast gives null for a parameter of another type, and ASSERT_NE then ends the test
        // before the null is used.
        auto* param = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), expected.id);
        EXPECT_EQ (param->getParameterIndex(), i);
        EXPECT_EQ (param->getVersionHint(), 0);
        EXPECT_EQ (param->getName (100), expected.name);
        EXPECT_EQ (param->getLabel(), juce::String());
        EXPECT_EQ (param->range.start, expected.start);
        EXPECT_EQ (param->range.end, expected.end);
        EXPECT_EQ (param->range.interval, expected.interval);
        EXPECT_EQ (param->range.skew, 1.0f);
        EXPECT_FALSE (param->range.symmetricSkew);
        EXPECT_EQ (param->get(), expected.defaultValue);
        EXPECT_EQ (param->getCurrentValueAsText(), expected.defaultText);
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_FALSE (param->isMetaParameter());
        EXPECT_EQ (param->getCategory(), juce::AudioProcessorParameter::genericParameter);
        // Lookup by ID in the tree must give the same object as the processor's list, and its raw
        // value must start at the default.
        EXPECT_EQ (processor.apvts.getParameter (expected.id), param);
        EXPECT_EQ (processor.apvts.getRawParameterValue (expected.id)->load(), expected.defaultValue);
    }

    // Lookup is case-sensitive: the lower-case ID finds nothing, and the raw value comes back as a
    // null pointer, not a zero.
    EXPECT_EQ (processor.apvts.getParameter ("gain"), nullptr);
    EXPECT_EQ (processor.apvts.getRawParameterValue ("gain"), nullptr);
}

TEST (Parameters, NormalisedValuesSnapToTheGrid)
{
    struct Case
    {
        const char* id;
        float normalised;
        float plain;
        const char* text;
    };

    const Case cases[] {
        { "GAIN", 0.123f, 0.25f, "0.25" },
        { "GAIN", 0.0025f, 0.01f, "0.01" },
        { "CHAOS", 0.375f, 0.38f, "0.38" },
        { "DRIVE", 0.5f, 5.0f, "5.0" },
        { "DRIVE", 1.0f, 10.0f, "10.0" },
        { "GAIN", -0.5f, 0.0f, "0.00" },
        { "CHAOS", 1.5f, 1.0f, "1.00" },
    };

    for (const auto& c : cases)
    {
        OrvelleAudioProcessor processor;
        auto* param = processor.apvts.getParameter (c.id);
        // A normalised value goes in and the parameter lands on its grid. GAIN at 0.123 maps to
        // 0.246 on 0 to 2 and snaps to 0.25; CHAOS at 0.375 snaps to 0.38.
        param->setValueNotifyingHost (c.normalised);

        // The expectation clamps first, so -0.5 on GAIN reads 0.00 and 1.5 on CHAOS reads 1.00.
        // The parameter's own conversion gives a value the raw one can match exactly; the literal
        // is only checked to within 1e-6.
        const auto expected = param->convertFrom0to1 (juce::jlimit (0.0f, 1.0f, c.normalised));
        EXPECT_EQ (processor.apvts.getRawParameterValue (c.id)->load(), expected) << c.id << " " << c.normalised;
        EXPECT_NEAR (expected, c.plain, 1.0e-6f) << c.id << " " << c.normalised;
        EXPECT_EQ (param->getCurrentValueAsText(), c.text) << c.id << " " << c.normalised;
    }
}
