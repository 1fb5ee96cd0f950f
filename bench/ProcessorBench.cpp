/*
 * Times the processor's block function against the reference kernel, first over block lengths at
 * two channels and then over channel counts at 512 samples. It also times state save and restore
 * against a plain copy of the same bytes. Each block case builds one processor and fills one block
 * once. Every iteration then shapes the previous iteration's output in place. Figures are counted
 * per channel sample.
 */
#include "BenchSupport.h"

namespace
{
juce::AudioProcessor::BusesLayout layoutWith (int numChannels)
{
    juce::AudioProcessor::BusesLayout layout;
    // The same set on both sides, so processBlock sees as many input channels as output channels
    // and clears none of them.
    layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (numChannels));
    return layout;
}

// The processor's block function on a block of numChannels in and out.
void runProcessBlock (benchmark::State& state, int numChannels, int numSamples)
{
    OrvelleAudioProcessor processor;

    // A refused layout would leave the buffer's channel count out of step with the processor's
    // buses, so the case reports an error instead of a time.
    if (! processor.setBusesLayout (layoutWith (numChannels)))
    {
        state.SkipWithError ("layout refused");
        return;
    }

    // Only resets the engine's generator state; the block function reads the parameters itself on
    // every call.
    processor.prepareToPlay (48000.0, numSamples);
    bench::setBenchParameters (processor);

    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    bench::fill (buffer);
    juce::MidiBuffer midi;

    for (auto _ : state)
    {
        // The buffer is never refilled, so from the second iteration on it processes the bounded
        // values that the bench weights settle on.
        processor.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    bench::countSamples (state, numChannels, numSamples);
}

void runReferenceKernel (benchmark::State& state, int numChannels, int numSamples)
{
    // This processor is never run; it exists only to read back the snapped weights, so the kernel
    // multiplies by exactly what processBlock would.
    OrvelleAudioProcessor processor;
    bench::setBenchParameters (processor);
    const auto weights = bench::benchWeights (processor);

    bench::PlainChannels channels (numChannels, numSamples);

    for (auto _ : state)
    {
        auto levels = referenceKernel (channels.pointers.data(), numChannels, numSamples, weights);
        // The levels are discarded; keeping them observable stops the call from being optimised
        // away.
        benchmark::DoNotOptimize (levels);
        benchmark::ClobberMemory();
    }

    bench::countSamples (state, numChannels, numSamples);
}

void BM_ProcessBlock (benchmark::State& state)
{
    runProcessBlock (state, 2, static_cast<int> (state.range (0)));
}

void BM_ReferenceKernel (benchmark::State& state)
{
    runReferenceKernel (state, 2, static_cast<int> (state.range (0)));
}

void BM_ProcessBlockChannels (benchmark::State& state)
{
    // Channel sweep at a fixed 512 samples: 1, 2, 8 and 32 channels.
    runProcessBlock (state, static_cast<int> (state.range (0)), 512);
}

void BM_ReferenceKernelChannels (benchmark::State& state)
{
    runReferenceKernel (state, static_cast<int> (state.range (0)), 512);
}

//==============================================================================
// State save and restore of a fresh processor, against a plain copy of the
// same bytes into a new block (the least any save or restore must do).
juce::MemoryBlock freshState()
{
    // A default processor, so every call here yields the same bytes for the size counter.
    OrvelleAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void BM_GetState (benchmark::State& state)
{
    OrvelleAudioProcessor processor;

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    state.counters["bytes"] = static_cast<double> (freshState().getSize());
}

void BM_SetState (benchmark::State& state)
{
    OrvelleAudioProcessor processor;
    const auto block = freshState();

    for (auto _ : state)
    {
        // The same bytes on every iteration, so each restore replaces the tree with equal values.
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        benchmark::ClobberMemory();
    }

    state.counters["bytes"] = static_cast<double> (block.getSize());
}

void BM_StateCopyFloor (benchmark::State& state)
{
    const auto block = freshState();

    for (auto _ : state)
    {
        // Allocation plus copy only: no parsing and no tree.
        juce::MemoryBlock copy (block);
        benchmark::DoNotOptimize (copy.getData());
    }

    state.counters["bytes"] = static_cast<double> (block.getSize());
}
} // namespace

// The argument is the block length in samples per channel.
BENCHMARK (BM_ProcessBlock)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ReferenceKernel)->Arg (32)->Arg (512)->Arg (4096);
BENCHMARK (BM_ProcessBlockChannels)->Arg (1)->Arg (2)->Arg (8)->Arg (32);
BENCHMARK (BM_ReferenceKernelChannels)->Arg (1)->Arg (2)->Arg (8)->Arg (32);
BENCHMARK (BM_GetState);
BENCHMARK (BM_SetState);
BENCHMARK (BM_StateCopyFloor);
