/*
 * Defines the plug-in processor: a stereo-in, stereo-out effect with three stepped float
 * parameters held in a value tree state. Each block copies the parameter values into the engine
 * and shapes every input channel in place, one sample at a time. It then publishes the input and
 * output RMS through two atomics, which the editor's timer reads. State is saved by writing the
 * parameter tree to binary and restored by reading it back, within a size limit.
 */
#include "OrvelleAudioProcessor.h"

#include "../editor/OrvelleAudioProcessorEditor.h"

#include <cmath>

//==============================================================================
OrvelleAudioProcessor::OrvelleAudioProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "PARAMETERS", createParameterLayout())
{
}

OrvelleAudioProcessor::~OrvelleAudioProcessor() = default;

//==============================================================================
juce::AudioProcessorValueTreeState::ParameterLayout OrvelleAudioProcessor::createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    // Linear range 0 to 2 in steps of 0.01, default 1; the benchmark's 0.5 is normalised value
    // 0.25.
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "GAIN" },
                                                                   "Gain",
                                                                   juce::NormalisableRange<float> (0.0f, 2.0f, 0.01f, 1.0f),
                                                                   1.0f));
    // 0 to 10 in steps of 0.1; a value such as 0.3 is stored as the nearest float to that step.
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "DRIVE" },
                                                                   "Drive",
                                                                   juce::NormalisableRange<float> (0.0f, 10.0f, 0.1f, 1.0f),
                                                                   1.0f));
    // Default 0 makes the constant offset term vanish until the user raises it.
    params.push_back (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { "CHAOS" },
                                                                   "Chaos",
                                                                   juce::NormalisableRange<float> (0.0f, 1.0f, 0.01f, 1.0f),
                                                                   0.0f));

    return { params.begin(), params.end() };
}

//==============================================================================
const juce::String OrvelleAudioProcessor::getName() const { return "KestraneChaosAmp"; }

// No tail: each output sample depends only on the input sample at the same position.
double OrvelleAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OrvelleAudioProcessor::acceptsMidi() const { return false; }
bool OrvelleAudioProcessor::producesMidi() const { return false; }

// A single, unnamed program: the parameters are the whole state.
int OrvelleAudioProcessor::getNumPrograms() { return 1; }
int OrvelleAudioProcessor::getCurrentProgram() { return 0; }
void OrvelleAudioProcessor::setCurrentProgram (int) {}
const juce::String OrvelleAudioProcessor::getProgramName (int) { return {}; }
void OrvelleAudioProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void OrvelleAudioProcessor::prepareToPlay (double, int)
{
    // Puts the generator state back to 0.5; the weights keep their last values until the next
    // block overwrites them.
    chaosEngine.reset();
}

void OrvelleAudioProcessor::releaseResources() {}

void OrvelleAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flush-to-zero holds for this block only and is undone when the block returns.
    juce::ScopedNoDenormals noDenormals;

    const auto numIn = getTotalNumInputChannels();
    const auto numOut = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    // Output channels that have no matching input are silenced; with equal input and output
    // layouts this loop does nothing.
    for (auto channel = numIn; channel < numOut; ++channel)
        buffer.clear (channel, 0, numSamples);

    // Read once per block, so a parameter change takes effect at the next block boundary.
    chaosEngine.gain = apvts.getRawParameterValue ("GAIN")->load();
    chaosEngine.drive = apvts.getRawParameterValue ("DRIVE")->load();
    chaosEngine.chaos = apvts.getRawParameterValue ("CHAOS")->load();

    // One running sum each over every sample of every channel, in order.
    float sumIn = 0.0f;
    float sumOut = 0.0f;

    for (int channel = 0; channel < numIn; ++channel)
    {
        auto* samples = buffer.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            sumIn += x * x;

            // With gain 0.5, drive 0.3, chaos 0.1 and state 0.5, an input of 0.5 gives 0.15, then
            // 0.075, plus 0.25 gives 0.325, plus 0.05 gives 0.375.
            const float y = chaosEngine.processSample (x);
            samples[i] = y;
            sumOut += y * y;
        }
    }

    // A block without samples or without input channels measured nothing, so
    // the meters keep the last real levels rather than a meaningless 0/0.
    const int count = numIn * numSamples;

    if (count > 0)
    {
        // Stereo at 512 samples gives n = 1024.
        const auto n = static_cast<float> (count);
        // The previous value that exchange returns is ignored; this acts as a store that the
        // editor's timer reads on the message thread.
        inputLevel.exchange (std::sqrt (sumIn / n));
        outputLevel.exchange (std::sqrt (sumOut / n));
    }
}

//==============================================================================
bool OrvelleAudioProcessor::hasEditor() const { return true; }

juce::AudioProcessorEditor* OrvelleAudioProcessor::createEditor()
{
    // Returned raw, so the caller owns and deletes the editor.
    return new OrvelleAudioProcessorEditor (*this);
}

//==============================================================================
void OrvelleAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // copyState() first flushes values that changed since the framework's last
    // timer tick, so a save always holds what the user set last.
    juce::MemoryOutputStream stream (destData, true);
    // The stream appends to whatever destData already holds; the benchmarks always pass an empty
    // block.
    apvts.copyState().writeToStream (stream);
}

void OrvelleAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Null, empty or oversized data is ignored, and the current parameters stay as they are.
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > maxStateSize)
        return;

    auto tree = juce::ValueTree::readFromData (data, static_cast<size_t> (sizeInBytes));

    // Only a valid tree replaces the state, so bytes that cannot be read change nothing.
    if (tree.isValid())
        apvts.replaceState (tree);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // The host owns the returned processor.
    return new OrvelleAudioProcessor();
}
