/*
 * Builds the plug-in window. Three rotary knobs are bound through attachments to GAIN, DRIVE and
 * CHAOS. A three-step selector has no attachment, so its position reaches no parameter. Two
 * read-only sliders act as meters. A 33 ms timer copies the processor's atomic levels into them
 * and asks for a repaint. paint draws the background picture, the title and one label under each
 * third of the selector, using the bounds that resized gave it.
 */
#include "OrvelleAudioProcessorEditor.h"

#include "BinaryData.h"

#include <cmath>

namespace
{
// 33 ms gives about 30 meter updates per second.
constexpr int meterRefreshMs = 33;

void setUpKnob (juce::Slider& knob, const juce::String& suffix, juce::Component& editor)
{
    knob.setSliderStyle (juce::Slider::Rotary);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 125, 20);
    knob.setTextValueSuffix (suffix);
    // The value popup appears over the editor while a knob is dragged.
    knob.setPopupDisplayEnabled (true, false, &editor);
}

void setUpMeter (juce::Slider& meter, const juce::String& suffix)
{
    // Levels are shown in steps of 0.01 between 0 and 1.
    meter.setRange (0.0, 1.0, 0.01);
    meter.setSliderStyle (juce::Slider::LinearHorizontal);
    meter.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 200, 20);
    meter.setTextValueSuffix (suffix);
    meter.setColour (juce::Slider::trackColourId, juce::Colours::red);
}

// A level that is not a number (from NaN samples) shows as silence; infinity
// is left to the slider, which pins it at full scale.
double meterValueFor (float level) noexcept
{
    return std::isnan (level) ? 0.0 : static_cast<double> (level);
}
} // namespace

//==============================================================================
OrvelleAudioProcessorEditor::OrvelleAudioProcessorEditor (OrvelleAudioProcessor& p)
    : AudioProcessorEditor (&p),
      audioProcessor (p)
{
    setSize (600, 400);
    // The first tick comes 33 ms later on the message thread, after the constructor has finished
    // building every child.
    startTimer (meterRefreshMs);

    auto& apvts = audioProcessor.apvts;

    setUpKnob (gainSlider, "(GAIN)", *this);
    addAndMakeVisible (gainSlider);
    // Created after the slider is set up; the attachment then gives the slider the parameter's
    // range and current value.
    gainAttachment = std::make_unique<SliderAttachment> (apvts, "GAIN", gainSlider);

    setUpKnob (driveSlider, "(DRIVE)", *this);
    addAndMakeVisible (driveSlider);
    driveAttachment = std::make_unique<SliderAttachment> (apvts, "DRIVE", driveSlider);

    setUpKnob (chaosSlider, "(CHAOS %)", *this);
    addAndMakeVisible (chaosSlider);
    chaosAttachment = std::make_unique<SliderAttachment> (apvts, "CHAOS", chaosSlider);

    modeSelector.setSliderStyle (juce::Slider::LinearHorizontal);
    // Positions 0, 1 and 2, matching the three labels drawn in paint; it starts on 1.
    modeSelector.setRange (0.0, 2.0, 1.0);
    modeSelector.setValue (1.0);
    modeSelector.setTextBoxStyle (juce::Slider::NoTextBox, false, 150, 20);
    addAndMakeVisible (modeSelector);

    setUpMeter (inputMeter, "(Input Vu Meter)");
    addAndMakeVisible (inputMeter);

    setUpMeter (outputMeter, "(Output Vu Meter)");
    addAndMakeVisible (outputMeter);

    // Comes from the framework's image cache, so later editors reuse the decoded picture while the
    // cache holds it.
    backgroundImage = juce::ImageCache::getFromMemory (BinaryData::tube_png, BinaryData::tube_pngSize);
}

OrvelleAudioProcessorEditor::~OrvelleAudioProcessorEditor() = default;

//==============================================================================
void OrvelleAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);

    // If the picture failed to load, only the black fill remains behind the text.
    if (backgroundImage.isValid())
        g.drawImage (backgroundImage, getLocalBounds().toFloat(), juce::RectanglePlacement::stretchToFit);

    g.setColour (juce::Colours::white);
    g.setFont (20.0f);
    // Built once: paint runs with every meter refresh.
    static const juce::String title { "Kestrane Chaos Amp" };
    static const juce::String labels[] { "Off", "Logistic", "LFO" };

    g.drawFittedText (title,
                      { 0, 0, getWidth(), juce::jmin (30, getHeight()) },
                      juce::Justification::centred, 1, 0.0f);

    const auto selector = modeSelector.getBounds();
    // At 600 by 400, resized puts the selector at x 120, width 360, bottom 220, so each label is
    // 120 wide and starts at y 222.
    const int labelWidth = selector.getWidth() / 3;

    for (int i = 0; i < 3; ++i)
    {
        g.setColour (juce::Colours::white);
        g.setFont (12.0f);
        g.drawFittedText (labels[i],
                          { selector.getX() + i * labelWidth, selector.getBottom() + 2, labelWidth, 20 },
                          juce::Justification::centred, 1, 0.0f);
    }
}

void OrvelleAudioProcessorEditor::resized()
{
    // 600 by 400 minus 20 on each side leaves 560 by 360.
    auto area = getLocalBounds().reduced (20);

    auto knobs = area.removeFromTop (150);
    gainSlider.setBounds (knobs.removeFromLeft (200).reduced (20));
    driveSlider.setBounds (knobs.removeFromLeft (200).reduced (20));
    // Only 160 pixels remain for the third knob, so after reduction it is 120 wide rather than
    // 160.
    chaosSlider.setBounds (knobs.removeFromLeft (200).reduced (20));

    modeSelector.setBounds (area.removeFromTop (60).reduced (100, 10));

    // Only 150 pixels of height remain here, so both meters get all of it, minus the 5-pixel
    // margins.
    auto meters = area.removeFromBottom (200);
    inputMeter.setBounds (meters.removeFromLeft (250).reduced (5));
    outputMeter.setBounds (meters.removeFromRight (250).reduced (5));
}

void OrvelleAudioProcessorEditor::timerCallback()
{
    inputMeter.setValue (meterValueFor (audioProcessor.inputLevel.load()), juce::sendNotificationAsync);
    outputMeter.setValue (meterValueFor (audioProcessor.outputLevel.load()), juce::sendNotificationAsync);
    // Repaints the whole window on each tick, not only the meters.
    repaint();
}
