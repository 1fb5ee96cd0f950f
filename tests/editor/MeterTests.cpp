#include "EditorTestSupport.h"

#include <cmath>
#include <limits>

using namespace kestrane_test;

namespace
{
struct ChangeCounter final : juce::Slider::Listener
{
    void sliderValueChanged (juce::Slider*) override { ++count; }
    int count = 0;
};

// Counts the editor's ticks. Every tick repaints the whole editor, and a repaint
// of a visible component reaches its image cache even off screen; nothing else
// here repaints the whole editor (a meter's own repaint covers only the meter).
// These tests never paint the editor, so the cache holds no image.
struct TickCounter final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++ticks;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    int ticks = 0;
};

TickCounter& countTicksOf (juce::Component& editor)
{
    auto* counter = new TickCounter;
    editor.setVisible (true);
    editor.setCachedComponentImage (counter); // the editor owns it from here on
    counter->ticks = 0; // setting it up repaints the editor once, which is no tick
    return *counter;
}

// Lets the editor's timer tick the given number of times from now; false if
// the ticks do not come within a time far beyond their 33 ms period.
bool waitForTicks (TickCounter& counter, int ticks)
{
    const auto target = counter.ticks + ticks;
    return pumpUntil ([&]
                      { return counter.ticks >= target; },
                      10000);
}
} // namespace

// The ticks come from the editor's own 33 ms timer: the tests only pump the
// message loop until the box shows what is expected.
TEST (EditorMeters, TicksShowTheLevelsRoundedToTwoDecimals)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const struct
    {
        float level;
        const char* inputText;
        const char* outputText;
        double value;
    } cases[] {
        { 0.254f, "0.25(Input Vu Meter)", "0.25(Output Vu Meter)", 0.25 },
        { 0.256f, "0.26(Input Vu Meter)", "0.26(Output Vu Meter)", 0.26 },
        { 0.004f, "0.00(Input Vu Meter)", "0.00(Output Vu Meter)", 0.0 },
        { 1.0f, "1.00(Input Vu Meter)", "1.00(Output Vu Meter)", 1.0 },
        { 1.7f, "1.00(Input Vu Meter)", "1.00(Output Vu Meter)", 1.0 },
        { inf, "1.00(Input Vu Meter)", "1.00(Output Vu Meter)", 1.0 },
        { nan, "0.00(Input Vu Meter)", "0.00(Output Vu Meter)", 0.0 },
        { -nan, "0.00(Input Vu Meter)", "0.00(Output Vu Meter)", 0.0 },
        { -0.3f, "0.00(Input Vu Meter)", "0.00(Output Vu Meter)", 0.0 },
        { 0.999f, "1.00(Input Vu Meter)", "1.00(Output Vu Meter)", 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);

        // Start each case from a different reading, so that only a tick can produce the result.
        processor.inputLevel = 0.5f;
        processor.outputLevel = 0.5f;
        ASSERT_TRUE (pumpUntil ([&]
                                { return boxText (*h.controls.input) == "0.50(Input Vu Meter)"
                                         && boxText (*h.controls.output) == "0.50(Output Vu Meter)"; }));

        processor.inputLevel = c.level;
        processor.outputLevel = c.level;
        EXPECT_TRUE (pumpUntil ([&]
                                { return boxText (*h.controls.input) == c.inputText
                                         && boxText (*h.controls.output) == c.outputText; }))
            << boxText (*h.controls.input) << " / " << boxText (*h.controls.output);

        EXPECT_EQ (h.controls.input->getValue(), c.value);
        EXPECT_EQ (h.controls.output->getValue(), c.value);
        EXPECT_TRUE (std::isfinite (h.controls.output->getValue()));
    }
}

TEST (EditorMeters, EachMeterFollowsItsOwnLevel)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    processor.inputLevel = 0.12f;
    processor.outputLevel = 0.87f;
    EXPECT_TRUE (pumpUntil ([&]
                            { return boxText (*h.controls.input) == "0.12(Input Vu Meter)"
                                     && boxText (*h.controls.output) == "0.87(Output Vu Meter)"; }));
}

TEST (EditorMeters, BeforeAnyBlockTheMetersStayAtZero)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    auto& ticks = countTicksOf (*h.editor);
    ChangeCounter counter;
    h.controls.input->addListener (&counter);
    h.controls.output->addListener (&counter);

    ASSERT_TRUE (waitForTicks (ticks, 5));
    EXPECT_EQ (boxText (*h.controls.input), "0.00(Input Vu Meter)");
    EXPECT_EQ (boxText (*h.controls.output), "0.00(Output Vu Meter)");
    EXPECT_EQ (counter.count, 0);

    h.controls.input->removeListener (&counter);
    h.controls.output->removeListener (&counter);
}

TEST (EditorMeters, AnUnchangedLevelSendsNoFurtherChange)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    auto& ticks = countTicksOf (*h.editor);
    ChangeCounter counter;
    h.controls.output->addListener (&counter);

    processor.outputLevel = 0.3f;
    ASSERT_TRUE (pumpUntil ([&]
                            { return counter.count == 1; }));

    // Another level on the same 0.01 step is no change either.
    processor.outputLevel = 0.3001f;
    ASSERT_TRUE (waitForTicks (ticks, 5));
    EXPECT_EQ (counter.count, 1);
    EXPECT_EQ (boxText (*h.controls.output), "0.30(Output Vu Meter)");

    h.controls.output->removeListener (&counter);
}

TEST (EditorMeters, AMeterTheUserMovedIsSetBackByTheNextTick)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    auto& meter = *h.controls.output;

    processor.outputLevel = 0.3f;
    ASSERT_TRUE (pumpUntil ([&]
                            { return juce::exactlyEqual (meter.getValue(), 0.3); }));

    // As a drag or a typed value would leave it.
    meter.setValue (0.8, juce::sendNotificationSync);
    ASSERT_EQ (boxText (meter), "0.80(Output Vu Meter)");

    EXPECT_TRUE (pumpUntil ([&]
                            { return juce::exactlyEqual (meter.getValue(), 0.3); }));
    EXPECT_EQ (boxText (meter), "0.30(Output Vu Meter)");
}

TEST (EditorMeters, EveryTickRepaintsTheWholeEditor)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    // The editor is not opaque, so each repaint of it reaches the window
    // beneath; this window counts those repaints and the area they cover.
    struct Window final : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            ++paints;
            smallest = juce::jmin (smallest, g.getClipBounds().getWidth() * g.getClipBounds().getHeight());
        }

        int paints = 0;
        int smallest = std::numeric_limits<int>::max();
    } window;

    window.setSize (600, 400);
    window.addAndMakeVisible (*h.editor);
    window.addToDesktop (0);
    window.setVisible (true);
    pumpMessages (100);

    // Levels that stay the same, so that no meter asks for a repaint of its own.
    window.paints = 0;
    window.smallest = std::numeric_limits<int>::max();
    // Repaints merge while one is pending, so a slow machine sees fewer than
    // the 30 a second that the ticks ask for; each of them covers everything.
    EXPECT_TRUE (pumpUntil ([&]
                            { return window.paints >= 3; }));
    EXPECT_EQ (window.smallest, 600 * 400);

    window.removeFromDesktop();
    window.removeChildComponent (h.editor.get());
}
