#pragma once

/*  A minimal VST3 host for tests and benchmarks that exercise the built KESTRANE
    module exactly as a host meets it: through dlopen, GetPluginFactory and the
    VST3 interfaces. It links nothing of the plug-in's own code.

    Library target: kestrane_vst3_host (tests/module/host). Linking it also
    - makes the linking target build after the module (KESTRANE_VST3), and
    - defines KESTRANE_VST3_MODULE_PATH, the path of the built .so, which
      builtModulePath() returns.

    Pieces, all in namespace kestrane::vst3host:

    PluginModule       dlopens the .so (or a .vst3 bundle directory), calls
                       ModuleEntry on load and ModuleExit + dlclose on destruction.
                       getSymbol (name) looks up an export; createFactory() calls
                       GetPluginFactory and takes over the reference it returns
                       (every call gives a fresh factory object).

    HostContext        the host object handed to initialize(): IHostApplication
                       (name "KESTRANE test host", creates IMessage/IAttributeList),
                       IComponentHandler (records edits and restart flags) and,
                       when constructed with RunLoopMode::provided, Linux::IRunLoop:
                       the plug-in then registers its event handlers and timers with
                       us and they only fire inside pumpRunLoop() on the calling
                       thread; with RunLoopMode::none the framework runs its own
                       message thread.

    ParameterChanges   IParameterChanges/IParamValueQueue with preallocated storage
                       (no allocation while points are added): addChange (id, value,
                       sampleOffset) on the host side; the plug-in reads it as
                       inputParameterChanges. It is not reference counted: keep it
                       alive across the process() call it is passed to.

    PluginInstance     one instance, set up as hosts do: factory -> component
                       (class 0) -> initialize -> controller (getControllerClassId)
                       -> initialize -> connect both IConnectionPoints ->
                       setComponentHandler -> activateBus (true) for every audio bus
                       flagged kDefaultActive -> controller.setComponentState
                       (component state). The destructor stops processing, deactivates,
                       disconnects, terminates and releases every interface.
                       The PluginModule must outlive its instances.
                       Connection::apart leaves the two unconnected (and skips
                       setComponentState), as a host that keeps them apart does;
                       connect() joins them later.

        Audio:      setBusArrangements (in, out)    (SpeakerArr::kMono/kStereo/...)
                    activateBus (dir, index, state) input/output audio bus 0
                    setupProcessing (rate, maxBlock, kSample32, kRealtime)
                    activate()   = setActive (true) + setProcessing (true)
                    deactivate() = setProcessing (false) + setActive (false)
                    process (in, numIn, out, numOut, numSamples, changes)
                        one input bus with numIn channels and one output bus with
                        numOut channels; in may equal out (in place). numIn == 0
                        passes the input bus with no channel buffers (as a host does
                        for an inactive bus). Returns the plug-in's tresult. No heap
                        allocation in the harness during the call. Never pass more
                        samples than setupProcessing's maxBlock: the framework's
                        client prepares its buffers for that many.
                    processData (data) the raw call, for anything else.
                    setProcessContext (context) passed with every later process()
                        call (null by default; kPlaying in its state tells the
                        plug-in that the host's transport runs).
                    getOutputParameterChanges() what the plug-in reported in the
                        last process() call.
        State:      getState (bytes) / setState (data, size): the component's state
                    (setState also hands the same bytes to the controller, as hosts
                    do); getControllerState / setControllerState likewise.
                    setState (BlockStream&) does the same through a stream over the
                    caller's bytes, which counts what the plug-in reads.
        Controller: getParameterCount, getParameterInfo (index, info),
                    getParamNormalized (id), setParamNormalized (id, value),
                    getParamStringByValue (id, value) -> UTF-8,
                    getParamValueByString (id, text, value),
                    normalizedParamToPlain (id, value).
        Editor:     createView() -> IPlugView for "editor" (owned; may be null).
        Lifetime:   connect() / disconnect() both IConnectionPoints;
                    releaseController() / releaseComponent() end one side early
                    (disconnect, terminate, drop the harness's references), in
                    the order a test chooses; the destructor leaves it alone.
                    releaseController (false) skips terminate, as a careless
                    host does.
        Raw access: factory(), component(), processor(), controller(), host().

    Example:
        using namespace kestrane::vst3host;
        PluginModule module { builtModulePath() };
        PluginInstance plugin { module };
        plugin.setupProcessing (48000.0, 512);
        plugin.activate();
        std::vector<float> l (512, 0.5f), r (512, 0.5f);
        float* chans[] { l.data(), r.data() };
        ParameterChanges changes;
        changes.addChange (plugin.getParameterInfoAt (0).id, 1.0); // GAIN to 2
        plugin.process (chans, 2, chans, 2, 512, &changes);          // in place
        std::vector<uint8_t> state;
        plugin.getState (state);
*/

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kestrane::vst3host
{

using Steinberg::IPtr;
using Steinberg::tresult;

/** The KESTRANE module this build produced. */
std::string builtModulePath();

/** UTF-16 text of the SDK (String128, PClassInfoW fields) as UTF-8. */
std::string toUtf8 (const Steinberg::char16* text);

//==============================================================================
class PluginModule
{
public:
    /** Loads the .so (or the .so inside a .vst3 bundle directory) and calls
        ModuleEntry. Throws std::runtime_error when loading fails. */
    explicit PluginModule (const std::string& path = builtModulePath());
    ~PluginModule();

    PluginModule (const PluginModule&) = delete;
    PluginModule& operator= (const PluginModule&) = delete;

    void* getSymbol (const char* name) const;
    void* getHandle() const { return handle; }
    const std::string& getPath() const { return soPath; }

    /** Calls GetPluginFactory and owns the reference it hands out. */
    IPtr<Steinberg::IPluginFactory> createFactory() const;

private:
    std::string soPath;
    void* handle = nullptr;
    bool entered = false;
};

//==============================================================================
enum class RunLoopMode
{
    none, // the framework runs its own message thread
    provided // the plug-in's handlers run in HostContext::pumpRunLoop()
};

class HostContext final : public Steinberg::Vst::IHostApplication, public Steinberg::Vst::IComponentHandler, public Steinberg::Linux::IRunLoop
{
public:
    explicit HostContext (RunLoopMode mode = RunLoopMode::none);

    /** Runs, on the calling thread, the handlers of ready file descriptors and
        the timers that are due, waiting at most maxWaitMs for a descriptor.
        Returns the number of callbacks made. Does nothing without a run loop. */
    int pumpRunLoop (int maxWaitMs = 0);
    size_t getNumRegisteredHandlers() const;
    size_t getNumRegisteredTimers() const;

    struct Edit
    {
        Steinberg::Vst::ParamID id;
        double value;
    };

    std::vector<Edit> getPerformedEdits() const;
    Steinberg::int32 getRestartFlags() const { return restartFlags.load(); }
    int getNumRestarts() const { return numRestarts.load(); }
    void clearRecordedCalls();

    // FUnknown
    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IHostApplication
    tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override;
    tresult PLUGIN_API createInstance (Steinberg::TUID cid, Steinberg::TUID iid, void** obj) override;

    // IComponentHandler
    tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override;
    tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override;
    tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override;

    // Linux::IRunLoop
    tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                             Steinberg::Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                      Steinberg::Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override;

private:
    ~HostContext();

    struct EventHandlerEntry
    {
        IPtr<Steinberg::Linux::IEventHandler> handler;
        Steinberg::Linux::FileDescriptor fd;
    };

    struct TimerEntry
    {
        IPtr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        std::chrono::steady_clock::time_point due;
    };

    const RunLoopMode runLoopMode;
    std::atomic<Steinberg::uint32> refCount { 1 };

    mutable std::mutex lock;
    std::vector<EventHandlerEntry> eventHandlers;
    std::vector<TimerEntry> timers;
    std::vector<Edit> edits;
    std::atomic<Steinberg::int32> restartFlags { 0 };
    std::atomic<int> numRestarts { 0 };
};

//==============================================================================
class ParameterChanges final : public Steinberg::Vst::IParameterChanges
{
public:
    static constexpr int maxQueues = 16;
    static constexpr int maxPointsPerQueue = 64;

    ParameterChanges() = default;

    /** Adds one point to the queue of id (created on first use). Returns false
        when the preallocated storage is full. */
    bool addChange (Steinberg::Vst::ParamID id, double normalisedValue, Steinberg::int32 sampleOffset = 0);
    void clear() { numQueues = 0; }

    /** The last point of id's queue, if there is one. */
    bool getLastValue (Steinberg::Vst::ParamID id, double& value) const;

    // IParameterChanges
    Steinberg::int32 PLUGIN_API getParameterCount() override { return numQueues; }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                   Steinberg::int32& index) override;

    // Owned by the caller, so reference counting is a no-op.
    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    class Queue final : public Steinberg::Vst::IParamValueQueue
    {
    public:
        Steinberg::Vst::ParamID id = 0;
        Steinberg::int32 numPoints = 0;
        std::array<std::pair<Steinberg::int32, double>, maxPointsPerQueue> points {};

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override { return numPoints; }
        tresult PLUGIN_API getPoint (Steinberg::int32 index,
                                     Steinberg::int32& sampleOffset,
                                     Steinberg::Vst::ParamValue& value) override;
        tresult PLUGIN_API addPoint (Steinberg::int32 sampleOffset,
                                     Steinberg::Vst::ParamValue value,
                                     Steinberg::int32& index) override;

        tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
        Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    std::array<Queue, maxQueues> queues;
    Steinberg::int32 numQueues = 0;
};

//==============================================================================
/** A host's state stream over bytes the caller keeps (nothing is copied), for
    IComponent::setState; counts the bytes the plug-in reads. When sizeable it
    tells its size through ISizeableStream, as the SDK's MemoryStream does;
    otherwise the plug-in has to read it to its end. Read-only. Not reference
    counted: keep it alive across the call it is passed to. */
class BlockStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream
{
public:
    BlockStream (const void* data, size_t size, bool sizeable = true);

    size_t getBytesRead() const { return bytesRead; }
    void rewind() { position = 0; }

    // IBStream
    tresult PLUGIN_API read (void* buffer, Steinberg::int32 numBytes, Steinberg::int32* numBytesRead) override;
    tresult PLUGIN_API write (void*, Steinberg::int32, Steinberg::int32*) override { return Steinberg::kResultFalse; }
    tresult PLUGIN_API seek (Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    tresult PLUGIN_API tell (Steinberg::int64* pos) override;

    // ISizeableStream
    tresult PLUGIN_API getStreamSize (Steinberg::int64& size) override;
    tresult PLUGIN_API setStreamSize (Steinberg::int64) override { return Steinberg::kResultFalse; }

    tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

private:
    const char* bytes;
    size_t size, position = 0, bytesRead = 0;
    bool isSizeable;
};

//==============================================================================
enum class Connection
{
    connected, // component and controller connected at construction, as most hosts do
    apart // left unconnected until connect()
};

class PluginInstance
{
public:
    explicit PluginInstance (const PluginModule& module,
                             RunLoopMode runLoop = RunLoopMode::none,
                             Connection connection = Connection::connected);
    ~PluginInstance();

    PluginInstance (const PluginInstance&) = delete;
    PluginInstance& operator= (const PluginInstance&) = delete;

    // Audio
    tresult setBusArrangements (Steinberg::Vst::SpeakerArrangement input, Steinberg::Vst::SpeakerArrangement output);
    tresult activateBus (Steinberg::Vst::BusDirection direction, Steinberg::int32 index, bool state);
    tresult setupProcessing (double sampleRate,
                             Steinberg::int32 maxBlockSize,
                             Steinberg::int32 symbolicSampleSize = Steinberg::Vst::kSample32,
                             Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    tresult activate();
    tresult deactivate();
    bool isActive() const { return active; }

    tresult process (float* const* in,
                     int numIn,
                     float* const* out,
                     int numOut,
                     int numSamples,
                     Steinberg::Vst::IParameterChanges* changes = nullptr);
    tresult processData (Steinberg::Vst::ProcessData& data);
    void setProcessContext (Steinberg::Vst::ProcessContext* context) { processContext = context; }
    ParameterChanges& getOutputParameterChanges() { return outputChanges; }

    // State
    tresult getState (std::vector<uint8_t>& bytes);
    tresult setState (const void* data, size_t size);
    tresult setState (BlockStream& stream);
    tresult getControllerState (std::vector<uint8_t>& bytes);
    tresult setControllerState (const void* data, size_t size);

    // Controller
    Steinberg::int32 getParameterCount();
    tresult getParameterInfo (Steinberg::int32 index, Steinberg::Vst::ParameterInfo& info);
    Steinberg::Vst::ParameterInfo getParameterInfoAt (Steinberg::int32 index); // throws when absent
    double getParamNormalized (Steinberg::Vst::ParamID id);
    tresult setParamNormalized (Steinberg::Vst::ParamID id, double value);
    std::string getParamStringByValue (Steinberg::Vst::ParamID id, double normalisedValue);
    tresult getParamValueByString (Steinberg::Vst::ParamID id, const std::string& text, double& normalisedValue);
    double normalizedParamToPlain (Steinberg::Vst::ParamID id, double normalisedValue);

    // Editor
    IPtr<Steinberg::IPlugView> createView();

    // Lifetime
    void connect();
    void disconnect();
    bool isConnected() const { return connected; }
    void releaseController (bool terminateFirst = true);
    void releaseComponent();

    // Raw access
    Steinberg::IPluginFactory* factory() const { return pluginFactory.get(); }
    Steinberg::Vst::IComponent* component() const { return pluginComponent.get(); }
    Steinberg::Vst::IAudioProcessor* processor() const { return audioProcessor.get(); }
    Steinberg::Vst::IEditController* controller() const { return editController.get(); }
    HostContext& host() const { return *hostContext; }

private:
    IPtr<HostContext> hostContext;
    IPtr<Steinberg::IPluginFactory> pluginFactory;
    IPtr<Steinberg::Vst::IComponent> pluginComponent;
    IPtr<Steinberg::Vst::IAudioProcessor> audioProcessor;
    IPtr<Steinberg::Vst::IEditController> editController;
    IPtr<Steinberg::Vst::IConnectionPoint> componentConnection, controllerConnection;
    bool componentInitialised = false, controllerInitialised = false, connected = false;
    bool active = false, processing = false;

    Steinberg::Vst::AudioBusBuffers inputBus {}, outputBus {};
    Steinberg::Vst::ProcessData data {};
    ParameterChanges outputChanges;
    Steinberg::Vst::ProcessContext* processContext = nullptr;
    Steinberg::int32 sampleSize = Steinberg::Vst::kSample32;
    Steinberg::int32 mode = Steinberg::Vst::kRealtime;

    void connectPoints();
    void setComponentStateOnController();
    void tearDown();
};

} // namespace kestrane::vst3host
