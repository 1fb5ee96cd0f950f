#include "BenchSupport.h"
#include "BinaryData.h"
#include "OrvelleAudioProcessorEditor.h"

#include <chrono>
#include <memory>

namespace
{
constexpr int editorWidth = 600;
constexpr int editorHeight = 400;

juce::Image softwareCanvas()
{
    return { juce::Image::ARGB, editorWidth, editorHeight, true, juce::SoftwareImageType() };
}

// One full paint of the editor and its children into a software image.
void BM_EditorPaint (benchmark::State& state)
{
    OrvelleAudioProcessor processor;
    OrvelleAudioProcessorEditor editor (processor);
    auto canvas = softwareCanvas();

    // The first paint loads fonts and fills glyph caches; an open editor has
    // long paid for that.
    {
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, true);
    }

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        editor.paintEntireComponent (g, true);
        benchmark::ClobberMemory();
    }
}

// The least a paint must do: the black fill and a picture already at the
// editor's size, drawn without scaling.
void BM_EditorPaintFloor (benchmark::State& state)
{
    const auto picture = juce::ImageCache::getFromMemory (BinaryData::tube_png, BinaryData::tube_pngSize)
                             .rescaled (editorWidth, editorHeight);
    auto canvas = softwareCanvas();

    for (auto _ : state)
    {
        juce::Graphics g (canvas);
        g.fillAll (juce::Colours::black);
        g.drawImageAt (picture, 0, 0);
        benchmark::ClobberMemory();
    }
}

// Only construction is timed; the editor is destroyed outside the clock.
template <typename BeforeEach>
void timeConstruction (benchmark::State& state, BeforeEach beforeEach)
{
    OrvelleAudioProcessor processor;

    for (auto _ : state)
    {
        beforeEach();

        const auto start = std::chrono::steady_clock::now();
        auto editor = std::make_unique<OrvelleAudioProcessorEditor> (processor);
        const auto end = std::chrono::steady_clock::now();

        benchmark::DoNotOptimize (editor.get());
        state.SetIterationTime (std::chrono::duration<double> (end - start).count());
        editor.reset();
    }
}

// First opening: the picture is not cached and must be decoded.
void BM_EditorConstructFirst (benchmark::State& state)
{
    timeConstruction (state, []
                      { juce::ImageCache::releaseUnusedImages(); });
}

// Opening again while the cache still holds the picture (no message loop runs
// here, so the cache's purge timer never drops it).
void BM_EditorConstructCached (benchmark::State& state)
{
    juce::ImageCache::getFromMemory (BinaryData::tube_png, BinaryData::tube_pngSize);
    timeConstruction (state, [] {});
}
} // namespace

BENCHMARK (BM_EditorPaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorPaintFloor)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorConstructFirst)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorConstructCached)->UseManualTime()->Unit (benchmark::kMillisecond);
