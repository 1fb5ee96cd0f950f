#include "BenchSupport.h"
#include "Vst3Host.h"

#include <memory>
#include <string>

namespace
{
using namespace kestrane::vst3host;
using Steinberg::Vst::ParamID;

enum Mode
{
    active,
    activeAutomated,
    bypassed,
    bypassedAutomated
};

// One loaded module for the whole run, as a host keeps it.
const PluginModule& builtModule()
{
    static const PluginModule module;
    return module;
}

struct ParameterIds
{
    ParamID gain = 0, drive = 0, chaos = 0, bypass = 0;
    bool complete = false;
};

ParameterIds findParameters (PluginInstance& plugin)
{
    ParameterIds ids;
    int found = 0;

    for (Steinberg::int32 i = 0; i < plugin.getParameterCount(); ++i)
    {
        const auto info = plugin.getParameterInfoAt (i);
        const auto title = toUtf8 (info.title);

        if ((info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0)
            ids.bypass = info.id, ++found;
        else if (title == "Gain")
            ids.gain = info.id, ++found;
        else if (title == "Drive")
            ids.drive = info.id, ++found;
        else if (title == "Chaos")
            ids.chaos = info.id, ++found;
    }

    ids.complete = found == 4;
    return ids;
}

// Normalised values of the benchmark weights (gain 0..2, drive 0..10, chaos 0..1),
// and a second set a step away, so that automation changes every value each block.
void addWeights (ParameterChanges& changes, const ParameterIds& ids, bool alternate)
{
    const double step = alternate ? 0.01 : 0.0;
    changes.addChange (ids.gain, bench::gain / 2.0 + step);
    changes.addChange (ids.drive, bench::drive / 10.0 + step);
    changes.addChange (ids.chaos, bench::chaos + step);
}

// The built module's process call on a stereo block with separate input and
// output buffers, as hosts usually pass them.
void BM_Vst3Process (benchmark::State& state)
{
    const auto numSamples = static_cast<int> (state.range (0));
    const auto mode = static_cast<Mode> (state.range (1));
    const bool isBypassed = mode == bypassed || mode == bypassedAutomated;
    const bool isAutomated = mode == activeAutomated || mode == bypassedAutomated;

    PluginInstance plugin { builtModule() };
    const auto ids = findParameters (plugin);

    if (! ids.complete)
    {
        state.SkipWithError ("parameters not found");
        return;
    }

    plugin.setupProcessing (48000.0, numSamples);
    plugin.activate();

    juce::AudioBuffer<float> input (2, numSamples), output (2, numSamples);
    bench::fill (input);
    float* const* in = input.getArrayOfWritePointers();
    float* const* out = output.getArrayOfWritePointers();

    ParameterChanges changes;
    addWeights (changes, ids, false);
    changes.addChange (ids.bypass, isBypassed ? 1.0 : 0.0);

    if (plugin.process (in, 2, out, 2, numSamples, &changes) != Steinberg::kResultTrue)
    {
        state.SkipWithError ("process failed");
        return;
    }

    // Make sure the call measured is the one named: shaped, or passed through.
    if (juce::exactlyEqual (output.getSample (0, 1), input.getSample (0, 1)) != isBypassed)
    {
        state.SkipWithError ("the module did not process as expected");
        return;
    }

    bool alternate = false;

    for (auto _ : state)
    {
        changes.clear();

        if (isAutomated)
        {
            alternate = ! alternate;
            addWeights (changes, ids, alternate);
        }

        plugin.process (in, 2, out, 2, numSamples, &changes);
        benchmark::ClobberMemory();
    }

    bench::countSamples (state, 2, numSamples);
}
} // namespace

BENCHMARK (BM_Vst3Process)->ArgsProduct ({ { 32, 512, 4096 }, { active, activeAutomated, bypassed, bypassedAutomated } });
