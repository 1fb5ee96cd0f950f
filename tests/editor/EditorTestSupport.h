#pragma once

#include "OrvelleAudioProcessor.h"
#include "OrvelleAudioProcessorEditor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace juce::detail
{
// The framework's own single-step dispatcher on Linux: what its modal loops run.
// Modal loops are off in the plug-in, so the tests pump through this instead.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace kestrane_test
{
// Lets the message thread (this thread) run timers and async updates for ms.
inline void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// Pumps until the condition holds or the time runs out; answers the condition.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

// The editor's six controls, found in its child order (bottom to top).
struct Controls
{
    juce::Slider* gain = nullptr;
    juce::Slider* drive = nullptr;
    juce::Slider* chaos = nullptr;
    juce::Slider* mode = nullptr;
    juce::Slider* input = nullptr;
    juce::Slider* output = nullptr;
};

inline Controls controlsOf (juce::Component& editor)
{
    Controls c;
    juce::Slider** slots[] { &c.gain, &c.drive, &c.chaos, &c.mode, &c.input, &c.output };
    const auto children = editor.getChildren();

    for (int i = 0; i < 6 && i < children.size(); ++i)
        *slots[i] = dynamic_cast<juce::Slider*> (children[i]);

    return c;
}

// The text in a slider's box, as the user reads it.
inline juce::String boxText (const juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label->getText();

    return "<no box>";
}

struct EditorHandle
{
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    Controls controls;
};

inline EditorHandle openEditor (OrvelleAudioProcessor& processor)
{
    EditorHandle h;
    h.editor.reset (processor.createEditor());
    h.controls = controlsOf (*h.editor);
    return h;
}

// Paints only the editor's own layer (no children) onto a canvas filled with
// a colour the editor never uses, so that unpainted pixels stand out.
inline juce::Image paintLayerOf (juce::Component& editor)
{
    juce::Image canvas (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    juce::Graphics g (canvas);
    g.fillAll (juce::Colours::magenta);
    editor.paint (g);
    return canvas;
}
} // namespace kestrane_test
