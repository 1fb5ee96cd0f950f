#pragma once

/** The floor that the plug-in's block function is measured against: the same
    per-sample shaping, in the same order of operations, with the same two
    ordered running sums and the same level arithmetic, as a plain loop over
    plain arrays. It has none of the processor's per-block work (parameter
    lookups, denormal mode switch, atomic publication).
*/
struct ReferenceLevels
{
    float input = 0.0f;
    float output = 0.0f;
};

struct ReferenceWeights
{
    float gain = 1.0f;
    float drive = 1.0f;
    float chaos = 0.0f;
    float state = 0.5f;
};

ReferenceLevels referenceKernel (float* const* channels, int numChannels, int numSamples, ReferenceWeights weights) noexcept;
