// Feeds arbitrary blocks to the built module's state path as a host does:
// IComponent::setState (the framework's trailer handling, then the processor's
// restore), then IComponent::getState. The client's trailer code is compiled
// only into the module, so the module itself is loaded rather than any part
// of it being copied here.
//
// Every input starts from a fresh instance's state, so a finding replays on
// its own. Beyond what the sanitizers catch, one invariant is checked: a block
// that setState refuses leaves the state exactly as it was.

#include "../state/StateBytes.h"
#include "Vst3Host.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace kestrane::vst3host;

// libFuzzer's entry points.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
struct Fixture
{
    PluginModule module;
    PluginInstance plugin { module };
    std::vector<uint8_t> fresh;

    Fixture() { plugin.getState (fresh); }
};

// Lives until the process ends: unloading the module at exit would only add
// shutdown noise to every run.
Fixture& fixture()
{
    static auto* f = new Fixture();
    return *f;
}

// Seeds: the worked example as the host gets it, and the edge, damaged and
// hostile blocks the tests use, written where the fuzzer reads its corpus.
void writeSeeds (const std::string& dir)
{
    using namespace stateBytes;

    auto& f = fixture();
    const Bytes fresh (f.fresh.begin(), f.fresh.end());
    const Bytes tree = fresh.substr (0, fresh.size() - trailer (privateTree (false)).size());
    const auto withSize = [&] (uint64_t size)
    { return tree + Bytes (8, '\0') + privateTree (false) + littleEndian (size) + "JUCEPrivateData"; };
    const auto withTrailer = [] (const Bytes& block, bool bypass)
    { return block + trailer (privateTree (bypass)); };

    const std::vector<Bytes> seeds {
        fresh,
        tree + trailer (privateTree (true)),
        tree,
        Bytes (1, '\0') + fresh,
        "hello state",
        tree.substr (0, 14),
        tree.substr (0, 60),
        withSize (30),
        withSize (0x7fffffff),
        withSize (~uint64_t { 0 }),
        Bytes (8, '\0') + littleEndian (uint64_t { 0 }) + "JUCEPrivateData",
        tree + trailer (Bytes ("A\0\x04\xFF\xFF\xFF\x7F", 7)),
        Bytes ("A\0\x04\xFF\xFF\xFF\x7F", 7),
        Bytes ("A\0\x01\x01"
               "a\0\x01\x06\x07\x04\xFF\xFF\xFF\x7F",
               14),
        nested (65),
        node ("A", { property ("a", nestedArrays (65)) }, {}),
        parameters ({ paramWithValue ("GAIN", stringValue ("0.75")), paramWithValue ("DRIVE", intValue (3)), param ("CHAOS", 5.0f) }),

        // Text that isn't valid UTF-8, counts of -2^31, exponents beyond any double.
        "\xF9",
        parameters ({ gainWithLoneLeadBytes() }),
        minus2To31Properties,
        arrayOfMinus2To31(),
        extremeExponents(),

        // The blocks that cost the most per byte (small: mutating large inputs
        // is slow, and the tests read them at the limit), and blocks refused
        // for their size, bare and with an intact trailer.
        costlyBlock (Costly::distinctNames, 4096),
        costlyBlock (Costly::distinctTypes, 4096),
        costlyBlock (Costly::emptyChildren, 4096),
        costlyBlock (Costly::absentChildren, 4096),
        costlyBlock (Costly::binaryValue, KESTRANE_MAX_STATE_SIZE + 1),
        withTrailer (costlyBlock (Costly::distinctTypes, KESTRANE_MAX_STATE_SIZE + 1 - trailer (privateTree (true)).size()), true),
    };

    for (size_t i = 0; i < seeds.size(); ++i)
    {
        std::ofstream out (dir + "/seed-" + std::to_string (i), std::ios::binary);
        out.write (seeds[i].data(), static_cast<std::streamsize> (seeds[i].size()));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();

    if (const auto* dir = std::getenv ("KESTRANE_FUZZ_SEED_DIR"))
        writeSeeds (dir);

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();

    if (f.plugin.setState (f.fresh.data(), f.fresh.size()) != Steinberg::kResultTrue)
        std::abort();

    const auto result = f.plugin.setState (data, size);

    std::vector<uint8_t> saved;
    f.plugin.getState (saved);

    if (result != Steinberg::kResultTrue && saved != f.fresh)
    {
        std::fprintf (stderr, "a refused block changed the state\n");
        std::abort();
    }

    return 0;
}
