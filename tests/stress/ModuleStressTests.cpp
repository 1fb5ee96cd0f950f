// The same two-thread stress as ThreadStressTests, through the built VST3
// module and the framework's client, as a host drives it: the audio thread
// makes process calls carrying parameter automation, while the host's other
// thread sets parameters on the controller, opens and closes the editor view
// (whose timer reads the levels) and saves and restores the component state.
// Once with a host run loop (the client's timers run inside ours) and once
// without (the client runs its own message thread). Every loop is bounded.

#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <thread>

using namespace kestrane::vst3host;

namespace
{
constexpr int blockSize = 64;
constexpr int rounds = 12; // editor views opened and closed
constexpr int stepsPerRound = 5; // parameter edits and state round trips per view
constexpr int waitMsPerStep = 12;
constexpr int maxBlocks = 4'000'000; // hard cap on the audio thread

std::unique_ptr<PluginModule> loadedModule;

// One dlopen for the whole run, as a host keeps a module loaded.
class ModuleEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { loadedModule = std::make_unique<PluginModule>(); }
    void TearDown() override { loadedModule.reset(); }
};

[[maybe_unused]] auto* const moduleEnvironment = ::testing::AddGlobalTestEnvironment (new ModuleEnvironment);

class AudioThread
{
public:
    AudioThread (PluginInstance& p, const std::array<Steinberg::Vst::ParamID, 3>& ids)
        : plugin (p),
          parameterIds (ids)
    {
        thread = std::thread ([this]
                              { run(); });
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        shouldStop = true;

        if (thread.joinable())
            thread.join();
    }

    // A parameter the host's other thread set on the controller; a host sends
    // it to the processor with the next process call.
    void forwardEdit (int parameterIndex, double value)
    {
        pendingValue = value;
        pendingIndex = parameterIndex;
    }

    int blocks = 0, failedCalls = 0, nonFiniteSamples = 0;

private:
    void run()
    {
        std::vector<float> left (blockSize), right (blockSize);
        float* channels[] { left.data(), right.data() };
        std::minstd_rand random (1234);
        std::uniform_real_distribution<double> unit (0.0, 1.0);
        ParameterChanges changes;
        double phase = 0.0;

        while (! shouldStop && blocks < maxBlocks)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                left[(size_t) i] = 0.5f * (float) std::sin (phase);
                right[(size_t) i] = -left[(size_t) i];
                phase += 0.05;
            }

            changes.clear();

            if (blocks % 8 == 0)
                changes.addChange (parameterIds[(size_t) blocks / 8 % 3], unit (random), 0);

            if (const auto index = pendingIndex.exchange (-1); index >= 0)
                changes.addChange (parameterIds[(size_t) index], pendingValue.load(), 0);

            if (plugin.process (channels, 2, channels, 2, blockSize, &changes) != Steinberg::kResultTrue)
                ++failedCalls;

            for (auto* channel : channels)
                for (int i = 0; i < blockSize; ++i)
                    if (! std::isfinite (channel[i]))
                        ++nonFiniteSamples;

            ++blocks;
        }
    }

    PluginInstance& plugin;
    const std::array<Steinberg::Vst::ParamID, 3> parameterIds;
    std::atomic<bool> shouldStop { false };
    std::atomic<int> pendingIndex { -1 };
    std::atomic<double> pendingValue { 0.0 };
    std::thread thread;
};

void runModuleStress (RunLoopMode runLoop)
{
    ASSERT_NE (loadedModule, nullptr);

    const auto start = std::chrono::steady_clock::now();
    PluginInstance plugin { *loadedModule, runLoop };
    const std::array<Steinberg::Vst::ParamID, 3> ids { plugin.getParameterInfoAt (0).id,
                                                       plugin.getParameterInfoAt (1).id,
                                                       plugin.getParameterInfoAt (2).id };

    // Lets time pass on the host's thread; with a run loop the client's timers
    // and messages (the editor's meter refresh among them) run in here.
    const auto wait = [&] (int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

        while (std::chrono::steady_clock::now() < end)
            if (runLoop == RunLoopMode::none || plugin.host().pumpRunLoop (1) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    ASSERT_EQ (plugin.setupProcessing (44100.0, blockSize), Steinberg::kResultTrue);
    ASSERT_EQ (plugin.activate(), Steinberg::kResultTrue);

    std::minstd_rand random (42);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    int views = 0, stateRoundTrips = 0;
    std::vector<uint8_t> state;

    AudioThread audio (plugin, ids);

    for (int round = 0; round < rounds; ++round)
    {
        auto view = plugin.createView();
        ASSERT_NE (view, nullptr);
        ++views;

        for (int step = 0; step < stepsPerRound; ++step)
        {
            const auto value = unit (random);
            EXPECT_EQ (plugin.setParamNormalized (ids[(size_t) step % 3], value), Steinberg::kResultTrue);
            audio.forwardEdit (step % 3, value);
            wait (waitMsPerStep);

            state.clear();
            ASSERT_EQ (plugin.getState (state), Steinberg::kResultTrue);
            ASSERT_EQ (plugin.setState (state.data(), state.size()), Steinberg::kResultTrue);
            ++stateRoundTrips;
        }

        view = nullptr;
    }

    audio.stop();
    EXPECT_EQ (plugin.deactivate(), Steinberg::kResultTrue);

    EXPECT_GT (audio.blocks, 0);
    EXPECT_EQ (audio.failedCalls, 0);
    EXPECT_EQ (audio.nonFiniteSamples, 0);

    // The plug-in comes out whole: a fresh instance given its last saved state
    // saves the very same bytes.
    state.clear();
    ASSERT_EQ (plugin.getState (state), Steinberg::kResultTrue);
    PluginInstance restored { *loadedModule, runLoop };
    ASSERT_EQ (restored.setState (state.data(), state.size()), Steinberg::kResultTrue);
    std::vector<uint8_t> restoredState;
    ASSERT_EQ (restored.getState (restoredState), Steinberg::kResultTrue);
    EXPECT_EQ (restoredState, state);

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    std::printf ("module, %s: %d blocks of %d samples, %d editor views, %d state round trips, %.2f s\n",
                 runLoop == RunLoopMode::provided ? "host run loop" : "no host run loop",
                 audio.blocks,
                 blockSize,
                 views,
                 stateRoundTrips,
                 seconds);
}
} // namespace

TEST (ModuleThreadStress, HostWithRunLoop)
{
    runModuleStress (RunLoopMode::provided);
}

TEST (ModuleThreadStress, HostWithoutRunLoop)
{
    runModuleStress (RunLoopMode::none);
}
