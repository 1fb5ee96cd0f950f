#include "OrvelleAudioProcessor.h"
#include "StateBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <memory>
#include <optional>

// The array test asks for more memory than exists; the sanitizer's allocator
// must then fail the allocation, as the system's does, instead of ending the run.
#ifdef __has_feature
    #if __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
    #endif
#endif

namespace juce::detail
{
// The framework's own message pump for one step (its plug-in client declares
// it the same way); lets a test hand the parameter-state object's timer a turn.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce::detail

using namespace stateBytes;

namespace
{
struct Values
{
    float gain, drive, chaos;
};

Values valuesOf (OrvelleAudioProcessor& p)
{
    return { p.apvts.getRawParameterValue ("GAIN")->load(),
             p.apvts.getRawParameterValue ("DRIVE")->load(),
             p.apvts.getRawParameterValue ("CHAOS")->load() };
}

// Compared bit for bit: the values are exact grid values or exact defaults.
void expectValues (OrvelleAudioProcessor& p, Values expected)
{
    const auto got = valuesOf (p);
    EXPECT_EQ (got.gain, expected.gain) << "GAIN";
    EXPECT_EQ (got.drive, expected.drive) << "DRIVE";
    EXPECT_EQ (got.chaos, expected.chaos) << "CHAOS";
}

void setPlain (OrvelleAudioProcessor& p, const char* id, float plain)
{
    auto* parameter = p.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
}

Bytes save (OrvelleAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return { static_cast<const char*> (block.getData()), block.getSize() };
}

void restore (OrvelleAudioProcessor& p, const Bytes& block)
{
    p.setStateInformation (block.data(), static_cast<int> (block.size()));
}

// The 127 bytes a new processor saves, written out field by field.
const Bytes workedExample = Bytes ("PARAMETERS\0", 11) + Bytes ("\x00\x01\x03", 3)
                            + Bytes ("PARAM\0\x01\x02id\0\x01\x07\x05"
                                     "CHAOS\0value\0\x01\x09\x04",
                                     29)
                            + Bytes ("\x00\x00\x00\x00\x00\x00\x00\x00\x00", 9)
                            + Bytes ("PARAM\0\x01\x02id\0\x01\x07\x05"
                                     "DRIVE\0value\0\x01\x09\x04",
                                     29)
                            + Bytes ("\x00\x00\x00\x00\x00\x00\xF0\x3F\x00", 9)
                            + Bytes ("PARAM\0\x01\x02id\0\x01\x06\x05"
                                     "GAIN\0value\0\x01\x09\x04",
                                     28)
                            + Bytes ("\x00\x00\x00\x00\x00\x00\xF0\x3F\x00", 9);

// A state away from the defaults, so that a restore that changes nothing is
// told apart from one that resets.
constexpr Values custom { 0.5f, 5.0f, 0.25f };

void applyCustom (OrvelleAudioProcessor& p)
{
    setPlain (p, "GAIN", custom.gain);
    setPlain (p, "DRIVE", custom.drive);
    setPlain (p, "CHAOS", custom.chaos);
}

const Bytes customSaved = parameters ({ param ("CHAOS", custom.chaos), param ("DRIVE", custom.drive), param ("GAIN", custom.gain) });

constexpr Values defaults { 1.0f, 1.0f, 0.0f };
} // namespace

//==============================================================================
TEST (StateSave, FreshProcessorSavesTheWorkedExample)
{
    ASSERT_EQ (workedExample.size(), 127u);
    ASSERT_EQ (hex (defaultChildren()), hex (workedExample)); // the builder agrees with the literal

    OrvelleAudioProcessor processor;
    EXPECT_EQ (hex (save (processor)), hex (workedExample));
}

TEST (StateSave, AppendsAfterExistingBytes)
{
    OrvelleAudioProcessor processor;

    for (const size_t existing : { size_t { 1 }, size_t { 5 }, size_t { 1000 } })
    {
        juce::MemoryBlock block;

        for (size_t i = 0; i < existing; ++i)
            block.append ("\xA5", 1);

        processor.getStateInformation (block);

        ASSERT_EQ (block.getSize(), existing + 127);
        const Bytes all (static_cast<const char*> (block.getData()), block.getSize());
        EXPECT_EQ (all.substr (0, existing), Bytes (existing, '\xA5'));
        EXPECT_EQ (hex (all.substr (existing)), hex (workedExample));
    }
}

TEST (StateSave, TwoSavesWithoutAChangeAreIdentical)
{
    OrvelleAudioProcessor processor;
    applyCustom (processor);

    const auto first = save (processor);
    EXPECT_EQ (hex (first), hex (customSaved));
    EXPECT_EQ (save (processor), first);
}

TEST (StateSave, RestoreThenSaveRoundTrips)
{
    OrvelleAudioProcessor source;
    applyCustom (source);
    setPlain (source, "GAIN", 1.23f);
    const auto saved = save (source);

    OrvelleAudioProcessor target;
    restore (target, saved);
    expectValues (target, { 1.23f, custom.drive, custom.chaos });
    EXPECT_EQ (hex (save (target)), hex (saved));

    // Restoring the same bytes again changes nothing and saves the same.
    restore (target, saved);
    EXPECT_EQ (hex (save (target)), hex (saved));
}

TEST (StateSave, AChangeIsInTheVeryNextSave)
{
    OrvelleAudioProcessor processor;
    setPlain (processor, "DRIVE", 7.5f);

    // No message-loop turn in between: the framework's timer has not run.
    EXPECT_EQ (hex (save (processor)), hex (parameters ({ param ("CHAOS", 0.0f), param ("DRIVE", 7.5f), param ("GAIN", 1.0f) })));
}

TEST (StateSave, AChangeIsSavedAfterTheTimerFlushedIt)
{
    OrvelleAudioProcessor processor;
    setPlain (processor, "GAIN", 0.75f);

    // Let the parameter-state object's timer (at most 500 ms apart) write the
    // value into its tree; bounded so a broken timer fails instead of hanging.
    auto valueChild = processor.apvts.state.getChildWithProperty ("id", "GAIN");
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;

    const auto flushed = [&]
    { return juce::exactlyEqual (static_cast<float> (valueChild.getProperty ("value")), 0.75f); };

    while (! flushed() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::detail::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    ASSERT_TRUE (flushed()) << "the timer never flushed";
    EXPECT_EQ (hex (save (processor)), hex (parameters ({ param ("CHAOS", 0.0f), param ("DRIVE", 1.0f), param ("GAIN", 0.75f) })));
}

//==============================================================================
namespace
{
struct RestoreCase
{
    const char* name;
    Bytes block;
    Values expected;
    std::optional<Bytes> savedAfter; // none: exactly what was saved before
    std::optional<int> sizeArgument = {};
};

const Bytes fullBlock = parameters ({ param ("CHAOS", 0.5f), param ("DRIVE", 2.0f), param ("GAIN", 1.5f) });
const size_t rootHeader = 14; // "PARAMETERS" 00, no properties, three children
const size_t childSize = 38; // a "CHAOS" or "DRIVE" child
const size_t driveValueStart = rootHeader + childSize + childSize - 12; // L byte of DRIVE's "value"

const Bytes oneChildThenDeepDamage = parameters ({ param ("GAIN", 1.5f), Bytes ("X\0\x04\xFF\xFF\xFF\x7F", 7) });

constexpr auto maxSize = static_cast<size_t> (OrvelleAudioProcessor::maxStateSize);

// The costliest blocks that are still accepted: read as they are, with the
// parameters back at their defaults and the tree written back as read.
RestoreCase atTheLimit (Costly shape)
{
    return { costlyName (shape),
             costlyBlock (shape, maxSize),
             defaults,
             costlyTree (shape, costlyCount (shape, maxSize), true) };
}

std::vector<RestoreCase> restoreCases()
{
    return {
        { "empty block", {}, custom, {} },
        { "first byte zero", Bytes (1, '\0') + fullBlock, custom, {} },
        { "negative size", fullBlock, custom, {}, -1 },
        { "another root type",
          parameters ({ param ("GAIN", 1.5f), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }, "SETTINGS"),
          { 1.5f, 2.0f, 0.5f },
          parameters ({ param ("GAIN", 1.5f), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }, "SETTINGS") },
        { "text with no zero byte", "hello state", defaults, defaultChildren ("hello state") },
        { "cut inside the root type", fullBlock.substr (0, 5), defaults, defaultChildren ("PARAM") },
        { "cut after the child count", fullBlock.substr (0, rootHeader), defaults, defaultChildren() },
        { "cut after the first child",
          fullBlock.substr (0, rootHeader + childSize),
          { 1.0f, 1.0f, 0.5f },
          parameters ({ param ("CHAOS", 0.5f), param ("DRIVE", 1.0f), param ("GAIN", 1.0f) }) },
        { "cut after a value's name",
          fullBlock.substr (0, driveValueStart),
          { 1.0f, 0.0f, 0.5f },
          parameters ({ param ("CHAOS", 0.5f), paramWithValue ("DRIVE", emptyValue()), param ("GAIN", 1.0f) }) },
        { "cut inside a value's bytes",
          fullBlock.substr (0, driveValueStart + 6),
          { 1.0f, 0.0f, 0.5f },
          parameters ({ param ("CHAOS", 0.5f), param ("DRIVE", 0.0f), param ("GAIN", 1.0f) }) },
        { "cut inside the second child's id",
          fullBlock.substr (0, rootHeader + childSize + 17),
          { 1.0f, 1.0f, 0.5f },
          parameters ({ param ("CHAOS", 0.5f),
                        node ("PARAM", { property ("id", stringValue ("DRI")) }, {}),
                        param ("DRIVE", 1.0f),
                        param ("GAIN", 1.0f) }) },
        { "child without value",
          parameters ({ paramIdOnly ("GAIN"), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }),
          { 1.0f, 2.0f, 0.5f },
          parameters ({ param ("GAIN", 1.0f), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }) },
        { "unknown id",
          parameters ({ param ("CHAOS", 0.5f), param ("LEVEL", 3.0f), param ("DRIVE", 2.0f), param ("GAIN", 1.5f) }),
          { 1.5f, 2.0f, 0.5f },
          parameters ({ param ("CHAOS", 0.5f), param ("LEVEL", 3.0f), param ("DRIVE", 2.0f), param ("GAIN", 1.5f) }) },
        { "id stored as a number that is no number",
          parameters ({ node ("PARAM", { property ("id", doubleValue (std::numeric_limits<double>::quiet_NaN())), property ("value", doubleValue (1.5)) }, {}) }),
          defaults,
          parameters ({ node ("PARAM", { property ("id", doubleValue (std::numeric_limits<double>::quiet_NaN())), property ("value", doubleValue (1.5)) }, {}),
                        param ("CHAOS", 0.0f),
                        param ("DRIVE", 1.0f),
                        param ("GAIN", 1.0f) }) },
        { "a name repeated with empty binary values",
          node ("A", { property ("b", value (8, {})), property ("b", value (8, {})) }, {}),
          defaults,
          node ("A", { property ("b", value (8, {})) }, { param ("CHAOS", 0.0f), param ("DRIVE", 1.0f), param ("GAIN", 1.0f) }) },
        { "beyond the range",
          parameters ({ param ("CHAOS", 5.0f), param ("DRIVE", 2.0f), param ("GAIN", 1.5f) }),
          { 1.5f, 2.0f, 1.0f },
          parameters ({ param ("CHAOS", 1.0f), param ("DRIVE", 2.0f), param ("GAIN", 1.5f) }) },
        { "between steps",
          parameters ({ paramWithValue ("GAIN", doubleValue (1.234)), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }),
          { 1.23f, 2.0f, 0.5f },
          parameters ({ param ("GAIN", 1.23f), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }) },
        { "string values",
          parameters ({ paramWithValue ("GAIN", stringValue ("0.75")), paramWithValue ("DRIVE", stringValue ("7.77")), param ("CHAOS", 0.5f) }),
          { 0.75f, 7.8f, 0.5f },
          // A string equal to the value stays; one that snapped is rewritten.
          parameters ({ paramWithValue ("GAIN", stringValue ("0.75")), param ("DRIVE", 7.8f), param ("CHAOS", 0.5f) }) },
        { "values that are no number or infinite",
          parameters ({ paramWithValue ("GAIN", doubleValue (std::numeric_limits<double>::quiet_NaN())),
                        paramWithValue ("DRIVE", stringValue ("nan")),
                        paramWithValue ("CHAOS", doubleValue (std::numeric_limits<double>::infinity())) }),
          { 0.0f, 0.0f, 1.0f },
          parameters ({ param ("GAIN", 0.0f), param ("DRIVE", 0.0f), param ("CHAOS", 1.0f) }) },
        { "integer value",
          parameters ({ param ("GAIN", 1.5f), paramWithValue ("DRIVE", intValue (3)), param ("CHAOS", 0.5f) }),
          { 1.5f, 3.0f, 0.5f },
          parameters ({ param ("GAIN", 1.5f), paramWithValue ("DRIVE", intValue (3)), param ("CHAOS", 0.5f) }) },
        { "duplicate ids",
          parameters ({ param ("GAIN", 1.5f), param ("DRIVE", 2.0f), param ("GAIN", 0.75f), param ("CHAOS", 0.5f) }),
          { 0.75f, 2.0f, 0.5f },
          parameters ({ param ("GAIN", 1.5f), param ("DRIVE", 2.0f), param ("GAIN", 0.75f), param ("CHAOS", 0.5f) }) },
        { "child of another type",
          parameters ({ param ("GAIN", 1.5f, "KNOB"), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }),
          { 1.5f, 2.0f, 0.5f },
          parameters ({ param ("GAIN", 1.5f, "KNOB"), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }) },

        // Damaged blocks that the reader refuses: nothing changes.
        { "property count 2^31-1", Bytes ("A\0\x04\xFF\xFF\xFF\x7F", 7), custom, {} },
        { "array of 2^31-1 elements", Bytes ("A\0\x01\x01"
                                             "a\0\x01\x06\x07\x04\xFF\xFF\xFF\x7F",
                                             14),
          custom,
          {} },
        { "damage inside a later child", oneChildThenDeepDamage, custom, {} },
        { "trees nested 65 deep", nested (65), custom, {} },
        { "arrays nested 65 deep", node ("A", { property ("a", nestedArrays (65)) }, {}), custom, {} },
        { "65 properties past the end", Bytes ("A\0\x01\x41", 4), custom, {} },
        { "65 array elements past the end", Bytes ("A\0\x01\x01"
                                                   "a\0\x01\x03\x07\x01\x41",
                                                   11),
          custom,
          {} },

        // The same just inside the bounds: read as any cut-off block.
        { "trees nested 64 deep", nested (64), defaults, defaultChildren ("N", { nested (63) }) },
        { "arrays nested 64 deep",
          node ("A", { property ("a", nestedArrays (64)) }, {}),
          defaults,
          node ("A", { property ("a", nestedArrays (64)) }, { param ("CHAOS", 0.0f), param ("DRIVE", 1.0f), param ("GAIN", 1.0f) }) },
        { "64 properties past the end", Bytes ("A\0\x01\x40", 4), defaults, defaultChildren ("A") },
        { "64 array elements past the end",
          Bytes ("A\0\x01\x01"
                 "a\0\x01\x03\x07\x01\x40",
                 11),
          defaults,
          node ("A", { property ("a", arrayValue (std::vector<Bytes> (64, emptyValue()))) }, { param ("CHAOS", 0.0f), param ("DRIVE", 1.0f), param ("GAIN", 1.0f) }) },

        // Text that isn't valid UTF-8 is mended as it is read: each stray byte
        // becomes U+FFFD, and nothing reads past the text's end.
        { "a type that is one lone lead byte", "\xF9", defaults, defaultChildren (replacement) },
        { "a name that ends in a lone lead byte",
          parameters ({ node ("PARAM", { property ("id", stringValue ("GAIN")), property ("value\xC9", doubleValue (1.5)) }, {}) }),
          defaults,
          parameters ({ node ("PARAM", { property ("id", stringValue ("GAIN")), property ("value" + replacement, doubleValue (1.5)), property ("value", doubleValue (1.0)) }, {}),
                        param ("CHAOS", 0.0f),
                        param ("DRIVE", 1.0f) }) },
        { "a value of lone lead bytes and letters after a freed one with digits",
          parameters ({ gainWithLoneLeadBytes(), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }),
          { 0.0f, 2.0f, 0.5f },
          parameters ({ gainWithLoneLeadBytesMended(), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }) },

        // Counts of -2^31 and exponents beyond any double.
        { "property count -2^31", minus2To31Properties, defaults, defaultChildren() },
        { "array of -2^31 elements", arrayOfMinus2To31(), defaults, arrayOfMinus2To31 (true) },
        { "value length -2^31",
          parameters ({ paramWithValue ("GAIN", compressed (INT32_MIN)), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }),
          { 0.0f, 2.0f, 0.5f },
          parameters ({ paramWithValue ("GAIN", emptyValue()), param ("DRIVE", 2.0f), param ("CHAOS", 0.5f) }) },
        { "exponents beyond any double", extremeExponents(), { 2.0f, 0.0f, 0.5f }, extremeExponentsSaved() },

        // The blocks that cost the most per byte, as large as accepted, and
        // refused one byte beyond (or far beyond) the limit.
        atTheLimit (Costly::distinctNames),
        atTheLimit (Costly::distinctTypes),
        atTheLimit (Costly::emptyChildren),
        atTheLimit (Costly::absentChildren),
        atTheLimit (Costly::binaryValue),
        { "announced, absent children, one byte over the limit", costlyBlock (Costly::absentChildren, maxSize + 1), custom, {} },
        { "binary value, one byte over the limit", costlyBlock (Costly::binaryValue, maxSize + 1), custom, {} },
        { "16 MB of distinct property names", costlyBlock (Costly::distinctNames, 16 << 20), custom, {} },
    };
}
} // namespace

TEST (StateRestore, TableOfBlocks)
{
    for (const auto& c : restoreCases())
    {
        SCOPED_TRACE (c.name);

        OrvelleAudioProcessor processor;
        applyCustom (processor);
        const auto before = save (processor);
        ASSERT_EQ (hex (before), hex (customSaved));

        processor.setStateInformation (c.block.data(), c.sizeArgument.value_or (static_cast<int> (c.block.size())));

        expectValues (processor, c.expected);
        EXPECT_EQ (hex (save (processor)), hex (c.savedAfter.value_or (before)));
    }
}

TEST (StateRestore, NullDataChangesNothing)
{
    OrvelleAudioProcessor processor;
    applyCustom (processor);
    processor.setStateInformation (nullptr, 127);
    expectValues (processor, custom);
}

// A hundred thousand levels overflowed the stack before the reader was bounded.
TEST (StateRestore, VeryDeepNestingIsRefused)
{
    Bytes block;

    for (int i = 0; i < 100000; ++i)
        block += Bytes ("N\0\x00\x01\x01", 5);

    OrvelleAudioProcessor processor;
    applyCustom (processor);
    restore (processor, block);

    expectValues (processor, custom);
    EXPECT_EQ (hex (save (processor)), hex (customSaved));
}

//==============================================================================
// The framework's reader on its own, which has no size limit: the costliest
// blocks of 4 MB read in time and memory proportional to their size (before,
// many distinct names or types took minutes, and children announcing 2^31-1
// each reserved memory quadratic in the block's size: 9 GB for 16 MB, or a
// crash once the process's memory mappings ran out). CTest's timeout is the
// guard; nothing here is timed.
class FrameworkReader : public ::testing::TestWithParam<Costly>
{
};

TEST_P (FrameworkReader, ReadsTheCostliestBlocksWhole)
{
    const auto shape = GetParam();
    const size_t size = 4 << 20;
    const auto block = costlyBlock (shape, size);
    const auto n = static_cast<int> (costlyCount (shape, size));

    const auto tree = juce::ValueTree::readFromData (block.data(), block.size());

    const auto hasChildren = shape != Costly::distinctNames && shape != Costly::binaryValue;

    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getNumProperties(), shape == Costly::distinctNames ? n : shape == Costly::binaryValue ? 1
                                                                                                          : 0);
    EXPECT_EQ (tree.getNumChildren(), hasChildren ? n : 0);

    // The last name or type is there, as written; the bytes are all there.
    Bytes last;
    appendName (last, static_cast<size_t> (n - 1));

    if (shape == Costly::distinctNames)
    {
        EXPECT_EQ (tree.getPropertyName (n - 1).toString().toStdString(), last);
    }
    else if (shape == Costly::distinctTypes)
    {
        EXPECT_EQ (tree.getChild (n - 1).getType().toString().toStdString(), last);
    }
    else if (shape == Costly::binaryValue)
    {
        ASSERT_NE (tree.getProperty ("b").getBinaryData(), nullptr);
        EXPECT_EQ (tree.getProperty ("b").getBinaryData()->getSize(), static_cast<size_t> (n));
    }
}

namespace
{
std::string shapeName (const ::testing::TestParamInfo<Costly>& param)
{
    const char* names[] { "DistinctNames", "DistinctTypes", "EmptyChildren", "AbsentChildren", "BinaryValue" };
    return names[static_cast<size_t> (param.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P (Costly,
                          FrameworkReader,
                          ::testing::Values (Costly::distinctNames, Costly::distinctTypes, Costly::emptyChildren, Costly::absentChildren, Costly::binaryValue),
                          shapeName);

// Without a limit of its own, the framework's array used to keep the capacity
// of an allocation that failed, with a null buffer that the next add wrote
// through. Now the failure throws and the array stays as it was.
TEST (FrameworkArray, AFailedAllocationThrowsAndKeepsTheArray)
{
    // 2^30 elements of 1 MB exceed any address space. Both ways the array grows:
    // reallocated in place, and moved element by element.
    using Huge = std::array<char, 1 << 20>;

    struct HugeText
    {
        juce::String text;
        Huge padding;
    };

    auto trivial = std::make_unique<juce::Array<Huge>>();
    trivial->add (Huge {});
    EXPECT_THROW (trivial->ensureStorageAllocated (1 << 30), std::bad_alloc);
    EXPECT_EQ (trivial->size(), 1);
    trivial->add (Huge {});
    EXPECT_EQ (trivial->size(), 2);

    auto moved = std::make_unique<juce::Array<HugeText>>();
    moved->add ({ "a", {} });
    EXPECT_THROW (moved->ensureStorageAllocated (1 << 30), std::bad_alloc);
    moved->add ({ "b", {} });
    ASSERT_EQ (moved->size(), 2);
    EXPECT_EQ (moved->getReference (0).text + moved->getReference (1).text, "ab");
}

// Text from a stream is mended before anything walks it: every byte that is not
// part of a valid UTF-8 sequence becomes U+FFFD.
TEST (FrameworkText, InvalidUtf8FromAStreamIsMended)
{
    const struct
    {
        Bytes bytes, expected;
    } cases[] {
        { "plain", "plain" },
        { "caf\xC3\xA9", "caf\xC3\xA9" },
        { "\xF0\x9F\x8E\xB8", "\xF0\x9F\x8E\xB8" },
        { "\xF9", replacement },
        { "abc\xE9", "abc" + replacement },
        { "\xE9\xC9 x\xF9", replacement + replacement + " x" + replacement },
        { "\xC3\x41", replacement + "A" }, // a lead byte, then no continuation
        { "\xC0\xAF", replacement + replacement }, // overlong
        { "\xED\xA0\x80", replacement + replacement + replacement }, // a surrogate
        { "\x80", replacement },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (hex (c.bytes));

        // A text and its terminator, as the value-tree reader meets it.
        const auto data = c.bytes + '\0';
        juce::MemoryInputStream in (data.data(), data.size(), false);
        EXPECT_EQ (hex (in.readString().toStdString()), hex (c.expected));

        // Cut off before its terminator: the stream's end ends it.
        juce::MemoryInputStream cut (c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ (hex (cut.readString().toStdString()), hex (c.expected));

        EXPECT_EQ (hex (juce::String::fromUTF8 (c.bytes.data(), static_cast<int> (c.bytes.size())).toStdString()), hex (c.expected));
        EXPECT_EQ (hex (juce::String::fromUTF8 (data.data()).toStdString()), hex (c.expected));
    }

    // A lead byte followed by a zero byte was taken for valid text and decoded
    // as it stood; now it falls back to the 8-bit code page like other invalid text.
    EXPECT_FALSE (juce::CharPointer_UTF8::isValidString ("\xDF\0\0", 3));
    EXPECT_EQ (juce::String::createStringFromData ("\xDF\0", 2), juce::String::charToString (0xDF));
}

TEST (FrameworkNumbers, ExtremeCountsAndExponents)
{
    const Bytes minusTwoTo31 ("\x84\x00\x00\x00\x80", 5);
    juce::MemoryInputStream in (minusTwoTo31.data(), minusTwoTo31.size(), false);
    EXPECT_EQ (in.readCompressedInt(), std::numeric_limits<int>::min());

    const Bytes minusAllOnes ("\x84\xFF\xFF\xFF\xFF", 5);
    juce::MemoryInputStream in2 (minusAllOnes.data(), minusAllOnes.size(), false);
    EXPECT_EQ (in2.readCompressedInt(), 1); // as it always wrapped

    const auto inf = std::numeric_limits<double>::infinity();

    const struct
    {
        const char* text;
        double expected;
    } cases[] {
        { "1e99999999999", inf },
        { "-1e99999999999", -inf },
        { "1e-99999999999", 0.0 },
        { "1e+2147483648", inf },
        { "1e-2147483649", 0.0 },
        { "0.5e99999999999999999999999", inf },
        { "1.5e3", 1500.0 },
        { "1e308", 1e308 },
        { "1e-300", 1e-300 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (juce::String (c.text).getDoubleValue(), c.expected) << c.text;
}
