// Drives the processor from two threads at once, as a VST3 host does: an audio
// thread runs block after block under the processor's callback lock (what the
// framework's client does around each process call) and applies host
// automation, while the message thread turns the knobs, opens and closes the
// editor (whose timer reads the levels) and saves and restores the state.
//
// Meant for ThreadSanitizer (the tsan preset), where any data race ends the
// run; in other builds it still checks that the stress leaves the plug-in
// consistent. Every loop is bounded.

#include "OrvelleAudioProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace juce::detail
{
// The framework's single-step dispatcher on Linux, what its own message loops
// run; modal loops are off in the plug-in, so the tests pump through this.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
constexpr int blockSize = 64;
constexpr int activations = 2; // host activates, plays, deactivates: twice
constexpr int roundsPerActivation = 6; // editor opened and closed per activation
constexpr int stepsPerRound = 5; // knob turns and state round trips per round
constexpr int pumpMsPerStep = 12; // a little over one meter tick per two steps
constexpr int maxBlocksPerActivation = 4'000'000; // hard cap on the audio thread
constexpr int timeoutMs = 5000;

const char* const parameterIds[] { "GAIN", "DRIVE", "CHAOS" };

void dispatchOrNap()
{
    if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
        juce::Thread::sleep (1);
}

//==============================================================================
// The host's audio thread: process calls until told to stop.
class AudioThread
{
public:
    explicit AudioThread (OrvelleAudioProcessor& p)
        : processor (p)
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

    int blocksProcessed() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (1234);
        double phase = 0.0;

        while (! shouldStop && blocks < maxBlocksPerActivation)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = 0.5f * (float) std::sin (phase);
                buffer.setSample (0, i, sample);
                buffer.setSample (1, i, -sample);
                phase += 0.05;
            }

            // Host automation reaches the parameters on the audio thread, just
            // before the block, as the client applies the process call's queue.
            if (blocks % 8 == 0)
                if (auto* parameter = processor.apvts.getParameter (parameterIds[random.nextInt (3)]))
                    parameter->setValueNotifyingHost (random.nextFloat());

            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                processor.processBlock (buffer, midi);
            }

            ++blocks;
        }
    }

    OrvelleAudioProcessor& processor;
    std::atomic<bool> shouldStop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

//==============================================================================
// What the host's message thread does to the plug-in; runOnMessageThread runs
// a piece of work where the framework's message thread can safely do it (and
// waits for it), pump lets time pass there.
struct HostSide
{
    std::function<void (std::function<void()>)> runOnMessageThread;
    std::function<void (int)> pump;
};

juce::Slider* sliderAt (juce::Component& editor, int index)
{
    return dynamic_cast<juce::Slider*> (editor.getChildComponent (index));
}

struct StressFigures
{
    int blocks = 0;
    int editorsOpened = 0;
    int stateRoundTrips = 0;
};

// The shared scenario; the two tests differ in which thread is the
// framework's message thread and how the host reaches it.
StressFigures runScenario (OrvelleAudioProcessor& processor, const HostSide& host)
{
    StressFigures figures;
    juce::Random random (42);
    juce::MemoryBlock lastState;

    for (int activation = 0; activation < activations; ++activation)
    {
        processor.setRateAndBufferSizeDetails (44100.0, blockSize);
        processor.prepareToPlay (44100.0, blockSize);

        {
            AudioThread audio (processor);

            for (int round = 0; round < roundsPerActivation; ++round)
            {
                std::unique_ptr<juce::AudioProcessorEditor> editor;
                host.runOnMessageThread ([&]
                                         { editor.reset (processor.createEditorIfNeeded()); });

                if (editor == nullptr)
                {
                    ADD_FAILURE() << "no editor";
                    return figures;
                }

                ++figures.editorsOpened;

                for (int step = 0; step < stepsPerRound; ++step)
                {
                    // The user turns a knob: through the slider and its
                    // attachment, on the message thread.
                    host.runOnMessageThread ([&]
                                             {
                        if (auto* knob = sliderAt (*editor, step % 3))
                        {
                            const auto range = knob->getRange();
                            knob->setValue (range.getStart() + random.nextDouble() * range.getLength(), juce::sendNotificationSync);
                        }
                        else
                        {
                            ADD_FAILURE() << "the editor has no knob at " << step % 3;
                        } });

                    host.pump (pumpMsPerStep);

                    // The host saves and restores the state on its own thread.
                    juce::MemoryBlock state;
                    processor.getStateInformation (state);
                    processor.setStateInformation (state.getData(), (int) state.getSize());
                    lastState = state;
                    ++figures.stateRoundTrips;
                }

                // The editor's timer must have shown a level from the running
                // audio: the input is a sine of amplitude 0.5.
                bool meterMoved = false;
                const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

                while (! meterMoved && juce::Time::getMillisecondCounter() < deadline)
                {
                    host.pump (5);
                    host.runOnMessageThread ([&]
                                             {
                        if (auto* inputMeter = sliderAt (*editor, 4))
                            meterMoved = inputMeter->getValue() > 0.0; });
                }

                EXPECT_TRUE (meterMoved) << "the input meter never showed the running audio (round " << round << ")";

                host.runOnMessageThread ([&]
                                         { editor.reset(); });
            }

            audio.stop();
            figures.blocks += audio.blocksProcessed();
            EXPECT_GT (audio.blocksProcessed(), 0);
        }

        processor.releaseResources();
    }

    // After the stress the plug-in is whole: the levels are numbers of 0 or
    // more, and the last saved state gives a fresh instance the same values.
    EXPECT_TRUE (std::isfinite (processor.inputLevel.load()) && processor.inputLevel.load() >= 0.0f);
    EXPECT_TRUE (std::isfinite (processor.outputLevel.load()) && processor.outputLevel.load() >= 0.0f);

    juce::MemoryBlock finalState;
    processor.getStateInformation (finalState);
    OrvelleAudioProcessor restored;
    restored.setStateInformation (finalState.getData(), (int) finalState.getSize());

    for (auto* id : parameterIds)
        EXPECT_EQ (restored.apvts.getRawParameterValue (id)->load(), processor.apvts.getRawParameterValue (id)->load()) << id;

    EXPECT_FALSE (lastState.isEmpty());
    return figures;
}

void printFigures (const char* name, const StressFigures& f, double seconds)
{
    std::printf ("%s: %d blocks of %d samples, %d editors, %d state round trips, %.2f s\n",
                 name,
                 f.blocks,
                 blockSize,
                 f.editorsOpened,
                 f.stateRoundTrips,
                 seconds);
}

//==============================================================================
// Without a host run loop the framework's client on Linux runs the message
// loop on a thread of its own, and the host's calls arrive on another thread;
// the client takes the message manager's lock for the editor. This is that
// thread, as the client builds it.
class PluginMessageThread : public juce::Thread
{
public:
    PluginMessageThread()
        : juce::Thread ("Plugin Message Thread")
    {
        startThread();
        ready.wait (timeoutMs);
    }

    ~PluginMessageThread() override { stopThread (timeoutMs); }

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        ready.signal();

        while (! threadShouldExit())
            dispatchOrNap();
    }

private:
    juce::WaitableEvent ready;
};
} // namespace

//==============================================================================
TEST (ThreadStress, HostWithRunLoop)
{
    // The test's main thread is the framework's message thread: the host runs
    // the loop and calls the plug-in from it.
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());

    HostSide host;
    host.runOnMessageThread = [] (std::function<void()> work)
    { work(); };
    host.pump = [] (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

        while (juce::Time::getMillisecondCounter() < end)
            dispatchOrNap();
    };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    StressFigures figures;

    {
        OrvelleAudioProcessor processor;
        figures = runScenario (processor, host);
    }

    printFigures ("host with run loop", figures, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    EXPECT_EQ (figures.editorsOpened, activations * roundsPerActivation);
}

TEST (ThreadStress, HostWithoutRunLoop)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    StressFigures figures;

    {
        PluginMessageThread pluginMessageThread;
        ASSERT_FALSE (messageManager->isThisTheMessageThread());

        HostSide host;
        host.runOnMessageThread = [] (std::function<void()> work)
        {
            const juce::MessageManagerLock lock;
            work();
        };
        host.pump = [] (int ms)
        { juce::Thread::sleep (ms); };

        // Created and destroyed on the host's thread without a lock, as the
        // client does when the host creates and releases the instance.
        {
            OrvelleAudioProcessor processor;
            figures = runScenario (processor, host);
        }
    }

    // The framework's thread has ended: the test's thread takes its role back.
    messageManager->setCurrentThreadAsMessageThread();

    printFigures ("host without run loop", figures, (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
    EXPECT_EQ (figures.editorsOpened, activations * roundsPerActivation);
}
