/*
 * Checks where the editor places its six sliders, at its fixed 600 by 400 size and at other sizes
 * forced on it. closedForm restates the slicing as plain integer arithmetic, and each size's
 * actual bounds, read in child order through Controls, are compared with it. A second layout pass
 * at the same size must give the same result.
 */
#include "EditorTestSupport.h"

using namespace kestrane_test;

namespace
{
using Rect = juce::Rectangle<int>;

// The six slider bounds, in the editor's child order.
struct Layout
{
    Rect gain, drive, chaos, mode, input, output;
};

// The slicing written out as arithmetic, so that the editor's rectangle
// operations are checked against an independent computation.
Layout closedForm (int w, int h)
{
    using juce::jmax;
    using juce::jmin;

    // At 600 by 400: a is 560 and b is 360. The top row t is 150, and the knob columns are 200,
    // 200 and the remaining 160.
    const int a = jmax (0, w - 40), b = jmax (0, h - 40);
    const int t = jmin (b, 150);
    const int k1 = jmin (a, 200), k2 = jmin (a - k1, 200), k3 = jmin (a - k1 - k2, 200);
    // Continuing at 600 by 400: the mode row m is 60, and the meter row r is 150, which is what is
    // left of b. The meters take l 250 from the left and q 250 from the right.
    const int m = jmin (b - t, 60), r = jmin (b - t - m, 200);
    const int l = jmin (a, 250), q = jmin (a - l, 250);

    // Each share is inset before use, with jmax keeping sizes at or above 0. At 600 by 400 this
    // gives gain at 40, 40 with size 160 by 110, and the output meter at x 25 + 560 - 250 = 335.
    return { { 40, 40, jmax (0, k1 - 40), jmax (0, t - 40) },
             { 40 + k1, 40, jmax (0, k2 - 40), jmax (0, t - 40) },
             { 40 + k1 + k2, 40, jmax (0, k3 - 40), jmax (0, t - 40) },
             { 120, 30 + t, jmax (0, a - 200), jmax (0, m - 20) },
             { 25, 25 + b - r, jmax (0, l - 10), jmax (0, r - 10) },
             { 25 + a - q, 25 + b - r, jmax (0, q - 10), jmax (0, r - 10) } };
}

Layout actualLayout (const Controls& c)
{
    return { c.gain->getBounds(), c.drive->getBounds(), c.chaos->getBounds(),
             c.mode->getBounds(), c.input->getBounds(), c.output->getBounds() };
}

void expectLayout (const Layout& actual, const Layout& expected, const std::string& where)
{
    SCOPED_TRACE (where);
    EXPECT_EQ (actual.gain, expected.gain);
    EXPECT_EQ (actual.drive, expected.drive);
    EXPECT_EQ (actual.chaos, expected.chaos);
    EXPECT_EQ (actual.mode, expected.mode);
    EXPECT_EQ (actual.input, expected.input);
    EXPECT_EQ (actual.output, expected.output);
}
} // namespace

TEST (EditorLayout, FreshEditorHasTheSixRectanglesAt600By400)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    EXPECT_EQ (h.editor->getWidth(), 600);
    EXPECT_EQ (h.editor->getHeight(), 400);

    // Laid out before any control was set up; styling must not have moved them.
    expectLayout (actualLayout (h.controls),
                  { { 40, 40, 160, 110 },
                    { 240, 40, 160, 110 },
                    { 440, 40, 120, 110 },
                    { 120, 180, 360, 40 },
                    { 25, 235, 240, 140 },
                    { 335, 235, 240, 140 } },
                  "600x400");

    // No two controls overlap at the editor's own size.
    const auto children = h.editor->getChildren();
    // Compares every pair of children exactly once.
    for (int i = 0; i < children.size(); ++i)
        for (int j = i + 1; j < children.size(); ++j)
            EXPECT_FALSE (children[i]->getBounds().intersects (children[j]->getBounds())) << i << " vs " << j;
}

TEST (EditorLayout, OtherSizesFollowTheSlicing)
{
    OrvelleAudioProcessor processor;
    auto h = openEditor (processor);

    // The one size whose rectangles are also written out by hand.
    h.editor->setSize (700, 500);
    expectLayout (actualLayout (h.controls),
                  { { 40, 40, 160, 110 },
                    { 240, 40, 160, 110 },
                    { 440, 40, 160, 110 },
                    { 120, 180, 460, 40 },
                    { 25, 285, 240, 190 },
                    { 435, 285, 240, 190 } },
                  "700x500 by hand");

    // At zero size every share is 0, so each rectangle collapses to an empty one at its inset
    // corner.
    h.editor->setSize (0, 0);
    expectLayout (actualLayout (h.controls),
                  { { 40, 40, 0, 0 }, { 40, 40, 0, 0 }, { 40, 40, 0, 0 }, { 120, 30, 0, 0 }, { 25, 25, 0, 0 }, { 25, 25, 0, 0 } },
                  "0x0 by hand");

    // Includes sizes just above and below the places where each jmin or jmax switches, such as 41
    // by 29 where a is 1 and b is 0. The list ends on 600 by 400 to check that the editor returns
    // to its own layout.
    const struct
    {
        int w, h;
    } sizes[] {
        { 600, 400 },
        { 640, 400 },
        { 700, 500 },
        { 0, 0 },
        { 639, 449 },
        { 480, 260 },
        { 300, 210 },
        { 281, 190 },
        { 80, 80 },
        { 41, 29 },
        { 1000, 900 },
        { 600, 400 },
    };

    for (const auto& size : sizes)
    {
        h.editor->setSize (size.w, size.h);
        const auto expected = closedForm (size.w, size.h);
        expectLayout (actualLayout (h.controls), expected, std::to_string (size.w) + "x" + std::to_string (size.h));

        // A second layout pass at the same size changes nothing.
        h.editor->resized();
        expectLayout (actualLayout (h.controls), expected, "again");
    }

    // At 640 wide all three knobs are the same 160 by 110.
    h.editor->setSize (640, 400);
    // At 640 wide a is 600, so the third column also gets the full 200 and chaos becomes 160 by
    // 110.
    EXPECT_EQ (h.controls.chaos->getBounds(), Rect (440, 40, 160, 110));
}
