#include "BenchSupport.h"
#include "StateBytes.h"
#include "Vst3Host.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// One loaded module for the whole run, as a host keeps it. KESTRANE_BENCH_MODULE
// names another build's module (or bundle) to compare against.
const PluginModule& builtModule()
{
    static const PluginModule module { std::getenv ("KESTRANE_BENCH_MODULE") != nullptr ? std::getenv ("KESTRANE_BENCH_MODULE")
                                                                                        : builtModulePath() };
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

//==============================================================================
// Restoring a state through the module's setState, for the blocks that cost
// the most per byte and, as the floor, a block holding one plain binary value
// of the same size. Two kinds of figure:
// - the first restore in a fresh process (statePeakChild): its time and how
//   far it raises the peak resident memory. This is what loading a project
//   costs: the names in the block are new to the framework's string pool, and
//   memory that earlier cases freed isn't lying around to hide what it adds;
// - the same block restored again and again here (the benchmark's time), with
//   its names already pooled.
namespace
{
using stateBytes::Costly;

long statusKb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::atol (line.c_str() + std::strlen (field));

    return -1;
}

struct FirstRestore
{
    long peakAddedKb = -1;
    double microseconds = -1.0;
};

FirstRestore firstRestoreInNewProcess (Costly shape, size_t size)
{
    static const auto self = std::filesystem::read_symlink ("/proc/self/exe").string();
    const auto command = "'" + self + "' --state-peak " + std::to_string (static_cast<int> (shape)) + " " + std::to_string (size);
    FirstRestore result;

    if (auto* child = popen (command.c_str(), "r"))
    {
        if (std::fscanf (child, "%ld %lf", &result.peakAddedKb, &result.microseconds) != 2)
            result = {};

        if (pclose (child) != 0)
            result = {};
    }

    return result;
}

// The median of three new processes, measured once per block.
FirstRestore firstRestore (Costly shape, size_t size)
{
    static std::map<std::pair<Costly, size_t>, FirstRestore> measured;

    if (const auto it = measured.find ({ shape, size }); it != measured.end())
        return it->second;

    std::vector<long> kb;
    std::vector<double> us;

    for (int i = 0; i < 3; ++i)
    {
        const auto run = firstRestoreInNewProcess (shape, size);
        kb.push_back (run.peakAddedKb);
        us.push_back (run.microseconds);
    }

    std::sort (kb.begin(), kb.end());
    std::sort (us.begin(), us.end());
    return measured[{ shape, size }] = { kb[1], us[1] };
}

void BM_Vst3SetState (benchmark::State& state)
{
    const auto shape = static_cast<Costly> (state.range (0));
    const auto size = static_cast<size_t> (state.range (1));

    PluginInstance plugin { builtModule() };
    const auto block = stateBytes::costlyBlock (shape, size);
    BlockStream stream (block.data(), block.size());

    const auto accepted = plugin.setState (stream) == Steinberg::kResultOk;

    for (auto _ : state)
    {
        stream.rewind();
        plugin.setState (stream);
    }

    const auto first = firstRestore (shape, size);
    state.counters["bytes"] = static_cast<double> (size);
    state.counters["accepted"] = accepted ? 1.0 : 0.0;
    state.counters["first_us"] = first.microseconds;
    state.counters["peak_added_kb"] = static_cast<double> (first.peakAddedKb);
}
} // namespace

BENCHMARK (BM_Vst3SetState)
    ->ArgsProduct ({ { static_cast<int> (Costly::distinctNames),
                       static_cast<int> (Costly::distinctTypes),
                       static_cast<int> (Costly::emptyChildren),
                       static_cast<int> (Costly::absentChildren),
                       static_cast<int> (Costly::binaryValue) },
                     { 16 << 10, 64 << 10, KESTRANE_MAX_STATE_SIZE, 1 << 20, 16 << 20 } })
    ->Unit (benchmark::kMillisecond);

// Run as `kestrane_bench --state-peak SHAPE SIZE` (by firstRestore): loads the
// module, builds the block without a transient copy, restores it once and
// prints how far that raised the process's peak resident memory above what it
// held just before, in kB, and how long it took, in microseconds. The kernel's
// peak is reset first (clear_refs), so the module's loading doesn't count.
int statePeakChild (int shape, long size);
int statePeakChild (int shape, long size)
{
    PluginInstance plugin { builtModule() };
    const auto block = stateBytes::costlyBlock (static_cast<Costly> (shape), static_cast<size_t> (size));
    BlockStream stream (block.data(), block.size());

    if (std::ofstream clearRefs { "/proc/self/clear_refs" }; ! (clearRefs << "5" << std::flush))
        return 1;

    const auto before = statusKb ("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    plugin.setState (stream);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    const auto peak = statusKb ("VmHWM:");

    std::printf ("%ld %.1f\n", peak - before, std::chrono::duration<double, std::micro> (elapsed).count());
    return before < 0 || peak < 0 ? 1 : 0;
}
