#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ChaosEngine.h"

#include <atomic>

/** The KESTRANE chaos amp: shapes every input sample in place with the chaos
    engine, measures the RMS level of each block's input and output, and keeps
    GAIN, DRIVE and CHAOS in a parameter tree that the host saves and restores.
*/
class OrvelleAudioProcessor : public juce::AudioProcessor
{
public:
    OrvelleAudioProcessor();
    ~OrvelleAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The largest block setStateInformation reads, in bytes; a larger one changes
        nothing. Far above the 127 bytes a save holds, and small enough that the
        costliest damaged block of this size is read in tens of milliseconds. */
    static constexpr int maxStateSize = KESTRANE_MAX_STATE_SIZE;

    // Read by the editor: the knobs attach to apvts, the meters read the levels.
    juce::AudioProcessorValueTreeState apvts;
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };

private:
    ChaosEngine chaosEngine;

    JUCE_DECLARE_NON_COPYABLE (OrvelleAudioProcessor)
};
