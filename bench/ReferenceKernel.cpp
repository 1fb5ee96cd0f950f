/*
 * Shapes plain channel arrays in place with the engine's arithmetic and returns the root mean
 * square of the input and the output over all samples.
 */
#include "ReferenceKernel.h"

#include <cmath>

// Kept in its own translation unit, like the processor's block function, so that
// neither is inlined into the benchmark loop.
ReferenceLevels referenceKernel (float* const* channels, int numChannels, int numSamples, ReferenceWeights weights) noexcept
{
    const float gain = weights.gain;
    const float drive = weights.drive;
    const float chaos = weights.chaos;
    // Nothing updates state, so t is the same offset for every sample.
    const float state = weights.state;

    float sumIn = 0.0f;
    float sumOut = 0.0f;

    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* samples = channels[channel];

        for (int i = 0; i < numSamples; ++i)
        {
            const float x = samples[i];
            sumIn += x * x;

            const float p = drive * x;
            const float q = p * x;
            const float r = gain * x;
            const float s = q + r;
            const float t = chaos * state;
            const float y = s + t;

            samples[i] = y;
            sumOut += y * y;
        }
    }

    ReferenceLevels levels;
    // For example, 2 channels by 512 samples gives n = 1024. With no samples, both levels stay at
    // their 0.0 defaults.
    const int count = numChannels * numSamples;

    if (count > 0)
    {
        const auto n = static_cast<float> (count);
        levels.input = std::sqrt (sumIn / n);
        levels.output = std::sqrt (sumOut / n);
    }

    return levels;
}
