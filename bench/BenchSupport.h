#pragma once

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "OrvelleAudioProcessor.h"
#include "ReferenceKernel.h"

#include <cmath>
#include <vector>

namespace bench
{
// Weights under which the shaping maps [-1, 1] into itself and settles on a
// fixed point well above the subnormal range, so a block can be shaped in place
// again and again without its samples drifting to infinity or to subnormals.
constexpr float gain = 0.5f;
constexpr float drive = 0.3f;
constexpr float chaos = 0.1f;

inline void setParameter (OrvelleAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

inline void setBenchParameters (OrvelleAudioProcessor& processor)
{
    setParameter (processor, "GAIN", gain);
    setParameter (processor, "DRIVE", drive);
    setParameter (processor, "CHAOS", chaos);
}

/** The weights the processor actually holds (the parameters snap to their steps). */
inline ReferenceWeights benchWeights (OrvelleAudioProcessor& processor)
{
    ReferenceWeights weights;
    weights.gain = processor.apvts.getRawParameterValue ("GAIN")->load();
    weights.drive = processor.apvts.getRawParameterValue ("DRIVE")->load();
    weights.chaos = processor.apvts.getRawParameterValue ("CHAOS")->load();
    return weights;
}

inline float testSignal (int channel, int index)
{
    return 0.9f * std::sin (0.01f * static_cast<float> (index) + 0.5f * static_cast<float> (channel));
}

inline void fill (juce::AudioBuffer<float>& buffer)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, testSignal (channel, i));
}

/** The same samples as plain arrays, for the reference kernel. */
struct PlainChannels
{
    PlainChannels (int numChannels, int numSamples)
        : storage (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples)))
    {
        for (int channel = 0; channel < numChannels; ++channel)
        {
            auto& samples = storage[static_cast<size_t> (channel)];

            for (int i = 0; i < numSamples; ++i)
                samples[static_cast<size_t> (i)] = testSignal (channel, i);

            pointers.push_back (samples.data());
        }
    }

    std::vector<std::vector<float>> storage;
    std::vector<float*> pointers;
};

/** Reports every figure per sample of one channel (items = channel samples). */
inline void countSamples (benchmark::State& state, int numChannels, int numSamples)
{
    const auto perIteration = static_cast<int64_t> (numChannels) * numSamples;
    state.SetItemsProcessed (state.iterations() * perIteration);
    state.counters["samples"] = static_cast<double> (perIteration);
}
} // namespace bench
