/*
 * Drives the plug-in's editor the way a user and a host would, using the helpers in
 * EditorTestSupport. Each test builds a processor, opens an editor and reads its six sliders,
 * their text boxes and the processor's parameter tree. Knob changes must reach the parameters and
 * come back to the knobs. The mode selector must snap to whole positions and change nothing else,
 * and the meters must follow the processor's atomic levels. Editors must survive being created and
 * destroyed while another thread automates a parameter. Anything that may arrive later is awaited
 * by pumping the message loop, not read at once.
 */
#include "EditorTestSupport.h"

#include <atomic>
#include <thread>

using namespace kestrane_test;

namespace
{
// Reads the atomic value in the parameter's own units, not the normalised 0 to 1 one, so GAIN at
// 1.5 reads 1.5.
float parameterValue (OrvelleAudioProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// Returns the host-visible state as bytes, so two saves can be compared byte for byte to show that
// nothing the host keeps has changed.
juce::MemoryBlock savedState (OrvelleAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A left-button mouse event on a component, as the peer would deliver it.
juce::MouseEvent mouseEvent (juce::Component& target,
                             juce::Point<float> position,
                             juce::ModifierKeys mods,
                             int clicks,
                             bool dragged)
{
    // One timestamp serves as both the event time and the press time, and one position as both
    // where the event is and where the press started. The left-button flag is added to whatever
    // modifiers are passed, so an alt-click arrives as alt plus left button.
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods.withFlags (juce::ModifierKeys::leftButtonModifier),
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &target,
             &target,
             now,
             position,
             now,
             clicks,
             dragged };
}

// Centre of the rotary area that the look-and-feel lays out, in the knob's own coordinates, so a
// point here is on the dial rather than in the text box below it.
juce::Point<float> knobCentre (juce::Slider& knob)
{
    return knob.getLookAndFeel().getSliderLayout (knob).sliderBounds.getCentre().toFloat();
}
} // namespace

TEST (EditorControls, ProcessorCreatesADistinctEditorBoundToItselfEachTime)
{
    OrvelleAudioProcessor processor;
    ASSERT_TRUE (processor.hasEditor());

    std::unique_ptr<juce::AudioProcessorEditor> first (processor.createEditor());
    std::unique_ptr<juce::AudioProcessorEditor> second (processor.createEditor());

    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());
    EXPECT_NE (dynamic_cast<OrvelleAudioProcessorEditor*> (first.get()), nullptr);
    EXPECT_EQ (first->getAudioProcessor(), &processor);
    EXPECT_EQ (second->getAudioProcessor(), &processor);
}

TEST (EditorControls, ControlsAreSetUpAsTheWindowShowsThem)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    auto& e = *h.editor;
    const auto& c = h.controls;

    // Exactly six children while nothing is being dragged; the drag test expects a seventh to
    // appear only during a drag.
    ASSERT_EQ (e.getNumChildComponents(), 6);
    for (auto* s : { c.gain, c.drive, c.chaos, c.mode, c.input, c.output })
    {
        ASSERT_NE (s, nullptr);
        EXPECT_TRUE (s->isVisible());
    }

    EXPECT_FALSE (e.isResizable());
    EXPECT_FALSE (e.isOpaque());

    const struct
    {
        juce::Slider* knob;
        const char* suffix;
        double min, max, interval;
    } knobs[] {
        { c.gain, "(GAIN)", 0.0, 2.0, 0.01 },
        { c.drive, "(DRIVE)", 0.0, 10.0, 0.1 },
        { c.chaos, "(CHAOS %)", 0.0, 1.0, 0.01 },
    };

    for (const auto& k : knobs)
    {
        SCOPED_TRACE (k.suffix);
        EXPECT_EQ (k.knob->getSliderStyle(), juce::Slider::Rotary);
        EXPECT_EQ (k.knob->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (k.knob->isTextBoxEditable());
        EXPECT_EQ (k.knob->getTextBoxWidth(), 125);
        EXPECT_EQ (k.knob->getTextBoxHeight(), 20);
        EXPECT_EQ (k.knob->getTextValueSuffix(), k.suffix);
        // Range and step come from the parameter through the attachment.
        EXPECT_DOUBLE_EQ (k.knob->getMinimum(), k.min);
        EXPECT_DOUBLE_EQ (k.knob->getMaximum(), k.max);
        // Compared with a tolerance, because the step arrives from a float parameter and 0.01f
        // widened to double is not exactly 0.01.
        EXPECT_NEAR (k.knob->getInterval(), k.interval, 1e-7);
        // The three knobs are drawn alike: nobody gave one its own colours.
        EXPECT_FALSE (k.knob->isColourSpecified (juce::Slider::rotarySliderFillColourId));
        EXPECT_FALSE (k.knob->isColourSpecified (juce::Slider::thumbColourId));
    }

    // A three-position selector from 0 to 2 with step 1 and no box; a later test shows that moving
    // it changes no parameter.
    EXPECT_EQ (c.mode->getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_EQ (c.mode->getTextBoxPosition(), juce::Slider::NoTextBox);
    EXPECT_EQ (c.mode->getMinimum(), 0.0);
    EXPECT_EQ (c.mode->getMaximum(), 2.0);
    EXPECT_EQ (c.mode->getInterval(), 1.0);

    const struct
    {
        juce::Slider* meter;
        const char* suffix;
    } meters[] { { c.input, "(Input Vu Meter)" }, { c.output, "(Output Vu Meter)" } };

    for (const auto& m : meters)
    {
        SCOPED_TRACE (m.suffix);
        EXPECT_EQ (m.meter->getSliderStyle(), juce::Slider::LinearHorizontal);
        EXPECT_EQ (m.meter->getMinimum(), 0.0);
        EXPECT_EQ (m.meter->getMaximum(), 1.0);
        // Compared exactly, unlike the knobs' step.
        EXPECT_EQ (m.meter->getInterval(), 0.01);
        EXPECT_EQ (m.meter->getTextBoxPosition(), juce::Slider::TextBoxBelow);
        EXPECT_TRUE (m.meter->isTextBoxEditable());
        EXPECT_EQ (m.meter->getTextBoxWidth(), 200);
        EXPECT_EQ (m.meter->getTextBoxHeight(), 20);
        EXPECT_EQ (m.meter->getTextValueSuffix(), m.suffix);
        EXPECT_EQ (m.meter->findColour (juce::Slider::trackColourId), juce::Colours::red);
        EXPECT_EQ (m.meter->getValue(), 0.0);
    }
}

TEST (EditorControls, BoxesShowTheParameterTextWithItsSuffix)
{
    {
        OrvelleAudioProcessor fresh;
        auto h = openEditor (fresh);
        EXPECT_EQ (boxText (*h.controls.gain), "1.00(GAIN)");
        // The defaults show GAIN and CHAOS with two decimals and DRIVE with one, as the parameters
        // format them.
        EXPECT_EQ (boxText (*h.controls.drive), "1.0(DRIVE)");
        EXPECT_EQ (boxText (*h.controls.chaos), "0.00(CHAOS %)");
        EXPECT_EQ (boxText (*h.controls.input), "0.00(Input Vu Meter)");
        EXPECT_EQ (boxText (*h.controls.output), "0.00(Output Vu Meter)");
    }

    // A state saved with GAIN at 1.5 and restored into another instance.
    juce::MemoryBlock state;
    {
        OrvelleAudioProcessor saving;
        auto* gain = saving.apvts.getParameter ("GAIN");
        // setValueNotifyingHost takes a normalised value, so 1.5 on GAIN's 0 to 2 range goes in as
        // 0.75.
        gain->setValueNotifyingHost (gain->convertTo0to1 (1.5f));
        saving.getStateInformation (state);
    }

    OrvelleAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    // Checked before any editor exists, so the editor opened next must pick the restored value up
    // when it is built.
    ASSERT_FLOAT_EQ (parameterValue (restored, "GAIN"), 1.5f);

    auto h = openEditor (restored);
    EXPECT_DOUBLE_EQ (h.controls.gain->getValue(), 1.5);
    EXPECT_EQ (boxText (*h.controls.gain), "1.50(GAIN)");
    EXPECT_EQ (boxText (*h.controls.drive), "1.0(DRIVE)");
}

TEST (EditorControls, ModeSelectorSnapsAndTouchesNothingElse)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    auto& selector = *h.controls.mode;

    // A new selector starts on its middle position.
    EXPECT_EQ (selector.getValue(), 1.0);

    pumpMessages (60); // let the parameter tree settle before the state is taken
    const auto stateBefore = savedState (processor);
    const float before[] { parameterValue (processor, "GAIN"), parameterValue (processor, "DRIVE"), parameterValue (processor, "CHAOS") };

    const struct
    {
        double requested, shown;
    } cases[] { { 0.0, 0.0 }, { 0.4, 0.0 }, { 0.5, 1.0 }, { 1.49, 1.0 }, { 1.6, 2.0 }, { 2.0, 2.0 }, { -3.0, 0.0 }, { 7.0, 2.0 } };

    for (const auto& c : cases)
    {
        selector.setValue (c.requested, juce::sendNotificationSync);
        EXPECT_EQ (selector.getValue(), c.shown) << "requested " << c.requested;
    }

    // A user drag across the whole track lands on a position too.
    const auto track = h.editor->getLocalArea (&selector, selector.getLocalBounds()).toFloat();
    // Pressed 5 pixels from the left end and dragged to 70 percent of the width; the drag only has
    // to leave the selector on a whole position.
    selector.mouseDown (mouseEvent (selector, { 5.0f, track.getHeight() / 2 }, {}, 1, false));
    selector.mouseDrag (mouseEvent (selector, { track.getWidth() * 0.7f, track.getHeight() / 2 }, {}, 1, true));
    selector.mouseUp (mouseEvent (selector, { track.getWidth() * 0.7f, track.getHeight() / 2 }, {}, 1, true));
    const auto dragged = selector.getValue();
    EXPECT_TRUE (juce::exactlyEqual (dragged, 0.0) || juce::exactlyEqual (dragged, 1.0) || juce::exactlyEqual (dragged, 2.0)) << dragged;

    pumpMessages (60);
    // Unchanged parameters and identical saved bytes after all these moves show that the selector
    // is bound to nothing the host stores.
    EXPECT_EQ (parameterValue (processor, "GAIN"), before[0]);
    EXPECT_EQ (parameterValue (processor, "DRIVE"), before[1]);
    EXPECT_EQ (parameterValue (processor, "CHAOS"), before[2]);
    EXPECT_EQ (savedState (processor), stateBefore);
}

TEST (EditorControls, DraggingAKnobSetsItsParameterAndShowsTheBubble)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    auto& knob = *h.controls.gain;

    // Straight right of the knob's centre is 0.8125 of the way round its arc.
    const auto right = knobCentre (knob) + juce::Point<float> (30.0f, 0.0f);
    knob.mouseDown (mouseEvent (knob, right, {}, 1, false));

    // While dragging, a value bubble sits above all six controls.
    ASSERT_EQ (h.editor->getNumChildComponents(), 7);
    // The seventh child is the one added last, so it sits above the six sliders; it is not a
    // slider itself.
    auto* bubble = h.editor->getChildComponent (6);
    EXPECT_EQ (dynamic_cast<juce::Slider*> (bubble), nullptr);

    // There is no drag between press and release, so the value must come from where the press
    // landed on the arc.
    knob.mouseUp (mouseEvent (knob, right, {}, 1, false));

    // 0.8125 of the way round GAIN's 0 to 2 range is 1.625. The 0.0101 tolerance allows the 0.01
    // step to snap it to 1.62 or 1.63.
    const auto expected = 2.0f * 0.8125f;
    EXPECT_NEAR (parameterValue (processor, "GAIN"), expected, 0.0101f);
    // Knob and parameter must agree exactly, so the knob holds the snapped parameter value and not
    // the raw drag position.
    EXPECT_EQ (knob.getValue(), (double) parameterValue (processor, "GAIN"));
    EXPECT_EQ (boxText (knob), processor.apvts.getParameter ("GAIN")->getCurrentValueAsText() + "(GAIN)");

    // A knob follows its parameter when something else changes it.
    auto* drive = processor.apvts.getParameter ("DRIVE");
    // 4.2 on DRIVE's 0 to 10 range goes in as 0.42. The box is awaited by pumping, so any update
    // that is queued for the message thread can arrive first.
    drive->setValueNotifyingHost (drive->convertTo0to1 (4.2f));
    EXPECT_TRUE (pumpUntil ([&]
                            { return boxText (*h.controls.drive) == "4.2(DRIVE)"; }));
}

TEST (EditorControls, DoubleClickAndAltClickReturnToTheDefault)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    const struct
    {
        juce::Slider* knob;
        const char* id;
        float moved, defaultValue;
        const char* defaultText;
    } knobs[] {
        { h.controls.gain, "GAIN", 1.73f, 1.0f, "1.00(GAIN)" },
        { h.controls.drive, "DRIVE", 7.5f, 1.0f, "1.0(DRIVE)" },
        { h.controls.chaos, "CHAOS", 0.6f, 0.0f, "0.00(CHAOS %)" },
    };

    // Every knob is tried with both gestures; it is moved away from its default before each one,
    // so only the gesture itself can bring it back.
    for (const bool altClick : { false, true })
    {
        for (const auto& k : knobs)
        {
            SCOPED_TRACE (std::string (k.id) + (altClick ? " alt-click" : " double-click"));
            k.knob->setValue (k.moved, juce::sendNotificationSync);
            ASSERT_NEAR (parameterValue (processor, k.id), k.moved, 1e-5f);

            const auto at = knobCentre (*k.knob);
            if (altClick)
            {
                // A press with alt as the only modifier besides the left button returns the slider
                // to its double-click value, which is the parameter default for all three knobs.
                k.knob->mouseDown (mouseEvent (*k.knob, at, juce::ModifierKeys::altModifier, 1, false));
                k.knob->mouseUp (mouseEvent (*k.knob, at, juce::ModifierKeys::altModifier, 1, false));
            }
            else
            {
                k.knob->mouseDoubleClick (mouseEvent (*k.knob, at, {}, 2, false));
            }

            // Compared exactly, because the defaults 1 and 0 are exact in float.
            EXPECT_EQ (parameterValue (processor, k.id), k.defaultValue);
            EXPECT_EQ (boxText (*k.knob), k.defaultText);
        }
    }
}

TEST (EditorControls, ReopeningKeepsEveryParameterAndResetsTheSelector)
{
    OrvelleAudioProcessor processor;
    {
        auto h = openEditor (processor);
        h.controls.gain->setValue (0.37, juce::sendNotificationSync);
        h.controls.drive->setValue (6.4, juce::sendNotificationSync);
        h.controls.chaos->setValue (0.25, juce::sendNotificationSync);
        h.controls.mode->setValue (2.0, juce::sendNotificationSync);
        // Waiting for the first editor's input meter to reach 0.5 shows that its timer was running
        // before the editor is destroyed.
        processor.inputLevel = 0.5f;
        ASSERT_TRUE (pumpUntil ([&]
                                { return juce::exactlyEqual (h.controls.input->getValue(), 0.5); }));
    }

    EXPECT_NEAR (parameterValue (processor, "GAIN"), 0.37f, 1e-6f);
    EXPECT_NEAR (parameterValue (processor, "DRIVE"), 6.4f, 1e-6f);
    EXPECT_NEAR (parameterValue (processor, "CHAOS"), 0.25f, 1e-6f);

    auto h = openEditor (processor);
    EXPECT_EQ (boxText (*h.controls.gain), "0.37(GAIN)");
    EXPECT_EQ (boxText (*h.controls.drive), "6.4(DRIVE)");
    EXPECT_EQ (boxText (*h.controls.chaos), "0.25(CHAOS %)");
    // The selector is not part of the state, so a new editor shows position 1 again and not the 2
    // set above.
    EXPECT_EQ (h.controls.mode->getValue(), 1.0);
    // A new editor's meters start from 0 and pick the level up on their first tick.
    EXPECT_EQ (h.controls.input->getValue(), 0.0);
    EXPECT_TRUE (pumpUntil ([&]
                            { return boxText (*h.controls.input) == "0.50(Input Vu Meter)"; }));
}

TEST (EditorControls, DestroyingEditorsWhileAParameterIsAutomatedIsClean)
{
    OrvelleAudioProcessor processor;
    auto* gain = processor.apvts.getParameter ("GAIN");
    std::atomic<bool> stop { false };
    std::atomic<int> changes { 0 };

    // This thread automates GAIN through values 0, 0.01 and so on up to 1, normalised, while the
    // message thread builds and destroys editors. It stops after 200000 changes or when asked, and
    // yields every 64 changes so that both sides interleave.
    std::thread automation ([&]
                            {
        for (int i = 0; i < 200000 && ! stop; ++i)
        {
            gain->setValueNotifyingHost ((float) (i % 101) / 100.0f);
            changes = i + 1;

            if (i % 64 == 0)
                std::this_thread::yield();
        } });

    for (int round = 0; round < 25; ++round)
    {
        auto h = openEditor (processor);
        // Pumping for 4 ms lets queued parameter updates reach the editor before it is destroyed,
        // so any update left pending at teardown is exercised too.
        pumpMessages (4);
    }

    stop = true;
    automation.join();
    // Confirms that the automation thread actually changed the parameter while editors came and
    // went.
    EXPECT_GT (changes.load(), 0);

    // Whatever the last automated value was, a new editor shows it.
    gain->setValueNotifyingHost (gain->convertTo0to1 (0.42f));
    // Lets any updates still queued from the automation thread run out, so that the new editor
    // sees 0.42 (0.21 normalised) as the final value.
    pumpMessages (20);
    auto h = openEditor (processor);
    EXPECT_EQ (boxText (*h.controls.gain), "0.42(GAIN)");
}
