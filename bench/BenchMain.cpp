#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <cstring>

#if KESTRANE_BENCH_MODULE_STATE
int statePeakChild (int shape, long size);
#endif

// The editor and the parameter attachments need the framework's message
// manager; the benchmarks run on the thread that set it up.
int main (int argc, char** argv)
{
#if KESTRANE_BENCH_MODULE_STATE
    // One restore's peak memory, measured in a process of its own.
    if (argc == 4 && std::strcmp (argv[1], "--state-peak") == 0)
        return statePeakChild (std::atoi (argv[2]), std::atol (argv[3]));
#endif

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
