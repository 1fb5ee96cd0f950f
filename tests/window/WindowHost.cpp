// A small VST3 host that loads the built KESTRANE.vst3 module (not the
// plug-in's code linked in), opens its editor in a real X11 window, plays a
// sine through it and photographs the screen. The photographs are saved as PNG
// files and probed: picture, white title and labels, meters that grew.
//
// Usage: kestrane_window_host <path to KESTRANE.vst3> <output folder>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <thread>

namespace juce::detail
{
// The framework's own single-step dispatcher on Linux (what its modal loops run).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

namespace
{
// Counts failed checks; a failed check never stops the run on its own, but run returns 1 at the
// end if this is above zero.
int failures = 0;

// Prints one line per check with an ok or FAIL prefix and adds one to the failure count when ok is
// false.
void check (bool ok, const juce::String& what)
{
    std::cout << (ok ? "ok   " : "FAIL ") << what << std::endl;
    failures += ok ? 0 : 1;
}

// Runs the framework's messages on this thread for about ms milliseconds, sleeping 1 ms whenever
// the queue is empty, so the editor's timers and paints happen while the host waits.
void pumpMessages (int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// What the X server shows in an area of the screen, read back from the server.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    // Cleared to black first: if the server returns no image, a black picture of the right size
    // comes back, while no display at all gives an invalid image that ends the retries in
    // shootUntil.
    juce::Image shot (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return {};

    XSync (display, False);
    // Read from the root window, so the picture is what the screen shows at that area, in screen
    // coordinates, as packed pixel values decoded below through the visual's masks.
    auto* xImage = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                              (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

    if (xImage != nullptr)
    {
        // Shifts the mask down to its lowest set bit, takes that field and scales it to 0..255;
        // for a green mask of 0x7E0 the shift is 5 and the mask 0x3F, so a field of 32 gives 32 *
        // 255 / 63 = 129; a zero mask gives 0.
        const auto channel = [] (unsigned long pixel, unsigned long mask)
        {
            int shift = 0;
            while (mask != 0 && (mask & 1) == 0)
            {
                mask >>= 1;
                ++shift;
            }
            return (juce::uint8) (((pixel >> shift) & mask) * 255 / juce::jmax (1ul, mask));
        };

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto p = XGetPixel (xImage, x, y);
                shot.setPixelAt (x, y, juce::Colour (channel (p, xImage->red_mask), channel (p, xImage->green_mask), channel (p, xImage->blue_mask)));
            }
        }

        XDestroyImage (xImage);
    }

    XCloseDisplay (display);
    return shot;
}

// The old file is deleted first because the framework's FileOutputStream appends to an existing
// file instead of truncating it.
bool savePng (const juce::Image& image, const juce::File& file)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (image, out);
}

// The meter checks count these strongly red pixels; isWhite needs every channel at 215 or more, so
// darker anti-aliased text edges do not count.
bool isRed (juce::Colour c) { return c.getRed() >= 200 && c.getGreen() <= 60 && c.getBlue() <= 60; }
bool isWhite (juce::Colour c) { return juce::jmin (c.getRed(), c.getGreen(), c.getBlue()) >= 215; }

struct Found
{
    int count = 0;
    juce::Rectangle<int> bounds;
};

// Scans area in shot coordinates row by row; the first match starts the bounds, so the default
// empty rectangle at 0,0 never joins the union.
template <typename Test>
Found findPixels (const juce::Image& shot, juce::Rectangle<int> area, Test test)
{
    Found f;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (test (shot.getPixelAt (x, y)))
                f.bounds = f.count++ == 0 ? juce::Rectangle<int> (x, y, 1, 1) : f.bounds.getUnion ({ x, y, 1, 1 });

    return f;
}

// Plays a 440 Hz sine at half scale through the instance, paced like a sound card.
struct Player
{
    // The instance must outlive the Player, and stop must be called before it is destroyed,
    // because a still joinable std::thread ends the program when destroyed.
    explicit Player (juce::AudioPluginInstance& p)
        : plugin (p)
    {
    }

    void start()
    {
        thread = std::thread ([this]
                              {
            juce::AudioBuffer<float> buffer (2, blockSize);
            juce::MidiBuffer midi;
            double phase = 0.0;
            // About 0.0627 radians per sample: 2 pi times 440 over 44100.
            const auto step = juce::MathConstants<double>::twoPi * 440.0 / sampleRate;

            // Bounded: at most 10 s of audio, normally stopped long before.
            for (int block = 0; block < 860 && ! stopRequested; ++block)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const auto v = (float) (0.5 * std::sin (phase));
                    buffer.setSample (0, i, v);
                    buffer.setSample (1, i, v);
                    phase += step;
                }

                // Called straight from this thread, with no lock, while the editor's timer reads
                // the levels on the message thread.
                plugin.processBlock (buffer, midi);
                blocksPlayed = block + 1;
                // A 512-sample block lasts 512 / 44100, about 11.6 ms, so the 11 ms sleep plus the
                // processing time keeps roughly sound-card pace; 860 blocks are about 10 s.
                std::this_thread::sleep_for (std::chrono::milliseconds (11));
            } });
    }

    void stop()
    {
        stopRequested = true;
        if (thread.joinable())
            thread.join();
    }

    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    juce::AudioPluginInstance& plugin;
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::atomic<int> blocksPlayed { 0 };
};

// Finds the one plug-in in the bundle, opens its editor in a window, photographs it idle and then
// while the Player runs, checks the pictures and tears down; it returns 1 early only when nothing
// further can be checked.
int run (const juce::File& bundle, const juce::File& outputFolder)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    check (types.size() == 1, "the module offers one plug-in (found " + juce::String (types.size()) + ")");
    if (types.isEmpty())
        return 1;

    check (types[0]->name == "KESTRANE" && types[0]->manufacturerName == "Quenloft",
           "it is KESTRANE by Quenloft (" + types[0]->name + " by " + types[0]->manufacturerName + ")");

    juce::String error;
    auto plugin = format.createInstanceFromDescription (*types[0], Player::sampleRate, Player::blockSize, error);
    check (plugin != nullptr, "the instance is created " + error);
    if (plugin == nullptr)
        return 1;

    plugin->prepareToPlay (Player::sampleRate, Player::blockSize);
    check (plugin->hasEditor(), "the plug-in has an editor");

    auto* editor = plugin->createEditorIfNeeded();
    check (editor != nullptr, "the editor opens");
    if (editor == nullptr)
        return 1;

    // Zero title-bar buttons and the framework's own title bar; the content is not owned, so the
    // editor is deleted by hand below, and the window resizes to fit it.
    juce::DocumentWindow window ("KESTRANE", juce::Colours::darkgrey, 0);
    window.setUsingNativeTitleBar (false);
    window.setContentNonOwned (editor, true);
    window.setTopLeftPosition (40, 40);
    window.setVisible (true);
    pumpMessages (300);

    check (editor->getWidth() == 600 && editor->getHeight() == 400,
           "the editor is " + juce::String (editor->getWidth()) + " by " + juce::String (editor->getHeight()));

    // The window's screen rectangle is what gets photographed; editorOrigin is where the editor
    // sits inside that picture, so editor coordinates plus editorOrigin index a shot.
    const auto windowArea = window.getScreenBounds();
    const auto editorOrigin = editor->getScreenPosition() - windowArea.getPosition();
    const auto inEditor = [&] (juce::Rectangle<int> r)
    { return r + editorOrigin; };

    // The two meter areas in editor coordinates, each 240 by 140 from y 235, the input at x 25 and
    // the output at x 335.
    const juce::Rectangle<int> meters[] { { 25, 235, 240, 140 }, { 335, 235, 240, 140 } };
    // Warm means red above 60 and more than 30 above blue, at the editor's point 300, 165.
    const auto pictureShows = [&] (const juce::Image& shot)
    {
        const auto c = shot.getPixelAt (editorOrigin.x + 300, editorOrigin.y + 165);
        return c.getRed() > 60 && c.getRed() > c.getBlue() + 30;
    };
    const auto metersShowSound = [&] (const juce::Image& shot)
    {
        return findPixels (shot, inEditor (meters[0]), isRed).count >= 100
               && findPixels (shot, inEditor (meters[1]), isRed).count >= 100;
    };

    // Screenshots until the window shows what is awaited, for at most 5 s each:
    // a busy machine may take a while to map and paint the window.
    const auto shootUntil = [&] (auto&& shows)
    {
        // Up to 26 shots 200 ms apart, about 5 s; an invalid shot stops the retries at once.
        auto shot = grabScreen (windowArea);
        for (int tries = 0; tries < 25 && shot.isValid() && ! shows (shot); ++tries)
        {
            pumpMessages (200);
            shot = grabScreen (windowArea);
        }
        return shot;
    };

    // Taken before any audio plays, so the meters here give the baseline for the idle check below.
    const auto idle = shootUntil (pictureShows);
    check (idle.isValid(), "the screen is read back");
    savePng (idle, outputFolder.getChildFile ("kestrane-window-idle.png"));

    Player player (*plugin);
    player.start();
    pumpMessages (500);
    const auto playing = shootUntil (metersShowSound);
    // Read before stop so it counts only the blocks played up to the photograph.
    const int blocks = player.blocksPlayed;
    player.stop();

    const auto shotFile = outputFolder.getChildFile ("kestrane-window.png");
    check (savePng (playing, shotFile), "screenshot saved to " + shotFile.getFullPathName());
    check (blocks > 20, juce::String (blocks) + " blocks played");

    // The picture: warm glow of the valve where no control covers it.
    for (const auto p : { juce::Point<int> (300, 165), juce::Point<int> (260, 165), juce::Point<int> (340, 165) })
    {
        const auto c = playing.getPixelAt (p.x + editorOrigin.x, p.y + editorOrigin.y);
        check (c.getRed() > 60 && c.getRed() > c.getBlue() + 30,
               "picture at " + p.toString() + " is warm: " + c.toDisplayString (false));
    }

    // The title: white text across the middle of the top band.
    const auto title = findPixels (playing, inEditor ({ 0, 0, 600, 30 }), isWhite);
    // At least 40 white pixels whose bounding box is centred within 10 px of the editor's middle
    // column, x 300.
    check (title.count >= 40 && std::abs (title.bounds.getCentreX() - (editorOrigin.x + 300)) <= 10,
           "white title, " + juce::String (title.count) + " pixels in " + (title.bounds - editorOrigin).toString());

    const char* labels[] { "Off", "Logistic", "LFO" };
    for (int i = 0; i < 3; ++i)
    {
        // Three 120 by 20 areas at y 222, starting at x 120, 240 and 360.
        const auto label = findPixels (playing, inEditor ({ 120 + 120 * i, 222, 120, 20 }), isWhite);
        check (label.count >= 5, juce::String ("white label ") + labels[i] + ", " + juce::String (label.count) + " pixels");
    }

    // The meters: no red track before the sound, a red track after it.
    const char* meterNames[] { "input", "output" };
    for (int i = 0; i < 2; ++i)
    {
        const auto before = findPixels (idle, inEditor (meters[i]), isRed);
        const auto during = findPixels (playing, inEditor (meters[i]), isRed);
        check (before.count < 10, juce::String (meterNames[i]) + " meter idle: " + juce::String (before.count) + " red pixels");
        // Under 10 red pixels idle, and while playing at least 100 spread over at least 50
        // columns.
        check (during.count >= 100 && during.bounds.getWidth() >= 50,
               juce::String (meterNames[i]) + " meter playing: " + juce::String (during.count) + " red pixels over "
                   + juce::String (during.bounds.getWidth()) + " columns");
    }

    // The editor is taken out of the window and deleted before the instance, since a processor
    // must not outlive... rather, must not be destroyed while its editor exists; the pumps let
    // pending messages for each run before the next step.
    window.clearContentComponent();
    delete editor;
    pumpMessages (100);
    plugin->releaseResources();
    plugin.reset();
    pumpMessages (100);

    return failures == 0 ? 0 : 1;
}
} // namespace

// Exits with 2 on wrong arguments, otherwise with run's result.
int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: kestrane_window_host <KESTRANE.vst3> <output folder>" << std::endl;
        return 2;
    }

    int result = 1;

    {
        // Scoped so the framework shuts down before the final verdict is printed.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        result = run (juce::File (argv[1]), juce::File (argv[2]));
    }

    std::cout << (result == 0 ? "window check passed" : "window check FAILED") << std::endl;
    return result;
}
