#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "OrvelleAudioProcessor.h"

/** The KESTRANE window: three knobs bound to GAIN, DRIVE and CHAOS, a mode
    selector, and two meters that follow the processor's block levels.
*/
class OrvelleAudioProcessorEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit OrvelleAudioProcessorEditor (OrvelleAudioProcessor&);
    ~OrvelleAudioProcessorEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;

    OrvelleAudioProcessor& audioProcessor;

    juce::Slider gainSlider;
    juce::Slider driveSlider;
    juce::Slider chaosSlider;
    juce::Slider modeSelector;
    juce::Slider inputMeter;
    juce::Slider outputMeter;

    juce::Image backgroundImage;

    // Declared after the sliders so that they are destroyed first.
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    std::unique_ptr<SliderAttachment> gainAttachment;
    std::unique_ptr<SliderAttachment> driveAttachment;
    std::unique_ptr<SliderAttachment> chaosAttachment;

    JUCE_DECLARE_NON_COPYABLE (OrvelleAudioProcessorEditor)
};
