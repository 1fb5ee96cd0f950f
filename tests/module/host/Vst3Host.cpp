/*
 * Hosts one VST3 plug-in for tests, working from a Linux shared object. PluginModule opens the
 * object and looks up its entry points. PluginInstance uses the module's factory to build the
 * audio component and edit controller, initialises both, optionally connects them, and drives
 * setup, processing, state and parameter calls. HostContext is the host object the plug-in sees:
 * it records edits and restarts, and in provided mode it acts as a Linux run loop that the test
 * advances with pumpRunLoop. The PluginModule has to outlive each PluginInstance made from it,
 * because tearDown releases objects whose code lives in the loaded object.
 */
#include "Vst3Host.h"

#include <pluginterfaces/base/funknownimpl.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>
#include <public.sdk/source/vst/utility/stringconvert.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <iterator>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/utsname.h>

// Interface identifiers that the SDK's own translation units do not define.
namespace Steinberg
{
// Each macro defines the static iid storage that the queryInterface checks and U::cast calls below
// compare against.
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
DEF_CLASS_IID (Linux::IEventHandler)
DEF_CLASS_IID (Linux::ITimerHandler)
DEF_CLASS_IID (Linux::IRunLoop)
} // namespace Steinberg

namespace kestrane::vst3host
{

using namespace Steinberg;
using namespace Steinberg::Vst;

std::string builtModulePath()
{
    // The path is fixed at build time by the macro, and nothing checks at run time that it exists.
    return KESTRANE_VST3_MODULE_PATH;
}

std::string toUtf8 (const char16* text)
{
    // char16 and TChar have the same width, so the cast only changes the pointer type; the text
    // must be null-terminated.
    return Steinberg::Vst::StringConvert::convert (reinterpret_cast<const TChar*> (text));
}

//==============================================================================
namespace
{
bool isDirectory (const std::string& path)
{
    struct stat info
    {
    };
    // A path that does not exist makes stat fail, so it counts as not a directory and is passed to
    // dlopen unchanged.
    return ::stat (path.c_str(), &info) == 0 && S_ISDIR (info.st_mode);
}

// A bundle directory KESTRANE.vst3 holds Contents/<machine>-linux/KESTRANE.so.
std::string resolveSharedObject (const std::string& path)
{
    // Plain files, including a direct path to a .so, are returned as given.
    if (! isDirectory (path))
        return path;

    auto stem = path;

    // Trailing slashes are trimmed only from the copy used for the name; the returned path keeps
    // the original prefix, and POSIX treats a doubled slash as one.
    while (! stem.empty() && stem.back() == '/')
        stem.pop_back();

    // With no slash, find_last_of gives npos and npos + 1 wraps to 0, so the whole name is kept.
    stem = stem.substr (stem.find_last_of ('/') + 1);
    // If ".vst3" is absent, rfind gives npos and substr keeps the whole name. Example:
    // "/p/KESTRANE.vst3/" becomes "KESTRANE".
    stem = stem.substr (0, stem.rfind (".vst3"));

    struct utsname machine
    {
    };
    ::uname (&machine);
    // On an x86_64 machine the example becomes
    // "/p/KESTRANE.vst3//Contents/x86_64-linux/KESTRANE.so".
    return path + "/Contents/" + machine.machine + "-linux/" + stem + ".so";
}

std::vector<uint8_t> streamBytes (MemoryStream& stream)
{
    const auto* begin = reinterpret_cast<const uint8_t*> (stream.getData());
    // Copies exactly getSize() bytes from the stream's own buffer, so the result stays valid after
    // the stream is released.
    return { begin, begin + stream.getSize() };
}
} // namespace

PluginModule::PluginModule (const std::string& path)
    : soPath (resolveSharedObject (path))
{
    // RTLD_LAZY resolves functions on first call, and RTLD_LOCAL keeps the plug-in's symbols out
    // of the global namespace.
    handle = ::dlopen (soPath.c_str(), RTLD_LAZY | RTLD_LOCAL);

    if (handle == nullptr)
        throw std::runtime_error ("dlopen failed: " + std::string (::dlerror()));

    using ModuleEntry = bool (*) (void*);

    // ModuleEntry is optional. Without it, entered stays false and the destructor will not call
    // ModuleExit.
    if (auto* entry = reinterpret_cast<ModuleEntry> (getSymbol ("ModuleEntry")))
    {
        // The handle is closed here because a constructor that throws never runs the destructor.
        if (! entry (handle))
        {
            ::dlclose (handle);
            throw std::runtime_error ("ModuleEntry failed for " + soPath);
        }

        entered = true;
    }
}

PluginModule::~PluginModule()
{
    using ModuleExit = bool (*)();

    // ModuleExit is called only if ModuleEntry succeeded, and its return value is ignored.
    if (entered)
        if (auto* exitFunction = reinterpret_cast<ModuleExit> (getSymbol ("ModuleExit")))
            exitFunction();

    ::dlclose (handle);
}

void* PluginModule::getSymbol (const char* name) const
{
    // Returns null when the symbol is missing; callers check for that.
    return ::dlsym (handle, name);
}

IPtr<IPluginFactory> PluginModule::createFactory() const
{
    using GetFactory = IPluginFactory*(PLUGIN_API*) ();

    if (auto* getFactory = reinterpret_cast<GetFactory> (getSymbol ("GetPluginFactory")))
        return owned (getFactory());

    return {};
}

//==============================================================================
HostContext::HostContext (RunLoopMode mode)
    : runLoopMode (mode)
{
}

HostContext::~HostContext() = default;

tresult PLUGIN_API HostContext::queryInterface (const TUID queriedIid, void** obj)
{
    // Following COM rules, a reference is added before the pointer is handed out, so each
    // successful query must be balanced by a release.
    auto answer = [&] (auto* object)
    {
        addRef();
        *obj = object;
        return kResultOk;
    };

    if (FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid) || FUnknownPrivate::iidEqual (queriedIid, IHostApplication::iid))
        return answer (static_cast<IHostApplication*> (this));

    if (FUnknownPrivate::iidEqual (queriedIid, IComponentHandler::iid))
        return answer (static_cast<IComponentHandler*> (this));

    // In any other mode the plug-in is told no run loop exists and has to manage without one.
    if (runLoopMode == RunLoopMode::provided && FUnknownPrivate::iidEqual (queriedIid, Linux::IRunLoop::iid))
        return answer (static_cast<Linux::IRunLoop*> (this));

    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API HostContext::addRef()
{
    return ++refCount;
}

uint32 PLUGIN_API HostContext::release()
{
    const auto remaining = --refCount;

    // Deleting at zero requires HostContext to live on the heap; PluginInstance creates it with
    // owned (new ...).
    if (remaining == 0)
        delete this;

    return remaining;
}

tresult PLUGIN_API HostContext::getName (String128 name)
{
    return Steinberg::Vst::StringConvert::convert ("KESTRANE test host", name) ? kResultOk : kInternalError;
}

tresult PLUGIN_API HostContext::createInstance (TUID cid, TUID queriedIid, void** obj)
{
    // Both the class id and the interface id must name the same interface; any other pair gets a
    // null object and kResultFalse.
    if (FUnknownPrivate::iidEqual (cid, IMessage::iid) && FUnknownPrivate::iidEqual (queriedIid, IMessage::iid))
    {
        *obj = static_cast<IMessage*> (new HostMessage);
        return kResultOk;
    }

    if (FUnknownPrivate::iidEqual (cid, IAttributeList::iid) && FUnknownPrivate::iidEqual (queriedIid, IAttributeList::iid))
    {
        if (auto list = HostAttributeList::make())
        {
            *obj = list.take();
            return kResultOk;
        }

        return kOutOfMemory;
    }

    *obj = nullptr;
    return kResultFalse;
}

tresult PLUGIN_API HostContext::beginEdit (ParamID)
{
    // Only performEdit is recorded; begin and end gestures are accepted and ignored.
    return kResultOk;
}

tresult PLUGIN_API HostContext::performEdit (ParamID id, ParamValue value)
{
    // The lock guards the edit list, which getPerformedEdits reads and clearRecordedCalls empties.
    const std::lock_guard<std::mutex> guard (lock);
    edits.push_back ({ id, value });
    return kResultOk;
}

tresult PLUGIN_API HostContext::endEdit (ParamID)
{
    return kResultOk;
}

tresult PLUGIN_API HostContext::restartComponent (int32 flags)
{
    // Flags are OR-ed across calls, so calls with 1 and then 4 leave restartFlags at 5 and
    // numRestarts at 2.
    restartFlags |= flags;
    ++numRestarts;
    return kResultOk;
}

std::vector<HostContext::Edit> HostContext::getPerformedEdits() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy, so later edits do not change a snapshot the caller already holds.
    return edits;
}

void HostContext::clearRecordedCalls()
{
    const std::lock_guard<std::mutex> guard (lock);
    edits.clear();
    restartFlags = 0;
    numRestarts = 0;
}

tresult PLUGIN_API HostContext::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    // IPtr adds a reference, which keeps the handler alive while it is registered. Registering the
    // same handler twice makes two entries, and both are polled.
    eventHandlers.push_back ({ IPtr<Linux::IEventHandler> (handler), fd });
    return kResultOk;
}

tresult PLUGIN_API HostContext::unregisterEventHandler (Linux::IEventHandler* handler)
{
    std::vector<EventHandlerEntry> removed; // released outside the lock
    // Locals are destroyed in reverse order, so the guard unlocks before removed drops its
    // references; a handler's release can then safely re-enter the lock.
    const std::lock_guard<std::mutex> guard (lock);
    // Every entry for this handler is moved to the end, and the others keep their order. An
    // unknown handler gives kInvalidArgument.
    const auto firstRemoved = std::stable_partition (eventHandlers.begin(),
                                                     eventHandlers.end(),
                                                     [handler] (const auto& e)
                                                     { return e.handler.get() != handler; });
    std::move (firstRemoved, eventHandlers.end(), std::back_inserter (removed));
    eventHandlers.erase (firstRemoved, eventHandlers.end());
    return removed.empty() ? kInvalidArgument : kResultOk;
}

tresult PLUGIN_API HostContext::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A zero interval is rejected. The first firing is due one interval after registration.
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;

    const std::lock_guard<std::mutex> guard (lock);
    const std::chrono::milliseconds interval (milliseconds);
    timers.push_back ({ IPtr<Linux::ITimerHandler> (handler), interval, std::chrono::steady_clock::now() + interval });
    return kResultOk;
}

tresult PLUGIN_API HostContext::unregisterTimer (Linux::ITimerHandler* handler)
{
    std::vector<TimerEntry> removed;
    const std::lock_guard<std::mutex> guard (lock);
    // Uses the same partition-and-move pattern as unregisterEventHandler and returns the same
    // results.
    const auto firstRemoved = std::stable_partition (timers.begin(),
                                                     timers.end(),
                                                     [handler] (const auto& t)
                                                     { return t.handler.get() != handler; });
    std::move (firstRemoved, timers.end(), std::back_inserter (removed));
    timers.erase (firstRemoved, timers.end());
    return removed.empty() ? kInvalidArgument : kResultOk;
}

size_t HostContext::getNumRegisteredHandlers() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Duplicate registrations are counted separately.
    return eventHandlers.size();
}

size_t HostContext::getNumRegisteredTimers() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return timers.size();
}

int HostContext::pumpRunLoop (int maxWaitMs)
{
    // Returns the number of callbacks made: 0 when not in provided mode, where no handlers or
    // timers could have been handed out.
    if (runLoopMode != RunLoopMode::provided)
        return 0;

    // Callbacks may (un)register handlers, so work on copies taken under the lock.
    std::vector<EventHandlerEntry> handlers;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The copies hold their own references, so a handler unregistered during a callback stays
        // alive until this call returns.
        handlers = eventHandlers;
    }

    int calls = 0;

    if (! handlers.empty())
    {
        std::vector<pollfd> fds;

        for (const auto& entry : handlers)
            fds.push_back ({ entry.fd, POLLIN, 0 });

        // maxWaitMs follows poll: 0 returns at once and a negative value waits indefinitely.
        // Timers are checked only after the wait, so they can fire up to maxWaitMs late.
        if (::poll (fds.data(), fds.size(), maxWaitMs) > 0)
        {
            for (size_t i = 0; i < fds.size(); ++i)
            {
                // poll reports POLLHUP and POLLERR even when only POLLIN was asked for, so a
                // closed or broken descriptor also triggers the handler.
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                {
                    handlers[i].handler->onFDIsSet (handlers[i].fd);
                    ++calls;
                }
            }
        }
    }

    const auto now = std::chrono::steady_clock::now();
    std::vector<IPtr<Linux::ITimerHandler>> due;
    {
        const std::lock_guard<std::mutex> guard (lock);

        for (auto& timer : timers)
        {
            // An overdue timer fires once, however many intervals it missed. For example, with a
            // 10 ms interval, due at 100 and pumped at 135, it fires once and is next due at 145.
            if (timer.due <= now)
            {
                due.push_back (timer.handler);
                timer.due = now + timer.interval;
            }
        }
    }

    for (auto& handler : due)
    {
        // Timers are called outside the lock so that they can register or unregister handlers.
        handler->onTimer();
        ++calls;
    }

    return calls;
}

//==============================================================================
bool ParameterChanges::addChange (ParamID id, double normalisedValue, int32 sampleOffset)
{
    // Fails when every queue slot is taken or the queue for this id already has maxPointsPerQueue
    // points. Points are appended in call order and not sorted by sample offset.
    int32 queueIndex = 0;
    auto* queue = addParameterData (id, queueIndex);
    int32 pointIndex = 0;
    return queue != nullptr && queue->addPoint (sampleOffset, normalisedValue, pointIndex) == kResultOk;
}

bool ParameterChanges::getLastValue (ParamID id, double& value) const
{
    for (int32 i = 0; i < numQueues; ++i)
    {
        const auto& queue = queues[(size_t) i];

        if (queue.id == id && queue.numPoints > 0)
        {
            // Gives the point added last, not the one with the highest sample offset.
            value = queue.points[(size_t) queue.numPoints - 1].second;
            return true;
        }
    }

    return false;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    return index >= 0 && index < numQueues ? &queues[(size_t) index] : nullptr;
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const ParamID& id, int32& index)
{
    // An id that already has a queue gets the same queue back, so changes to one parameter collect
    // in one place.
    for (int32 i = 0; i < numQueues; ++i)
    {
        if (queues[(size_t) i].id == id)
        {
            index = i;
            return &queues[(size_t) i];
        }
    }

    // When full, the call returns null and leaves index unchanged.
    if (numQueues == maxQueues)
        return nullptr;

    index = numQueues++;
    auto& queue = queues[(size_t) index];
    queue.id = id;
    // A reused slot is reset, so points left from an earlier use are dropped.
    queue.numPoints = 0;
    return &queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface (const TUID queriedIid, void** obj)
{
    if (FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid) || FUnknownPrivate::iidEqual (queriedIid, IParameterChanges::iid))
    {
        *obj = static_cast<IParameterChanges*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
BlockStream::BlockStream (const void* data, size_t numBytes, bool sizeable)
    : bytes (static_cast<const char*> (data)),
      size (numBytes),
      isSizeable (sizeable)
{
}

tresult PLUGIN_API BlockStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // A negative request counts as 0, and reads stop at the end. For example, with size 10 at
    // position 8, a request for 5 gives 2 bytes and still returns kResultOk.
    const auto n = std::min (static_cast<size_t> (std::max (numBytes, int32 { 0 })), size - position);
    std::memcpy (buffer, bytes + position, n);
    position += n;
    // bytesRead keeps growing across seeks, so it totals all bytes read, not the current position.
    bytesRead += n;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (n);

    return kResultOk;
}

tresult PLUGIN_API BlockStream::seek (int64 pos, int32 mode, int64* result)
{
    // Any mode other than kIBSeekSet or kIBSeekCur counts from the end.
    const auto base = mode == kIBSeekSet ? int64 { 0 } : mode == kIBSeekCur ? static_cast<int64> (position)
                                                                            : static_cast<int64> (size);
    const auto target = base + pos;

    // Position may equal size, which is end of stream, but may not go past it. For example, size
    // 10 with pos -3 from the end gives 7.
    if (target < 0 || target > static_cast<int64> (size))
        return kInvalidArgument;

    position = static_cast<size_t> (target);

    if (result != nullptr)
        *result = target;

    return kResultOk;
}

tresult PLUGIN_API BlockStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = static_cast<int64> (position);
    return kResultOk;
}

tresult PLUGIN_API BlockStream::getStreamSize (int64& result)
{
    result = static_cast<int64> (size);
    return kResultOk;
}

tresult PLUGIN_API BlockStream::queryInterface (const TUID queriedIid, void** obj)
{
    if (FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid) || FUnknownPrivate::iidEqual (queriedIid, IBStream::iid))
    {
        *obj = static_cast<IBStream*> (this);
        return kResultOk;
    }

    // ISizeableStream is offered only when the stream was built as sizeable.
    if (isSizeable && FUnknownPrivate::iidEqual (queriedIid, ISizeableStream::iid))
    {
        *obj = static_cast<ISizeableStream*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
tresult PLUGIN_API ParameterChanges::Queue::getPoint (int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= numPoints)
        return kInvalidArgument;

    sampleOffset = points[(size_t) index].first;
    value = points[(size_t) index].second;
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::addPoint (int32 sampleOffset, ParamValue value, int32& index)
{
    // A full queue refuses the point and leaves index unchanged; addChange then reports false.
    if (numPoints == maxPointsPerQueue)
        return kResultFalse;

    index = numPoints++;
    points[(size_t) index] = { sampleOffset, value };
    return kResultOk;
}

tresult PLUGIN_API ParameterChanges::Queue::queryInterface (const TUID queriedIid, void** obj)
{
    if (FUnknownPrivate::iidEqual (queriedIid, FUnknown::iid) || FUnknownPrivate::iidEqual (queriedIid, IParamValueQueue::iid))
    {
        *obj = static_cast<IParamValueQueue*> (this);
        return kResultOk;
    }

    *obj = nullptr;
    return kNoInterface;
}

//==============================================================================
PluginInstance::PluginInstance (const PluginModule& module, RunLoopMode runLoop, Connection connection)
    : hostContext (owned (new HostContext (runLoop)))
{
    // This pointer serves as the host context for the factory and for both initialize calls.
    auto* hostUnknown = static_cast<IHostApplication*> (hostContext.get());

    // If any step throws, tearDown undoes only the steps that finished, which it tracks through
    // the initialised flags and null pointers, because the destructor will not run.
    try
    {
        pluginFactory = module.createFactory();

        if (pluginFactory == nullptr)
            throw std::runtime_error ("GetPluginFactory gave no factory");

        // Only IPluginFactory3 accepts a host context; older factories skip this step.
        if (auto factory3 = U::cast<IPluginFactory3> (pluginFactory))
            factory3->setHostContext (hostUnknown);

        // The first class of the category "Audio Module Class" is the component.
        for (int32 i = 0; i < pluginFactory->countClasses() && pluginComponent == nullptr; ++i)
        {
            PClassInfo info {};

            if (pluginFactory->getClassInfo (i, &info) == kResultOk
                && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            {
                void* object = nullptr;

                // The loop condition stops at the first class that creates successfully; a class
                // that fails to create is skipped.
                if (pluginFactory->createInstance (info.cid, IComponent::iid, &object) == kResultOk && object != nullptr)
                    pluginComponent = owned (static_cast<IComponent*> (object));
            }
        }

        if (pluginComponent == nullptr)
            throw std::runtime_error ("The factory created no audio component");

        if (pluginComponent->initialize (hostUnknown) != kResultOk)
            throw std::runtime_error ("The component failed to initialise");

        // The flag is set only after initialize succeeds, so terminate is never called on a
        // component that did not initialise.
        componentInitialised = true;

        audioProcessor = U::cast<IAudioProcessor> (pluginComponent);

        if (audioProcessor == nullptr)
            throw std::runtime_error ("The component has no IAudioProcessor");

        TUID controllerId {};

        // A component that names no controller class leaves editController null, and construction
        // fails below.
        if (pluginComponent->getControllerClassId (controllerId) == kResultOk)
        {
            void* object = nullptr;

            if (pluginFactory->createInstance (controllerId, IEditController::iid, &object) == kResultOk && object != nullptr)
                editController = owned (static_cast<IEditController*> (object));
        }

        if (editController == nullptr)
            throw std::runtime_error ("The factory created no edit controller");

        if (editController->initialize (hostUnknown) != kResultOk)
            throw std::runtime_error ("The controller failed to initialise");

        controllerInitialised = true;

        if (connection == Connection::connected)
            connectPoints();

        // The handler is set after the controller is initialised, and tearDown clears it before
        // terminate.
        editController->setComponentHandler (static_cast<IComponentHandler*> (hostContext.get()));

        // Hosts switch on the audio buses that the plug-in marks active by default.
        for (const auto direction : { kInput, kOutput })
        {
            for (int32 i = 0; i < pluginComponent->getBusCount (kAudio, direction); ++i)
            {
                BusInfo bus {};

                // Buses without kDefaultActive stay inactive until the test calls activateBus.
                if (pluginComponent->getBusInfo (kAudio, direction, i, bus) == kResultOk
                    && (bus.flags & BusInfo::kDefaultActive) != 0)
                    pluginComponent->activateBus (kAudio, direction, i, true);
            }
        }

        // connected is true only if both sides offered IConnectionPoint, so the state is copied
        // only when the link exists.
        if (connected)
            setComponentStateOnController();
    }
    catch (...)
    {
        tearDown();
        throw;
    }

    // These defaults are rewritten by each process call, and processData ignores them.
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
}

PluginInstance::~PluginInstance()
{
    tearDown();
}

void PluginInstance::connectPoints()
{
    // If either side lacks IConnectionPoint, connected stays false; disconnect still clears
    // whichever pointer was set.
    componentConnection = U::cast<IConnectionPoint> (pluginComponent);
    controllerConnection = U::cast<IConnectionPoint> (editController);

    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->connect (controllerConnection);
        controllerConnection->connect (componentConnection);
        connected = true;
    }
}

// As hosts do: the controller starts from the component's state.
void PluginInstance::setComponentStateOnController()
{
    auto stream = owned (new MemoryStream);

    if (pluginComponent->getState (stream) == kResultOk)
    {
        // getState leaves the stream at its end, and the controller would read nothing unless it
        // is rewound. The controller's result is ignored.
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        editController->setComponentState (stream);
    }
}

void PluginInstance::connect()
{
    // Does nothing if already connected or if either side has been released.
    if (connected || pluginComponent == nullptr || editController == nullptr)
        return;

    connectPoints();

    if (connected)
        setComponentStateOnController();
}

void PluginInstance::disconnect()
{
    if (connected)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
        connected = false;
    }

    // The pointers are cleared even when no link was made, which covers the case where only one
    // side offered IConnectionPoint.
    componentConnection = nullptr;
    controllerConnection = nullptr;
}

void PluginInstance::releaseController (bool terminateFirst)
{
    // The handler is cleared first, so the controller cannot report edits while it is being
    // released.
    if (editController != nullptr)
        editController->setComponentHandler (nullptr);

    disconnect();

    // With terminateFirst false, the controller is released without terminate; the component is
    // not touched.
    if (controllerInitialised && terminateFirst)
        editController->terminate();

    controllerInitialised = false;
    editController = nullptr;
}

void PluginInstance::releaseComponent()
{
    // The component stops processing and is deactivated before terminate.
    if (pluginComponent != nullptr)
        deactivate();

    disconnect();

    if (componentInitialised)
        pluginComponent->terminate();

    componentInitialised = false;
    audioProcessor = nullptr;
    pluginComponent = nullptr;
}

// The order is: stop processing, clear the handler, unlink, terminate the controller and then the
// component, and drop the references with the factory last. The flags and null checks make a
// second call do nothing.
void PluginInstance::tearDown()
{
    if (pluginComponent != nullptr)
        deactivate();

    if (editController != nullptr)
        editController->setComponentHandler (nullptr);

    disconnect();

    if (controllerInitialised)
        editController->terminate();

    if (componentInitialised)
        pluginComponent->terminate();

    controllerInitialised = componentInitialised = false;

    audioProcessor = nullptr;
    editController = nullptr;
    pluginComponent = nullptr;
    pluginFactory = nullptr;
}

tresult PluginInstance::setBusArrangements (SpeakerArrangement input, SpeakerArrangement output)
{
    // Exactly one input and one output arrangement are passed, through the addresses of the
    // by-value parameters.
    return audioProcessor->setBusArrangements (&input, 1, &output, 1);
}

tresult PluginInstance::activateBus (BusDirection direction, int32 index, bool state)
{
    return pluginComponent->activateBus (kAudio, direction, index, state ? 1 : 0);
}

tresult PluginInstance::setupProcessing (double sampleRate, int32 maxBlockSize, int32 symbolicSampleSize, int32 processMode)
{
    // The aggregate follows ProcessSetup's field order: mode, sample size, block size, then sample
    // rate.
    ProcessSetup setup { processMode, symbolicSampleSize, maxBlockSize, sampleRate };
    const auto result = audioProcessor->setupProcessing (setup);

    if (result == kResultOk)
    {
        // Stored only on success; process sends these values in each call.
        sampleSize = symbolicSampleSize;
        mode = processMode;
    }

    return result;
}

tresult PluginInstance::activate()
{
    // Each stage has its own flag, so if setProcessing fails, a later call does not call setActive
    // again.
    if (! active)
    {
        const auto result = pluginComponent->setActive (true);

        if (result != kResultOk)
            return result;

        active = true;
    }

    if (! processing)
    {
        // kNotImplemented is an allowed answer to setProcessing.
        const auto result = audioProcessor->setProcessing (true);

        // active stays true when this fails, and deactivate undoes it.
        if (result != kResultOk && result != kNotImplemented)
            return result;

        processing = true;
    }

    return kResultOk;
}

tresult PluginInstance::deactivate()
{
    tresult result = kResultOk;

    if (processing)
    {
        // The setProcessing result is ignored; only the setActive result is returned.
        audioProcessor->setProcessing (false);
        processing = false;
    }

    if (active)
    {
        result = pluginComponent->setActive (false);
        active = false;
    }

    return result;
}

tresult PluginInstance::process (float* const* in, int numIn, float* const* out, int numOut, int numSamples, IParameterChanges* changes)
{
    inputBus = {};
    inputBus.numChannels = numIn;
    // Only 32-bit buffers are set, in one input bus and one output bus; a channel count of 0
    // leaves the buffer pointer null.
    inputBus.channelBuffers32 = numIn > 0 ? const_cast<float**> (in) : nullptr;

    outputBus = {};
    outputBus.numChannels = numOut;
    outputBus.channelBuffers32 = numOut > 0 ? const_cast<float**> (out) : nullptr;

    // Output parameter changes are cleared on each call, so they reflect only the latest block.
    outputChanges.clear();

    data.processMode = mode;
    data.symbolicSampleSize = sampleSize;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = changes;
    data.outputParameterChanges = &outputChanges;
    data.inputEvents = nullptr;
    data.outputEvents = nullptr;
    data.processContext = processContext;

    return audioProcessor->process (data);
}

tresult PluginInstance::processData (ProcessData& processData)
{
    // Passes the caller's ProcessData unchanged, without the member buses or the stored mode and
    // sample size.
    return audioProcessor->process (processData);
}

tresult PluginInstance::getState (std::vector<uint8_t>& bytes)
{
    auto stream = owned (new MemoryStream);
    const auto result = pluginComponent->getState (stream);
    // bytes is filled even when getState fails, with whatever was written before the failure.
    bytes = streamBytes (*stream);
    return result;
}

tresult PluginInstance::setState (BlockStream& stream)
{
    const auto result = pluginComponent->setState (&stream);

    if (result == kResultOk)
    {
        // The same stream is rewound so that the controller reads the state the component just
        // accepted; the controller's result is ignored.
        stream.rewind();
        editController->setComponentState (&stream);
    }

    return result;
}

tresult PluginInstance::setState (const void* bytes, size_t size)
{
    auto stream = owned (new MemoryStream);
    // size is cast to int32, and the stream is rewound before each reader.
    stream->write (const_cast<void*> (bytes), (int32) size, nullptr);
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    const auto result = pluginComponent->setState (stream);

    if (result == kResultOk)
    {
        stream->seek (0, IBStream::kIBSeekSet, nullptr);
        editController->setComponentState (stream);
    }

    return result;
}

tresult PluginInstance::getControllerState (std::vector<uint8_t>& bytes)
{
    auto stream = owned (new MemoryStream);
    const auto result = editController->getState (stream);
    // As with getState, the bytes are returned whatever the result.
    bytes = streamBytes (*stream);
    return result;
}

tresult PluginInstance::setControllerState (const void* bytes, size_t size)
{
    auto stream = owned (new MemoryStream);
    stream->write (const_cast<void*> (bytes), (int32) size, nullptr);
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    // Only the controller receives this state; the component is not told.
    return editController->setState (stream);
}

int32 PluginInstance::getParameterCount()
{
    return editController->getParameterCount();
}

tresult PluginInstance::getParameterInfo (int32 index, ParameterInfo& info)
{
    // Clearing info first means any field a failing plug-in leaves untouched reads as zero.
    info = {};
    return editController->getParameterInfo (index, info);
}

ParameterInfo PluginInstance::getParameterInfoAt (int32 index)
{
    ParameterInfo info {};

    // Throws on any non-ok result, not only when the index is out of range.
    if (getParameterInfo (index, info) != kResultOk)
        throw std::out_of_range ("no parameter at index " + std::to_string (index));

    return info;
}

double PluginInstance::getParamNormalized (ParamID id)
{
    return editController->getParamNormalized (id);
}

tresult PluginInstance::setParamNormalized (ParamID id, double value)
{
    return editController->setParamNormalized (id, value);
}

std::string PluginInstance::getParamStringByValue (ParamID id, double normalisedValue)
{
    String128 text {};

    // Failure gives an empty string, which cannot be told apart from an empty display text.
    if (editController->getParamStringByValue (id, normalisedValue, text) != kResultOk)
        return {};

    return toUtf8 (text);
}

tresult PluginInstance::getParamValueByString (ParamID id, const std::string& text, double& normalisedValue)
{
    String128 wide {};
    // The conversion's result is ignored; the controller receives whatever text ended up in wide.
    Steinberg::Vst::StringConvert::convert (text, wide);
    return editController->getParamValueByString (id, wide, normalisedValue);
}

double PluginInstance::normalizedParamToPlain (ParamID id, double normalisedValue)
{
    return editController->normalizedParamToPlain (id, normalisedValue);
}

IPtr<IPlugView> PluginInstance::createView()
{
    // A controller with no editor gives null, and owned() turns that into an empty pointer.
    return owned (editController->createView (ViewType::kEditor));
}

} // namespace kestrane::vst3host
