#include "EditorTestSupport.h"

#include "BinaryData.h"

using namespace kestrane_test;

namespace
{
using Rect = juce::Rectangle<int>;

const Rect titleArea { 0, 0, 600, 30 };
const Rect labelAreas[] { { 120, 222, 120, 20 }, { 240, 222, 120, 20 }, { 360, 222, 120, 20 } };

bool inTextArea (int x, int y)
{
    if (titleArea.contains (x, y))
        return true;

    for (const auto& area : labelAreas)
        if (area.contains (x, y))
            return true;

    return false;
}

juce::int64 pictureKey() { return (juce::int64) (juce::pointer_sized_int) BinaryData::tube_png; }

// The cache drops pictures that only it holds; each test starts from an empty one.
struct EditorPaint : ::testing::Test
{
    void SetUp() override { juce::ImageCache::releaseUnusedImages(); }
    void TearDown() override { juce::ImageCache::releaseUnusedImages(); }
};

// Where a painted layer differs from the plain background, text was drawn.
struct TextPixels
{
    int count = 0;
    Rect bounds;
    bool allBrighter = true;
    int brightest = 0; // the smallest channel of the brightest pixel
};

TextPixels textPixelsIn (const juce::Image& painted, const juce::Image& background, Rect area)
{
    TextPixels t;
    const juce::Image::BitmapData p (painted, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (background, juce::Image::BitmapData::readOnly);

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto pc = p.getPixelColour (x, y);
            const auto bc = b.getPixelColour (x, y);

            if (pc == bc)
                continue;

            ++t.count;
            t.bounds = t.count == 1 ? Rect (x, y, 1, 1) : t.bounds.getUnion ({ x, y, 1, 1 });
            t.allBrighter = t.allBrighter && pc.getRed() >= bc.getRed() && pc.getGreen() >= bc.getGreen() && pc.getBlue() >= bc.getBlue();
            t.brightest = juce::jmax (t.brightest, (int) juce::jmin (pc.getRed(), pc.getGreen(), pc.getBlue()));
        }
    }

    return t;
}

void expectCentredWhiteText (const juce::Image& painted, const juce::Image& background, Rect area, int minPixels)
{
    SCOPED_TRACE (area.toString());
    const auto t = textPixelsIn (painted, background, area);

    EXPECT_GE (t.count, minPixels);
    EXPECT_TRUE (t.allBrighter); // white over anything only ever lightens it
    EXPECT_GE (t.brightest, 235);
    EXPECT_NEAR (t.bounds.getCentreX(), area.getCentreX(), 3);
    EXPECT_NEAR (t.bounds.getCentreY(), area.getCentreY(), 3);
}

int pixelsDifferingOutsideText (const juce::Image& painted, const juce::Image& background)
{
    const juce::Image::BitmapData p (painted, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData b (background, juce::Image::BitmapData::readOnly);
    int differing = 0;

    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            if (! inTextArea (x, y) && p.getPixelColour (x, y) != b.getPixelColour (x, y))
                ++differing;

    return differing;
}
} // namespace

TEST_F (EditorPaint, PictureCoversTheEditorWithWhiteTitleAndLabelsOnTop)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    const auto painted = paintLayerOf (*h.editor);

    // The built-in picture decoded here on its own, stretched over 600 by 400.
    const auto picture = juce::ImageFileFormat::loadFrom (BinaryData::tube_png, (size_t) BinaryData::tube_pngSize);
    ASSERT_TRUE (picture.isValid());
    juce::Image background (juce::Image::ARGB, 600, 400, true);
    {
        juce::Graphics g (background);
        g.fillAll (juce::Colours::black);
        g.drawImage (picture, { 0.0f, 0.0f, 600.0f, 400.0f }, juce::RectanglePlacement::stretchToFit);
    }

    EXPECT_EQ (pixelsDifferingOutsideText (painted, background), 0);
    expectCentredWhiteText (painted, background, titleArea, 150);
    for (const auto& area : labelAreas)
        expectCentredWhiteText (painted, background, area, 30);

    // The picture is what shows: its warm glow in the middle, not the black fill.
    const auto middle = painted.getPixelAt (300, 165);
    EXPECT_GT (middle.getRed(), 80);
    EXPECT_GT (middle.getRed(), middle.getBlue() + 40);
}

TEST_F (EditorPaint, APictureIsStretchedNotLetterboxedAndPaintedOverBlack)
{
    // A 1200 by 600 picture: red, green and blue quadrants and a see-through one.
    juce::Image quadrants (juce::Image::ARGB, 1200, 600, true);
    {
        juce::Graphics g (quadrants);
        g.setColour (juce::Colours::red);
        g.fillRect (0, 0, 600, 300);
        g.setColour (juce::Colours::lime);
        g.fillRect (600, 0, 600, 300);
        g.setColour (juce::Colours::blue);
        g.fillRect (0, 300, 600, 300);
    }

    // Filed under the built-in picture's key, the editor takes it from the cache.
    juce::ImageCache::addImageToCache (quadrants, pictureKey());

    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    quadrants = {};
    const auto painted = paintLayerOf (*h.editor);

    // Half the width and two thirds of the height: the split lands at (300, 200).
    const struct
    {
        int x, y;
        juce::Colour colour;
    } probes[] {
        { 0, 31, juce::Colours::red },
        { 298, 100, juce::Colours::red },
        { 298, 198, juce::Colours::red },
        { 302, 100, juce::Colours::lime },
        { 595, 31, juce::Colours::lime },
        { 590, 198, juce::Colours::lime },
        { 0, 399, juce::Colours::blue },
        { 100, 202, juce::Colours::blue },
        { 298, 399, juce::Colours::blue },
        { 302, 202, juce::Colours::black },
        { 599, 399, juce::Colours::black },
        { 500, 300, juce::Colours::black },
    };

    for (const auto& p : probes)
        EXPECT_EQ (painted.getPixelAt (p.x, p.y), p.colour) << p.x << ", " << p.y;

    // Behind the see-through quadrant the black fill shows, never the canvas.
    for (int y = 205; y < 400; y += 7)
    {
        for (int x = 305; x < 600; x += 7)
        {
            if (inTextArea (x, y))
                continue;

            ASSERT_EQ (painted.getPixelAt (x, y), juce::Colours::black) << x << ", " << y;
        }
    }
}

TEST_F (EditorPaint, LabelsDoNotDependOnTheSelectorPosition)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    const auto atOne = paintLayerOf (*h.editor);

    for (const double position : { 0.0, 2.0 })
    {
        h.controls.mode->setValue (position, juce::sendNotificationSync);
        const auto other = paintLayerOf (*h.editor);
        EXPECT_EQ (pixelsDifferingOutsideText (other, atOne), 0);
        for (const auto& area : labelAreas)
            EXPECT_EQ (textPixelsIn (other, atOne, area).count, 0) << position;
        EXPECT_EQ (textPixelsIn (other, atOne, titleArea).count, 0) << position;
    }
}

TEST_F (EditorPaint, TheWholeWindowShowsControlsOverThePicture)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    processor.outputLevel = 0.5f;
    ASSERT_TRUE (pumpUntil ([&]
                            { return juce::exactlyEqual (h.controls.output->getValue(), 0.5); }));

    const auto layer = paintLayerOf (*h.editor);
    const auto window = h.editor->createComponentSnapshot (h.editor->getLocalBounds(), true, 1.0f);

    // The output meter's track is red up to its thumb, half way along.
    const auto meter = h.controls.output->getBounds();
    int red = 0;
    for (int y = meter.getY(); y < meter.getBottom(); ++y)
        for (int x = meter.getX(); x < meter.getX() + meter.getWidth() / 2 - 10; ++x)
            red += window.getPixelAt (x, y) == juce::Colours::red ? 1 : 0;
    EXPECT_GT (red, 100);

    // Outside the six controls the window is the editor's own layer.
    int differing = 0;
    for (int y = 0; y < 400; ++y)
    {
        for (int x = 0; x < 600; ++x)
        {
            bool underAControl = false;
            for (auto* child : h.editor->getChildren())
                underAControl = underAControl || child->getBounds().contains (x, y);

            if (! underAControl && window.getPixelAt (x, y) != layer.getPixelAt (x, y))
                ++differing;
        }
    }
    EXPECT_EQ (differing, 0);
}

TEST_F (EditorPaint, ASecondEditorSharesTheDecodedPicture)
{
    ASSERT_TRUE (juce::ImageCache::getFromHashCode (pictureKey()).isNull());

    OrvelleAudioProcessor first, second;
    auto firstEditor = openEditor (first);

    auto cached = juce::ImageCache::getFromHashCode (pictureKey());
    ASSERT_TRUE (cached.isValid());
    // The picture is as large as the editor, so that the stretch in each paint is a plain copy.
    EXPECT_EQ (cached.getWidth(), 600);
    EXPECT_EQ (cached.getHeight(), 400);
    // Held by the cache, the first editor and this test.
    EXPECT_EQ (cached.getReferenceCount(), 3);

    // The editor of a second instance takes the same pixels.
    auto secondEditor = openEditor (second);
    EXPECT_EQ (cached.getReferenceCount(), 4);
    secondEditor.editor.reset();
    EXPECT_EQ (cached.getReferenceCount(), 3);

    // Closed and reopened a moment later: the picture is still cached and shared.
    firstEditor.editor.reset();
    const auto* pixels = cached.getPixelData().get();
    cached = {};
    pumpMessages (100);

    auto stillCached = juce::ImageCache::getFromHashCode (pictureKey());
    ASSERT_TRUE (stillCached.isValid());
    EXPECT_EQ (stillCached.getPixelData().get(), pixels);

    auto reopened = openEditor (first);
    EXPECT_EQ (stillCached.getReferenceCount(), 3);
}
