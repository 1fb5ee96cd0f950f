// This program links its own built-in picture in place of the plug-in's: bytes
// of the right length that no image format understands, as a damaged resource
// would be. The editor under test is the plug-in's own, unchanged.

#include "EditorTestSupport.h"

#include "BinaryData.h"

namespace
{
// Sized from the plug-in's own length constant so only the content differs; the first test asserts
// that no image format decodes these bytes before relying on that.
const char undecodable[BinaryData::tube_pngSize] {};
}

namespace BinaryData
{
const char* tube_png = undecodable;
}

using namespace kestrane_test;

namespace
{
// The picture data's address as a 64-bit number, used as the ImageCache hash code that the second
// test expects to hold nothing after two editors were opened.
juce::int64 pictureKey() { return (juce::int64) (juce::pointer_sized_int) BinaryData::tube_png; }

// The title strip across the top and three 120 by 20 strips at y 222, one under each knob column;
// only these may hold anything but black.
const juce::Rectangle<int> textAreas[] { { 0, 0, 600, 30 }, { 120, 222, 120, 20 }, { 240, 222, 120, 20 }, { 360, 222, 120, 20 } };
} // namespace

TEST (EditorWithoutPicture, ShowsBlackBehindWhiteTitleAndLabels)
{
    ASSERT_TRUE (juce::ImageFileFormat::loadFrom (BinaryData::tube_png, (size_t) BinaryData::tube_pngSize).isNull());

    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);
    const auto painted = paintLayerOf (*h.editor);

    const juce::Image::BitmapData pixels (painted, juce::Image::BitmapData::readOnly);
    int notBlackOutside = 0;

    // Covers every pixel of the 600 by 400 editor, so any pixel the editor leaves unpainted keeps
    // paintLayerOf's magenta fill and is counted.
    for (int y = 0; y < 400; ++y)
    {
        for (int x = 0; x < 600; ++x)
        {
            bool inText = false;
            for (const auto& area : textAreas)
                inText = inText || area.contains (x, y);

            if (! inText && pixels.getPixelColour (x, y) != juce::Colours::black)
                ++notBlackOutside;
        }
    }

    EXPECT_EQ (notBlackOutside, 0);

    for (const auto& area : textAreas)
    {
        SCOPED_TRACE (area.toString());
        int white = 0, grey = 0, other = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = pixels.getPixelColour (x, y);

                if (c == juce::Colours::black)
                    continue;

                // White text antialiased onto opaque black: only greys, all opaque.
                if (c.getAlpha() != 255 || c.getRed() != c.getGreen() || c.getGreen() != c.getBlue())
                    ++other;
                else if (c.getRed() >= 215)
                    ++white;
                else
                    ++grey;
            }
        }

        // More than 5 near-white and more than 20 lit pixels in each strip show that text was
        // drawn there; the grey count is printed on failure.
        EXPECT_GT (white, 5) << grey;
        EXPECT_GT (white + grey, 20);
        EXPECT_EQ (other, 0);
    }
}

TEST (EditorWithoutPicture, NothingIsCachedAndTheControlsStillWork)
{
    OrvelleAudioProcessor processor;
    auto first = openEditor (processor);
    auto second = openEditor (processor);

    EXPECT_TRUE (juce::ImageCache::getFromHashCode (pictureKey()).isNull());

    EXPECT_EQ (boxText (*first.controls.gain), "1.00(GAIN)");
    // Set after both editors exist and read through the second one, so that editor's meter timer
    // is shown to run without a picture.
    processor.inputLevel = 0.33f;
    EXPECT_TRUE (pumpUntil ([&]
                            { return boxText (*second.controls.input) == "0.33(Input Vu Meter)"; }));
}
