// Checks of the test host itself, so that a failure elsewhere points at the
// plug-in and not at the harness.
#include "ModuleTestSupport.h"

using namespace kestrane::moduletest;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace vst3host = kestrane::vst3host;

// Two changes to parameter 7 share one queue while 9 gets its own, so the count is 2 and queue 0
// holds points at offsets 0 and 10.
TEST (Harness, ParameterChangesKeepQueuesAndPointsInOrder)
{
    vst3host::ParameterChanges changes;
    EXPECT_EQ (changes.getParameterCount(), 0);

    EXPECT_TRUE (changes.addChange (7, 0.25, 0));
    EXPECT_TRUE (changes.addChange (9, 0.5, 3));
    EXPECT_TRUE (changes.addChange (7, 0.75, 10));
    ASSERT_EQ (changes.getParameterCount(), 2);

    auto* queue = changes.getParameterData (0);
    ASSERT_NE (queue, nullptr);
    EXPECT_EQ (queue->getParameterId(), 7u);
    ASSERT_EQ (queue->getPointCount(), 2);

    int32 offset = -1;
    ParamValue value = -1.0;
    ASSERT_EQ (queue->getPoint (1, offset, value), kResultOk);
    EXPECT_EQ (offset, 10);
    EXPECT_EQ (value, 0.75);
    // Point index 2 is past a two-point queue, and queue index 2 past the two queues.
    EXPECT_NE (queue->getPoint (2, offset, value), kResultOk);
    EXPECT_EQ (changes.getParameterData (2), nullptr);

    double last = 0.0;
    // The last value of parameter 7 is its later point, 0.75; parameter 8 has no queue, so the
    // call returns false.
    ASSERT_TRUE (changes.getLastValue (7, last));
    EXPECT_EQ (last, 0.75);
    EXPECT_FALSE (changes.getLastValue (8, last));

    changes.clear();
    EXPECT_EQ (changes.getParameterCount(), 0);
}

TEST (Harness, ParameterChangesReportWhenFull)
{
    vst3host::ParameterChanges changes;

    // Fills queue 1 to maxPointsPerQueue so one more point is refused. The ids from 2 up to
    // maxQueues then fill every queue, so a new id is refused.
    for (int i = 0; i < vst3host::ParameterChanges::maxPointsPerQueue; ++i)
        ASSERT_TRUE (changes.addChange (1, 0.5, i));

    EXPECT_FALSE (changes.addChange (1, 0.5, 0));

    for (ParamID id = 2; id <= (ParamID) vst3host::ParameterChanges::maxQueues; ++id)
        ASSERT_TRUE (changes.addChange (id, 0.5));

    EXPECT_FALSE (changes.addChange (1000, 0.5));
}

TEST (Harness, ResolvesTheBundleDirectory)
{
    // The .so path and the bundle directory name the same module.
    const auto soPath = vst3host::builtModulePath();
    // Cuts the path at /Contents/. If it were missing, find would give npos, substr would keep the
    // whole path and the ASSERT_NE would fail.
    const auto bundle = soPath.substr (0, soPath.find ("/Contents/"));
    ASSERT_NE (bundle, soPath);

    vst3host::PluginModule viaBundle { bundle };
    EXPECT_EQ (viaBundle.getPath(), soPath);
    // The same symbol address shows that both objects refer to one loaded library.
    EXPECT_EQ (viaBundle.getSymbol ("GetPluginFactory"), builtModule().getSymbol ("GetPluginFactory"));
}

TEST (Harness, MissingModuleThrows)
{
    EXPECT_THROW (vst3host::PluginModule { "/nonexistent/KESTRANE.so" }, std::runtime_error);
}

TEST (Harness, HostRunLoopServesThePlugIn)
{
    // provided mode gives the plug-in a host run loop to register handlers or timers with.
    vst3host::PluginInstance plugin { builtModule(), vst3host::RunLoopMode::provided };

    // The framework hands its message handling to a host that offers a run loop.
    EXPECT_GT (plugin.host().getNumRegisteredHandlers() + plugin.host().getNumRegisteredTimers(), 0u);

    ASSERT_EQ (plugin.setupProcessing (48000.0, 32), kResultOk);
    ASSERT_EQ (plugin.activate(), kResultOk);
    std::vector<float> left (32, 0.5f), right (32, -0.5f);
    float* channels[] { left.data(), right.data() };
    // The same buffers serve as input and output, so processing runs in place at default settings.
    ASSERT_EQ (plugin.process (channels, 2, channels, 2, 32), kResultTrue);
    EXPECT_EQ (left[31], 0.75f);
    EXPECT_EQ (right[0], -0.25f);

    for (int i = 0; i < 5; ++i)
        plugin.host().pumpRunLoop (1);
}

TEST (Harness, StateMovesSettingsBetweenInstances)
{
    std::vector<uint8_t> state;
    {
        // The scope destroys the source before the target exists, so the state alone must carry
        // the settings.
        ProcessingPlugin source (16);
        source.setParameters (1.0, 0.0, 0.0); // GAIN 2, DRIVE 0, CHAOS 0
        ASSERT_EQ (source.plugin.getState (state), kResultOk);
        ASSERT_FALSE (state.empty());
    }

    vst3host::PluginInstance target { builtModule() };
    ASSERT_EQ (target.setState (state.data(), state.size()), kResultOk);
    ASSERT_EQ (target.setupProcessing (44100.0, 16), kResultOk);
    ASSERT_EQ (target.activate(), kResultOk);

    std::vector<float> left (16, 0.25f), right (16, 0.25f);
    float* channels[] { left.data(), right.data() };
    ASSERT_EQ (target.process (channels, 2, channels, 2, 16), kResultTrue);
    // 0.5 from an input of 0.25 is expected from the settings stored in the state, not from
    // defaults.
    EXPECT_EQ (left[0], 0.5f);
}
