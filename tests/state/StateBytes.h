#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

/** Builds blocks in the value-tree stream format byte by byte, independently
    of the framework's writer, so that tests can state exactly what a save must
    hold and hand-craft damaged blocks.
*/
namespace stateBytes
{
using Bytes = std::string;

inline Bytes text (const std::string& s) { return s + '\0'; }

/** A length byte (top bit for negative, low bits for the count of magnitude
    bytes), then the magnitude least significant byte first. */
inline Bytes compressed (int64_t n)
{
    const auto negative = n < 0;
    auto magnitude = static_cast<uint32_t> (negative ? -n : n);
    Bytes out (1, '\0');

    while (magnitude != 0)
    {
        out += static_cast<char> (magnitude & 0xff);
        magnitude >>= 8;
    }

    out[0] = static_cast<char> ((out.size() - 1) | (negative ? 0x80u : 0u));
    return out;
}

template <typename T>
Bytes littleEndian (T value)
{
    uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof (T));
    Bytes out;

    for (size_t i = 0; i < sizeof (T); ++i)
        out += static_cast<char> ((bits >> (8 * i)) & 0xff);

    return out;
}

inline Bytes value (char marker, const Bytes& payload)
{
    return compressed (static_cast<int64_t> (payload.size()) + 1) + marker + payload;
}

inline Bytes emptyValue() { return compressed (0); }
inline Bytes doubleValue (double d) { return value (4, littleEndian (d)); }
inline Bytes intValue (int32_t i) { return value (1, littleEndian (i)); }
inline Bytes stringValue (const std::string& s) { return value (5, text (s)); }
inline Bytes boolValue (bool b) { return value (static_cast<char> (b ? 2 : 3), {}); }

inline Bytes arrayValue (const std::vector<Bytes>& elements)
{
    Bytes payload = compressed (static_cast<int64_t> (elements.size()));

    for (auto& e : elements)
        payload += e;

    return value (7, payload);
}

inline Bytes property (const std::string& name, const Bytes& valueBytes) { return text (name) + valueBytes; }

inline Bytes node (const std::string& type, const std::vector<Bytes>& properties, const std::vector<Bytes>& children)
{
    Bytes out = text (type) + compressed (static_cast<int64_t> (properties.size()));

    for (auto& p : properties)
        out += p;

    out += compressed (static_cast<int64_t> (children.size()));

    for (auto& c : children)
        out += c;

    return out;
}

/** A parameter's child as the framework writes it: "id", then "value" holding
    the parameter's single-precision value widened to double. */
inline Bytes param (const std::string& id, float v, const std::string& type = "PARAM")
{
    return node (type, { property ("id", stringValue (id)), property ("value", doubleValue (static_cast<double> (v))) }, {});
}

inline Bytes paramWithValue (const std::string& id, const Bytes& valueBytes)
{
    return node ("PARAM", { property ("id", stringValue (id)), property ("value", valueBytes) }, {});
}

inline Bytes paramIdOnly (const std::string& id)
{
    return node ("PARAM", { property ("id", stringValue (id)) }, {});
}

inline Bytes parameters (const std::vector<Bytes>& children, const std::string& type = "PARAMETERS")
{
    return node (type, {}, children);
}

/** What a fresh processor holds: defaults, children in identifier order. */
inline Bytes defaultChildren (const std::string& type = "PARAMETERS", std::vector<Bytes> before = {})
{
    before.push_back (param ("CHAOS", 0.0f));
    before.push_back (param ("DRIVE", 1.0f));
    before.push_back (param ("GAIN", 1.0f));
    return parameters (before, type);
}

/** Trees nested `levels` deep: each level of type "N" holds the next one. */
inline Bytes nested (int levels)
{
    Bytes out = node ("N", {}, {});

    for (int i = 1; i < levels; ++i)
        out = node ("N", {}, { out });

    return out;
}

/** Array values nested `levels` deep, the innermost empty. */
inline Bytes nestedArrays (int levels)
{
    Bytes out = arrayValue ({});

    for (int i = 1; i < levels; ++i)
        out = arrayValue ({ out });

    return out;
}

/** The framework's VST3 trailer: separator, private tree, its size, identifier. */
inline Bytes trailer (const Bytes& privateTree)
{
    return Bytes (8, '\0') + privateTree + littleEndian (static_cast<uint64_t> (privateTree.size())) + "JUCEPrivateData";
}

inline Bytes privateTree (bool bypass)
{
    return node ("JUCEPrivateData", { property ("Bypass", boolValue (bypass)) }, {});
}

//==============================================================================
// Damaged text and numbers, as a hostile project file could hold them.

/** U+FFFD: what each byte of text that isn't valid UTF-8 reads as. */
inline const Bytes replacement = "\xEF\xBF\xBD";

/** A GAIN child whose "value" is first text with digits, then (the same name
    again) text of lone UTF-8 lead bytes and letters with no digit. */
inline Bytes gainWithLoneLeadBytes()
{
    return node ("PARAM", { property ("id", stringValue ("GAIN")), property ("value", stringValue ("1.2345678901234567")), property ("value", stringValue ("\xE9\xC9 x\xF9")) }, {});
}

/** What that value reads as, and is saved as. */
inline Bytes gainWithLoneLeadBytesMended()
{
    return paramWithValue ("GAIN", stringValue (replacement + replacement + " x" + replacement));
}

/** "PARAMETERS" announcing -2^31 properties. */
inline const Bytes minus2To31Properties ("PARAMETERS\0\x84\x00\x00\x00\x80", 16);

/** A tree "A" whose property "a" is an array announcing -2^31 elements, and
    what it saves: the array read as empty. */
inline Bytes arrayOfMinus2To31 (bool asSaved = false)
{
    return node ("A", { property ("a", asSaved ? arrayValue ({}) : value (7, compressed (INT32_MIN))) }, asSaved ? std::vector<Bytes> { param ("CHAOS", 0.0f), param ("DRIVE", 1.0f), param ("GAIN", 1.0f) } : std::vector<Bytes> {});
}

/** GAIN and DRIVE as text with exponents beyond any double, CHAOS 0.5. */
inline Bytes extremeExponents()
{
    return parameters ({ paramWithValue ("GAIN", stringValue ("1e99999999999")), paramWithValue ("DRIVE", stringValue ("1e-99999999999")), param ("CHAOS", 0.5f) });
}

/** What a restore of extremeExponents() saves: GAIN at its maximum, DRIVE 0
    (its text read as 0, so kept). */
inline Bytes extremeExponentsSaved()
{
    return parameters ({ param ("GAIN", 2.0f), paramWithValue ("DRIVE", stringValue ("1e-99999999999")), param ("CHAOS", 0.5f) });
}

//==============================================================================
/** Blocks that cost the most to read per byte, and the plain binary value that
    costs the least, as a hostile project file could hold them. */
enum class Costly
{
    distinctNames, // one tree with a property per distinct 6-character name
    distinctTypes, // children each of its own 6-character type
    emptyChildren, // 4-byte children "B", nothing in them
    absentChildren, // 9-byte children announcing 2^31-1 children, then none
    binaryValue // one property holding a block of bytes: the floor
};

inline const char* costlyName (Costly shape)
{
    switch (shape)
    {
        case Costly::distinctNames:
            return "distinct property names";
        case Costly::distinctTypes:
            return "distinct child types";
        case Costly::emptyChildren:
            return "empty children";
        case Costly::absentChildren:
            return "announced, absent children";
        case Costly::binaryValue:
            return "binary value";
    }

    return "?";
}

/** Six characters that differ for every i below 2^24, descending as i grows:
    each new name sorts before all earlier ones, the worst order for a sorted
    table of names. */
inline void appendName (Bytes& out, size_t i)
{
    static const char digits[] = "0123456789abcdef";
    const auto n = 0xffffffu - (i & 0xffffffu);

    for (int shift = 20; shift >= 0; shift -= 4)
        out += digits[(n >> shift) & 15];
}

/** How many properties, children or bytes fit a block of `size` bytes. */
inline size_t costlyCount (Costly shape, size_t size)
{
    constexpr size_t header = 16; // type, counts, the binary value's prefix
    const size_t itemSize[] { 8, 9, 4, 9, 1 };
    return size < header ? 0 : (size - header) / itemSize[static_cast<int> (shape)];
}

/** A tree of that shape with n items, root type "A". As read it announces its
    items; as written back after a restore (asWritten) the absent children's
    counts are 0 and the three parameters' default children follow. */
inline Bytes costlyTree (Costly shape, size_t n, bool asWritten = false, size_t reserve = 0)
{
    Bytes out;
    out.reserve (reserve);
    out += text ("A");

    const auto defaultParams = [&]
    {
        if (asWritten)
            for (auto& p : { param ("CHAOS", 0.0f), param ("DRIVE", 1.0f), param ("GAIN", 1.0f) })
                out += p;
    };

    const auto children = [&] (size_t count)
    { out += compressed (static_cast<int64_t> (count + (asWritten ? 3 : 0))); };

    switch (shape)
    {
        case Costly::distinctNames:
            out += compressed (static_cast<int64_t> (n));

            for (size_t i = 0; i < n; ++i)
            {
                appendName (out, i);
                out += Bytes (2, '\0'); // terminator, empty value
            }

            children (0);
            break;

        case Costly::distinctTypes:
            out += compressed (0);
            children (n);

            for (size_t i = 0; i < n; ++i)
            {
                appendName (out, i);
                out += Bytes (3, '\0'); // terminator, no properties, no children
            }

            break;

        case Costly::emptyChildren:
        case Costly::absentChildren:
            out += compressed (0);
            children (n);

            for (size_t i = 0; i < n; ++i)
                out += shape == Costly::emptyChildren || asWritten ? Bytes ("B\0\0\0", 4)
                                                                   : Bytes ("B\0\0\x04\xFF\xFF\xFF\x7F\0", 9);

            break;

        case Costly::binaryValue:
            out += compressed (1);
            out += text ("b");
            out += compressed (static_cast<int64_t> (n) + 1);
            out += '\x08';
            out.append (n, '\x5A');
            children (0);
            break;
    }

    defaultParams();
    return out;
}

/** Exactly `size` bytes: the costliest tree that fits, then zero bytes, which
    the reader never reaches. */
inline Bytes costlyBlock (Costly shape, size_t size)
{
    auto out = costlyTree (shape, costlyCount (shape, size), false, size);
    out.resize (size, '\0');
    return out;
}

inline std::string hex (const Bytes& b)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;

    for (auto c : b)
    {
        const auto u = static_cast<unsigned char> (c);
        out += digits[u >> 4];
        out += digits[u & 15];
        out += ' ';
    }

    return out;
}
} // namespace stateBytes
