#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

// The editor and the parameter attachments need the framework's message
// manager; the benchmarks run on the thread that set it up.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
