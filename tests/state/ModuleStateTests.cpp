// State through the built module, as a host saves and restores a project:
// IComponent::getState / setState, then the edit controller's view of it.

#include "StateBytes.h"
#include "Vst3Host.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace stateBytes;
using namespace kestrane::vst3host;
using Steinberg::Vst::ParamID;

namespace
{
const Bytes workedExample = defaultChildren();
const Bytes customTree = parameters ({ param ("CHAOS", 0.5f), param ("DRIVE", 2.0f), param ("GAIN", 1.5f) });

Bytes withTrailer (const Bytes& tree, bool bypass) { return tree + trailer (privateTree (bypass)); }

constexpr auto maxSize = static_cast<size_t> (KESTRANE_MAX_STATE_SIZE);

// Where two large blocks first differ, instead of both in full.
std::string firstDifference (const Bytes& a, const Bytes& b)
{
    size_t i = 0;

    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;

    return i == a.size() && i == b.size() ? "none" : "at byte " + std::to_string (i) + " of " + std::to_string (a.size()) + " and " + std::to_string (b.size());
}

Bytes withPrivateSize (const Bytes& tree, uint64_t size)
{
    return tree + Bytes (8, '\0') + privateTree (false) + littleEndian (size) + "JUCEPrivateData";
}

class ModuleState : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { module = std::make_unique<PluginModule>(); }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override
    {
        plugin = std::make_unique<PluginInstance> (*module);

        for (Steinberg::int32 i = 0; i < plugin->getParameterCount(); ++i)
        {
            const auto info = plugin->getParameterInfoAt (i);
            ids[(info.flags & Steinberg::Vst::ParameterInfo::kIsBypass) != 0 ? "Bypass" : toUtf8 (info.title)] = info.id;
        }

        ASSERT_EQ (ids.size(), 4u);
    }

    void TearDown() override { plugin.reset(); }

    Bytes state()
    {
        std::vector<uint8_t> bytes;
        EXPECT_EQ (plugin->getState (bytes), Steinberg::kResultOk);
        return { bytes.begin(), bytes.end() };
    }

    tresult setState (const Bytes& block) { return plugin->setState (block.data(), block.size()); }

    // The edit controller's normalised values, in the order Gain, Drive, Chaos, Bypass.
    std::vector<double> controllerValues()
    {
        return { plugin->getParamNormalized (ids.at ("Gain")),
                 plugin->getParamNormalized (ids.at ("Drive")),
                 plugin->getParamNormalized (ids.at ("Chaos")),
                 plugin->getParamNormalized (ids.at ("Bypass")) };
    }

    static inline std::unique_ptr<PluginModule> module;
    std::unique_ptr<PluginInstance> plugin;
    std::map<std::string, ParamID> ids;
};
} // namespace

TEST_F (ModuleState, FreshInstanceGivesTheTreeAndTheTrailer)
{
    const auto block = state();
    EXPECT_EQ (block.size(), 187u);
    EXPECT_EQ (hex (block), hex (withTrailer (workedExample, false)));
}

TEST_F (ModuleState, EngagedBypassIsInTheTrailer)
{
    // As a host engages it: a parameter change in a processed block.
    ASSERT_EQ (plugin->setupProcessing (48000.0, 64), Steinberg::kResultOk);
    ASSERT_EQ (plugin->activate(), Steinberg::kResultOk);

    std::vector<float> left (64, 0.25f), right (64, 0.25f);
    float* channels[] { left.data(), right.data() };
    ParameterChanges changes;
    changes.addChange (ids.at ("Bypass"), 1.0, 0);
    ASSERT_EQ (plugin->process (channels, 2, channels, 2, 64, &changes), Steinberg::kResultOk);

    EXPECT_EQ (hex (state()), hex (withTrailer (workedExample, true)));
}

TEST_F (ModuleState, SetStateRestoresParametersBypassAndTheController)
{
    const auto block = withTrailer (customTree, true);
    ASSERT_EQ (setState (block), Steinberg::kResultOk);

    EXPECT_EQ (hex (state()), hex (block));
    EXPECT_EQ (controllerValues(), (std::vector<double> { 0.75, static_cast<double> (2.0f / 10.0f), 0.5, 1.0 }));

    // And back: bypass off, the defaults.
    ASSERT_EQ (setState (withTrailer (workedExample, false)), Steinberg::kResultOk);
    EXPECT_EQ (hex (state()), hex (withTrailer (workedExample, false)));
    EXPECT_EQ (controllerValues(), (std::vector<double> { 0.5, static_cast<double> (1.0f / 10.0f), 0.0, 0.0 }));
}

TEST_F (ModuleState, IntactTrailerWithNothingInFrontSetsOnlyTheBypass)
{
    ASSERT_EQ (setState (withTrailer (customTree, false)), Steinberg::kResultOk);
    ASSERT_EQ (setState (trailer (privateTree (true))), Steinberg::kResultOk);
    EXPECT_EQ (hex (state()), hex (withTrailer (customTree, true)));
}

TEST_F (ModuleState, DamagedTrailersChangeNothing)
{
    const struct
    {
        const char* name;
        Bytes block;
    } cases[] {
        { "private size too large by one", withPrivateSize (customTree, 30) },
        { "private size 0x7FFFFFFF", withPrivateSize (customTree, 0x7fffffff) },
        { "private size 0x7FFFFFFF in 40 bytes", customTree.substr (0, 17) + littleEndian (uint64_t { 0x7fffffff }) + "JUCEPrivateData" },
        { "private size 2^64-1", withPrivateSize (customTree, ~uint64_t { 0 }) },
        { "size and identifier only", littleEndian (uint64_t { 0 }) + "JUCEPrivateData" },
        { "trailer without its separator", Bytes (4, 'x') + littleEndian (uint64_t { 0 }) + "JUCEPrivateData" },
        { "private tree announcing 2^31-1 properties", customTree + trailer (Bytes ("A\0\x04\xFF\xFF\xFF\x7F", 7)) },
        { "private tree nested 65 deep", customTree + trailer (nested (65)) },
        { "private tree starting with a zero byte", customTree + trailer (Bytes (1, '\0') + privateTree (false)) },
        { "one byte over the size limit", costlyBlock (Costly::absentChildren, maxSize + 1) },
        { "intact trailer, one byte over the size limit", withTrailer (costlyBlock (Costly::binaryValue, maxSize + 1 - trailer (privateTree (false)).size()), false) },
        { "16 MB of distinct child types", costlyBlock (Costly::distinctTypes, 16 << 20) },
    };

    // A state away from the defaults with bypass on, so any change shows.
    const auto before = withTrailer (parameters ({ param ("CHAOS", 0.25f), param ("DRIVE", 5.0f), param ("GAIN", 0.5f) }), true);
    ASSERT_EQ (setState (before), Steinberg::kResultOk);
    const auto controllerBefore = controllerValues();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (setState (c.block), Steinberg::kResultFalse);
        EXPECT_EQ (hex (state()), hex (before));
        EXPECT_EQ (controllerValues(), controllerBefore);
    }
}

// Hostile blocks a project file could hold, through setState as a host hands
// them over: each is read as it stands, at no cost beyond its size, and what
// follows is exactly what a restore of that tree gives.
TEST_F (ModuleState, HostileBlocksReadAsTheyStand)
{
    const auto drive1 = static_cast<double> (1.0f / 10.0f);

    struct Row
    {
        std::string name;
        Bytes block, tree;
        std::vector<double> controller; // Gain, Drive, Chaos, Bypass
    };

    std::vector<Row> rows {
        { "a type that is one lone lead byte", "\xF9", defaultChildren (replacement), { 0.5, drive1, 0.0, 1.0 } },
        { "a value of lone lead bytes and letters after a freed one with digits",
          parameters ({ gainWithLoneLeadBytes() }),
          parameters ({ gainWithLoneLeadBytesMended(), param ("CHAOS", 0.0f), param ("DRIVE", 1.0f) }),
          { 0.0, drive1, 0.0, 1.0 } },
        { "property count -2^31", minus2To31Properties, defaultChildren(), { 0.5, drive1, 0.0, 1.0 } },
        { "array of -2^31 elements", arrayOfMinus2To31(), arrayOfMinus2To31 (true), { 0.5, drive1, 0.0, 1.0 } },
        { "exponents beyond any double", extremeExponents(), extremeExponentsSaved(), { 1.0, 0.0, 0.5, 1.0 } },
    };

    // The costliest blocks per byte, as large as accepted.
    for (const auto shape : { Costly::distinctNames, Costly::distinctTypes, Costly::emptyChildren, Costly::absentChildren, Costly::binaryValue })
        rows.push_back ({ std::string (costlyName (shape)) + " up to the limit",
                          costlyBlock (shape, maxSize),
                          costlyTree (shape, costlyCount (shape, maxSize), true),
                          { 0.5, drive1, 0.0, 1.0 } });

    // Away from the defaults with bypass on; the blocks carry no trailer, so
    // the bypass stays.
    const auto before = withTrailer (parameters ({ param ("CHAOS", 0.25f), param ("DRIVE", 5.0f), param ("GAIN", 0.5f) }), true);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_EQ (setState (before), Steinberg::kResultOk);

        EXPECT_EQ (setState (row.block), Steinberg::kResultOk);

        const auto expected = withTrailer (row.tree, true);
        const auto got = state();
        EXPECT_TRUE (got == expected) << "differs " << firstDifference (got, expected);
        EXPECT_EQ (controllerValues(), row.controller);
    }
}

// A host's stream may be far larger than any state: it is refused after at
// most one byte more than the limit has been read, whether or not the stream
// tells its size. A block at the limit is read whole either way.
TEST_F (ModuleState, LargeStreamsAreReadNoFurtherThanTheLimit)
{
    const auto large = costlyBlock (Costly::binaryValue, 16 << 20);
    const auto atLimit = costlyBlock (Costly::binaryValue, maxSize);

    const auto before = withTrailer (customTree, true);
    ASSERT_EQ (setState (before), Steinberg::kResultOk);

    for (const bool sizeable : { true, false })
    {
        SCOPED_TRACE (sizeable ? "stream tells its size" : "stream of unknown size");

        BlockStream stream (large.data(), large.size(), sizeable);
        EXPECT_EQ (plugin->setState (stream), Steinberg::kResultFalse);
        EXPECT_LE (stream.getBytesRead(), maxSize + 1);
        EXPECT_TRUE (state() == before) << "differs " << firstDifference (state(), before);

        BlockStream accepted (atLimit.data(), atLimit.size(), sizeable);
        EXPECT_EQ (plugin->setState (accepted), Steinberg::kResultOk);
        EXPECT_EQ (accepted.getBytesRead(), maxSize);
        EXPECT_TRUE (state() == withTrailer (costlyTree (Costly::binaryValue, costlyCount (Costly::binaryValue, maxSize), true), true));

        ASSERT_EQ (setState (before), Steinberg::kResultOk);
    }
}
