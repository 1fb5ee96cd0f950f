#include "ModuleTestSupport.h"

#include <memory>
#include <xmmintrin.h>

namespace kestrane::moduletest
{
namespace
{
std::unique_ptr<vst3host::PluginModule> loadedModule;

// One dlopen for the whole run, as a host keeps a module loaded; unloaded at
// the end so leak checking sees every release.
class ModuleEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override { loadedModule = std::make_unique<vst3host::PluginModule>(); }
    void TearDown() override { loadedModule.reset(); }
};
} // namespace

vst3host::PluginModule& builtModule()
{
    return *loadedModule;
}

unsigned int controlRegister()
{
    return _mm_getcsr();
}

namespace
{
// Out of line, so the arithmetic stays between the register writes.
__attribute__ ((noinline)) void shapeInto (const std::vector<float>& input,
                                           std::vector<float>& output,
                                           float gain,
                                           float drive,
                                           float chaos)
{
    for (size_t i = 0; i < input.size(); ++i)
        output[i] = shapeSample (input[i], gain, drive, chaos);
}
} // namespace

std::vector<float> shapeBlockFlushingDenormals (const std::vector<float>& input, float gain, float drive, float chaos)
{
    std::vector<float> output (input.size());
    const auto saved = _mm_getcsr();
    _mm_setcsr (saved | 0x8040u); // flush-to-zero, denormals-are-zero
    shapeInto (input, output, gain, drive, chaos);
    _mm_setcsr (saved);
    return output;
}

} // namespace kestrane::moduletest

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kestrane::moduletest::ModuleEnvironment);
    return RUN_ALL_TESTS();
}
