#pragma once

#include "ShapeReference.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kestrane::moduletest
{

/** The built module, loaded once for the whole test program (ModuleTestMain). */
vst3host::PluginModule& builtModule();

/** Exact bit pattern of a float, so comparisons are bit for bit (NaN payloads,
    signed zeros included). */
inline uint32_t bitsOf (float value)
{
    uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

inline float floatFromBits (uint32_t bits)
{
    float value = 0.0f;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

/** The host parameter number the framework derives from a parameter identifier:
    h = 31 * h + c over the characters, wrapping at 32 bits, top bit cleared. */
inline Steinberg::Vst::ParamID parameterNumber (const std::string& identifier)
{
    uint32_t h = 0;

    for (const auto c : identifier)
        h = 31u * h + static_cast<uint32_t> (static_cast<unsigned char> (c));

    return h & 0x7fffffffu;
}

/** The plug-in shapes with flush-to-zero and denormals-are-zero switched on;
    the reference does the same so subnormal inputs and results count as zero. */
std::vector<float> shapeBlockFlushingDenormals (const std::vector<float>& input, float gain, float drive, float chaos);

/** MXCSR of the calling thread. */
unsigned int controlRegister();

/** A reproducible test signal in -1.5 .. 1.5 (beyond full scale on purpose). */
inline std::vector<float> testSignal (size_t numSamples, uint32_t seed)
{
    std::vector<float> samples (numSamples);

    for (auto& sample : samples)
    {
        seed = seed * 1664525u + 1013904223u;
        sample = static_cast<float> (seed >> 8) / 16777216.0f * 3.0f - 1.5f;
    }

    return samples;
}

/** A parameter's plain value for a host's normalised value, as the framework
    maps it for a linear range with a step: clamp, scale, snap half up, limit. */
inline float plainFromNormalised (double normalised, float start, float end, float interval)
{
    float n = static_cast<float> (normalised);
    n = ! (n > 0.0f) ? 0.0f : (n > 1.0f ? 1.0f : n); // NaN counts as below the range
    float v = start + (end - start) * n;
    v = start + interval * std::floor ((v - start) / interval + 0.5f);
    return v < start ? start : (v > end ? end : v);
}

/** The host parameter numbers of the plug-in's parameters; the framework's
    bypass parameter keeps its fixed number 'byps'. */
inline const Steinberg::Vst::ParamID gainId = parameterNumber ("GAIN");
inline const Steinberg::Vst::ParamID driveId = parameterNumber ("DRIVE");
inline const Steinberg::Vst::ParamID chaosId = parameterNumber ("CHAOS");
inline constexpr Steinberg::Vst::ParamID bypassId = 0x62797073; // 'byps'

/** The ranges the three parameters map normalised values onto. */
struct Range
{
    float start, end, interval;
};

inline constexpr Range gainRange { 0.0f, 2.0f, 0.01f };
inline constexpr Range driveRange { 0.0f, 10.0f, 0.1f };
inline constexpr Range chaosRange { 0.0f, 1.0f, 0.01f };

inline float plainFromNormalised (double normalised, Range range)
{
    return plainFromNormalised (normalised, range.start, range.end, range.interval);
}

/** Value written to output buffers before a call, so a channel the plug-in
    never wrote is seen. */
inline constexpr float untouched = 12345.0f;

using Channels = std::vector<std::vector<float>>;

/** One active instance with a single input and output bus, as a host sets it up. */
class ProcessingPlugin
{
public:
    explicit ProcessingPlugin (int maxBlock = 1024,
                               Steinberg::Vst::SpeakerArrangement input = Steinberg::Vst::SpeakerArr::kStereo,
                               Steinberg::Vst::SpeakerArrangement output = Steinberg::Vst::SpeakerArr::kStereo,
                               bool inputBusActive = true)
        : plugin (builtModule()),
          numInputs (inputBusActive ? Steinberg::Vst::SpeakerArr::getChannelCount (input) : 0),
          numOutputs (Steinberg::Vst::SpeakerArr::getChannelCount (output)),
          maxBlockSize (maxBlock)
    {
        if (input != Steinberg::Vst::SpeakerArr::kStereo || output != Steinberg::Vst::SpeakerArr::kStereo)
        {
            EXPECT_EQ (plugin.setBusArrangements (input, output), Steinberg::kResultTrue);
        }

        if (! inputBusActive)
        {
            EXPECT_EQ (plugin.activateBus (Steinberg::Vst::kInput, 0, false), Steinberg::kResultTrue);
        }

        EXPECT_EQ (plugin.setupProcessing (44100.0, maxBlock), Steinberg::kResultOk);
        EXPECT_EQ (plugin.activate(), Steinberg::kResultOk);
    }

    /** Processes the input channels into numOutputs fresh output channels (each
        prefilled with `untouched`) and returns them. With no input channel the
        block is numSamplesWithoutInput long. */
    Channels run (Channels input,
                  int numOutputChannels,
                  Steinberg::Vst::IParameterChanges* changes = nullptr,
                  size_t numSamplesWithoutInput = 0)
    {
        const auto numSamples = input.empty() ? numSamplesWithoutInput : input.front().size();
        Channels output ((size_t) numOutputChannels, std::vector<float> (numSamples, untouched));

        if (numSamples > (size_t) maxBlockSize)
        {
            ADD_FAILURE() << "a host never sends more than the block size it set up";
            return output;
        }

        std::vector<float*> in, out;

        for (auto& channel : input)
            in.push_back (channel.data());

        for (auto& channel : output)
            out.push_back (channel.data());

        lastResult = plugin.process (in.data(), (int) in.size(), out.data(), (int) out.size(), (int) numSamples, changes);
        EXPECT_EQ (lastResult, Steinberg::kResultTrue);
        return output;
    }

    /** Sets the three parameters (normalised) with a block of silence. */
    void setParameters (double gain, double drive, double chaos)
    {
        vst3host::ParameterChanges changes;
        changes.addChange (gainId, gain);
        changes.addChange (driveId, drive);
        changes.addChange (chaosId, chaos);
        run (Channels ((size_t) numInputs, std::vector<float> ((size_t) maxBlockSize, 0.0f)),
             numOutputs,
             &changes,
             (size_t) maxBlockSize);
    }

    vst3host::PluginInstance plugin;
    const int numInputs, numOutputs, maxBlockSize;
    Steinberg::tresult lastResult = Steinberg::kResultOk;
};

} // namespace kestrane::moduletest
