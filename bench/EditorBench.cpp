#include "BenchSupport.h"
#include "BinaryData.h"
#include "OrvelleAudioProcessorEditor.h"

#include <chrono>
#include <memory>

namespace
{
constexpr int editorWidth = 600;
constexpr int editorHeight = 400;

juce::Image builtInPicture()
{
    return juce::ImageCache::getFromMemory (BinaryData::tube_png, BinaryData::tube_pngSize);
}

// What the window's pixels are on a display of the given scale (1 normal, 2 for
// a display scaled by 2, where the framework paints at twice the pixels).
juce::Image softwareCanvas (int scale)
{
    return { juce::Image::ARGB, editorWidth * scale, editorHeight * scale, true, juce::SoftwareImageType() };
}

// One full paint of the editor and its children into a software image, as the
// framework's window paints it: through a transform of the display's scale.
void BM_EditorPaint (benchmark::State& state)
{
    const auto scale = static_cast<int> (state.range (0));
    OrvelleAudioProcessor processor;
    OrvelleAudioProcessorEditor editor (processor);
    auto canvas = softwareCanvas (scale);

    const auto paint = [&]
    {
        juce::Graphics g (canvas);
        g.addTransform (juce::AffineTransform::scale (static_cast<float> (scale)));
        editor.paintEntireComponent (g, true);
    };

    // The first paint loads fonts and fills glyph caches; an open editor has
    // long paid for that.
    paint();

    for (auto _ : state)
    {
        paint();
        benchmark::ClobberMemory();
    }
}

// The least a paint must do at that scale: the black fill and a picture
// already at the window's pixel size, drawn without scaling.
void BM_EditorPaintFloor (benchmark::State& state)
{
    const auto scale = static_cast<int> (state.range (0));
    auto canvas = softwareCanvas (scale);
    const auto picture = builtInPicture().rescaled (canvas.getWidth(), canvas.getHeight());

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

    // The first construction's cost is mostly decoding these pixels.
    const auto picture = builtInPicture();
    state.counters["pictureWidth"] = picture.getWidth();
    state.counters["pictureHeight"] = picture.getHeight();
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
    const auto held = builtInPicture();
    timeConstruction (state, [] {});
}
} // namespace

BENCHMARK (BM_EditorPaint)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorPaintFloor)->ArgName ("scale")->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorConstructFirst)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorConstructCached)->UseManualTime()->Unit (benchmark::kMillisecond);
