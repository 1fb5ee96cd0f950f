// Calls a careless or hostile host makes outside the VST3 interfaces' contracts.
// Each case is one test, and CTest runs every test in a process of its own, so a
// case that crashes the module fails alone. A case names the answer the call
// must get and then shows the instance still serves ordinary calls: the
// controller takes a parameter and the next block is shaped exactly.
#include "HostWindow.h"
#include "ModuleTestSupport.h"

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstchannelcontextinfo.h>
#include <pluginterfaces/vst/ivstremapparamid.h>
#include <pluginterfaces/vst/ivstunits.h>
#include <public.sdk/source/common/memorystream.h>
#include <public.sdk/source/vst/hosting/hostclasses.h>

#include <chrono>
#include <climits>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

namespace Steinberg
{
// Defines storage for the content scale extension's interface id in this program, which viewAs and
// the scale cases need when they cast a view to it.
DEF_CLASS_IID (IPlugViewContentScaleSupport)

// Found by argument lookup, for the checks and their messages.
static bool operator== (const ViewRect& a, const ViewRect& b)
{
    // All four edges must match, so a rectangle of the right size at another origin still counts
    // as different.
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<< (std::ostream& os, const ViewRect& r)
{
    // Prints as left, top, right, bottom, so a failing check shows for example {0, 0, 600, 400}.
    return os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
} // namespace Steinberg

using namespace kestrane::moduletest;
using namespace Steinberg;
using namespace Steinberg::Vst;
namespace vst3host = kestrane::vst3host;

namespace
{
// The largest block Probe::activate sets up by default, and the fewest samples processWith ever
// allocates per channel.
constexpr int blockSize = 64;

// Used as sample rates and normalised parameter values that no host should send.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// Builds strings longer than the SDK's fixed-size strings, such as 300 characters against 128.
std::u16string repeated (char16_t c, size_t n)
{
    return std::u16string (n, c);
}

const TChar* text16 (const std::u16string& s)
{
    // The pointer points into s, so the string must live until the SDK call that takes it returns.
    return reinterpret_cast<const TChar*> (s.c_str());
}

//==============================================================================
/** The host's side of a view: records the sizes the plug-in asks for and, as
    hosts do, resizes the view to them; offers the host's run loop, as Linux
    hosts do through the frame. */
class HostFrame final : public U::Implements<U::Directly<IPlugFrame>>
{
public:
    // Keeps only a reference, so the host context must outlive the frame; Probe declares plugin
    // before frame for that reason.
    explicit HostFrame (vst3host::HostContext& hostToUse)
        : host (hostToUse)
    {
    }

    tresult PLUGIN_API queryInterface (const TUID queried, void** obj) override
    {
        // The null checks come first so iidEqual never reads through a null id. The run loop a
        // plug-in asks the frame for is answered by the host context, not by the frame.
        if (queried != nullptr && obj != nullptr && FUnknownPrivate::iidEqual (queried, Linux::IRunLoop::iid))
            return host.queryInterface (queried, obj);

        // Every other id, FUnknown and IPlugFrame included, goes to the default implementation,
        // which counts references on the frame itself.
        return U::Implements<U::Directly<IPlugFrame>>::queryInterface (queried, obj);
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        // A null view or size is refused before anything is recorded.
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        // Recorded before onSize, so a size the view then refuses still shows up in requests.
        requests.push_back (*newSize);
        // The view's own answer to onSize becomes the answer the plug-in gets from resizeView.
        return view->onSize (newSize);
    }

    // Every size asked for since openView cleared the list, oldest first. Cases check that it
    // stays empty, or compare its last entry.
    std::vector<ViewRect> requests;

private:
    // Not owned, so the frame must not outlive the Probe's instance.
    vst3host::HostContext& host;
};

/** A message as a careless host may pass it on: no attribute list. */
class MessageWithoutAttributes final : public U::Implements<U::Directly<IMessage>>
{
public:
    // idToUse must not be null, because a std::string cannot be built from a null pointer.
    explicit MessageWithoutAttributes (const char* idToUse)
        : id (idToUse)
    {
    }

    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null id is stored as an empty string, which keeps the std::string assignment defined.
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    // The whole point of the class: a message whose attribute list is absent.
    IAttributeList* PLUGIN_API getAttributes() override { return nullptr; }

private:
    // getMessageID hands out this buffer, which stays valid until the next setMessageID.
    std::string id;
};

IPtr<IMessage> makeMessage (const char* id)
{
    // owned adopts the object's first reference, so the returned IPtr holds the only one and the
    // message is freed with it.
    auto message = owned (new HostMessage);
    // The message comes from the SDK's hosting classes, so unlike MessageWithoutAttributes it has
    // an attribute list the cases can fill.
    message->setMessageID (id);
    return message;
}

/** A host that connects component and controller through objects of its own
    (as the SDK's hosting classes do) and forwards every message. */
class ConnectionProxy final : public U::Implements<U::Directly<IConnectionPoint>>
{
public:
    // Takes a reference to the destination, which lives at least as long as the proxy.
    explicit ConnectionProxy (IConnectionPoint* destinationToUse)
        : destination (destinationToUse)
    {
    }

    // connect and disconnect accept any peer and keep no state, so the proxy does nothing but
    // relay messages.
    tresult PLUGIN_API connect (IConnectionPoint*) override { return kResultTrue; }
    tresult PLUGIN_API disconnect (IConnectionPoint*) override { return kResultTrue; }
    // Forwards the message unchanged, so the plug-in receives it through a host object rather than
    // directly from its peer.
    tresult PLUGIN_API notify (IMessage* message) override { return destination->notify (message); }

private:
    // Holding this reference keeps the destination alive while the proxy exists.
    IPtr<IConnectionPoint> destination;
};

//==============================================================================
/** One instance, as a Linux host holds it: the host's run loop is the
    message thread, and everything, the editor's timers included, runs on the
    test's thread. An editor view on request. */
class Probe
{
public:
    // Each Probe loads a new instance from the module that is loaded once for the whole program,
    // in the connection state the case names.
    explicit Probe (vst3host::Connection connection)
        : plugin (builtModule(), vst3host::RunLoopMode::provided, connection)
    {
    }

    /** Lets time pass on the host's thread, serving the plug-in's handlers and
        timers meanwhile. */
    void runFor (int ms)
    {
        // A steady clock, so a change to the wall clock cannot shorten or stretch the wait.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (ms);

        // When a pump returns 0 the loop sleeps a millisecond instead of spinning. While there is
        // work it keeps pumping until the deadline.
        while (std::chrono::steady_clock::now() < end)
            if (plugin.host().pumpRunLoop (1) == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    // Closes the view in the destructor body, so the view and its windows are gone before the
    // members, and with them the instance, are destroyed.
    ~Probe() { closeView(); }

    template <typename Interface>
    IPtr<Interface> controllerAs() const
    {
        // Yields a null pointer when the controller does not offer the interface. Cases that call
        // through the result assume it is offered.
        return U::cast<Interface> (plugin.controller());
    }

    template <typename Interface>
    IPtr<Interface> componentAs() const
    {
        // Like controllerAs, but for the audio component.
        return U::cast<Interface> (plugin.component());
    }

    template <typename Interface>
    IPtr<Interface> viewAs() const
    {
        // A null view, or one without the interface, gives a null pointer.
        return U::cast<Interface> (view);
    }

    // Used for the component's own connection point, to which cases send messages directly.
    IPtr<IConnectionPoint> componentConnection() const { return componentAs<IConnectionPoint>(); }
    IPtr<IConnectionPoint> controllerConnection() const { return controllerAs<IConnectionPoint>(); }

    // A failed ASSERT here leaves only this helper. The test sees the failure through
    // HasFatalFailure before it runs any check afterwards.
    void activate (int maxBlock = blockSize)
    {
        ASSERT_EQ (plugin.setupProcessing (44100.0, maxBlock), kResultTrue);
        ASSERT_EQ (plugin.activate(), kResultTrue);
    }

    /** One stereo block, in place, with any ProcessData changes made by adjust. */
    tresult processWith (const std::function<void (ProcessData&, AudioBusBuffers& in, AudioBusBuffers& out)>& adjust,
                         int numSamples = blockSize,
                         IParameterChanges* changes = nullptr)
    {
        // Buffers are refilled with 0.25 on each call, because in-place processing overwrote them.
        // Their size is never below blockSize: numSamples -1 or INT_MIN gives 64 samples, while
        // 257 gives 257.
        for (auto* channel : { &left, &right })
            channel->assign ((size_t) std::max (numSamples, blockSize), 0.25f);

        // Input and output share the same channel pointers, so the block is processed in place, as
        // hosts may do.
        float* channels[] { left.data(), right.data() };
        AudioBusBuffers in {}, out {};
        in.numChannels = out.numChannels = 2;
        in.channelBuffers32 = out.channelBuffers32 = channels;

        // Zeroed first, so every field not set below, such as the event lists and the process
        // context, is null or zero.
        ProcessData data {};
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = numSamples;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changes;
        // adjust runs after everything else is set, so it can spoil any field, the bus buffers
        // included, just before the call.
        adjust (data, in, out);
        // Goes through the instance's processData, so the ProcessData reaches the plug-in exactly
        // as built.
        return plugin.processData (data);
    }

    /** Creates the view (unless there is one) and attaches it to a window of
        the host's. */
    void openView()
    {
        // Reuses a view a case has already created, as ViewRemovedBeforeAttached does, instead of
        // asking for a second one.
        if (view == nullptr)
            view = plugin.createView();

        // On a null view, the return ends only this helper, and the test's HasFatalFailure check
        // stops any further use.
        ASSERT_NE (view, nullptr);
        // Each call makes a fresh host window. emplace destroys the previous window first.
        parent.emplace();
        // The frame is set before attaching, so resize requests made during attached reach a
        // frame.
        ASSERT_EQ (view->setFrame (frame), kResultTrue);
        ASSERT_EQ (view->attached (parent->getParentHandle(), kPlatformTypeX11EmbedWindowID), kResultTrue);
        // Forgets the requests made while attaching, so later checks see only those made by the
        // call under test.
        frame->requests.clear();
    }

    void closeView()
    {
        if (view == nullptr)
            return;

        // A case that already removed the view clears attached, so removed is never sent twice.
        if (attached)
            view->removed();

        // The frame is detached before the view is released, so the view cannot call back into the
        // frame afterwards.
        view->setFrame (nullptr);
        view = nullptr;
        // The windows go only after the view has let go of them.
        parent.reset();
        otherParent.reset();
    }

    ViewRect viewSize() const
    {
        // Zeroed, so a getSize that fails without writing reads as an empty rectangle and shows up
        // in the failed check.
        ViewRect size {};
        EXPECT_EQ (view->getSize (&size), kResultTrue);
        return size;
    }

    // Declared before frame, because frame's initializer takes plugin.host(). Members are
    // destroyed in reverse order, so the frame is released before the instance.
    vst3host::PluginInstance plugin;
    IPtr<IPlugView> view;
    // owned adopts the first reference, so the Probe is the frame's only holder apart from views
    // that were given it.
    IPtr<HostFrame> frame = owned (new HostFrame (plugin.host()));
    std::optional<HostWindow> parent, otherParent;
    // Starts true because openView leaves the view attached.
    bool attached = true; // cleared by a case that removes the view itself
    std::vector<float> left, right;
};

// The editor's fixed size at scale 1. A scale factor multiplies both sides: 2 gives 1200 by 400
// doubled, that is 1200 by 800.
const ViewRect editorRect { 0, 0, 600, 400 };

//==============================================================================
// What must still work after a case.

/** A block of the test signal comes out exactly as the shaping computes it. */
void expectExactBlock (vst3host::PluginInstance& plugin, float gain, float drive, float chaos)
{
    // Sets up and activates only when the case left the instance inactive, so an active instance
    // keeps the setup it already had.
    if (! plugin.isActive())
    {
        ASSERT_EQ (plugin.setupProcessing (44100.0, blockSize), kResultTrue);
        ASSERT_EQ (plugin.activate(), kResultTrue);
    }

    // Seeds 11 and 12 give the two channels different signals. The outputs are prefilled with
    // untouched, so any sample the plug-in skips fails the comparison.
    constexpr int numSamples = 32;
    Channels in { testSignal (numSamples, 11), testSignal (numSamples, 12) };
    Channels out (2, std::vector<float> (numSamples, untouched));
    float* inPointers[] { in[0].data(), in[1].data() };
    float* outPointers[] { out[0].data(), out[1].data() };

    // Unlike processWith, separate input and output buffers are used here.
    ASSERT_EQ (plugin.process (inPointers, 2, outPointers, 2, numSamples), kResultTrue);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        // The reference shapes with flush-to-zero and denormals-are-zero on, as the plug-in does,
        // so subnormal values compare as zero.
        const auto expected = shapeBlockFlushingDenormals (in[channel], gain, drive, chaos);

        for (size_t i = 0; i < (size_t) numSamples; ++i)
            ASSERT_EQ (bitsOf (out[channel][i]), bitsOf (expected[i])) << "channel " << channel << " sample " << i;
    }
}

/** The parameters are where an untouched instance has them, on both sides;
    the controller then moves GAIN and the processor follows. */
void expectUsable (Probe& p)
{
    auto& plugin = p.plugin;
    // In apart cases this is where the two halves are first connected. In connected ones it must
    // leave them connected.
    plugin.connect();
    ASSERT_TRUE (plugin.isConnected());

    // The defaults in plain units: gain 0.5 of 0 to 2 is 1.0, drive 0.1 of 0 to 10 is 1.0, chaos
    // is 0, and bypass is off.
    EXPECT_EQ (plugin.getParamNormalized (gainId), 0.5);
    // Compared with the float 0.1 widened to double, which differs from the double 0.1, so the
    // default must be exactly that float.
    EXPECT_EQ (plugin.getParamNormalized (driveId), (double) 0.1f);
    EXPECT_EQ (plugin.getParamNormalized (chaosId), 0.0);
    EXPECT_EQ (plugin.getParamNormalized (bypassId), 0.0);
    // The plain defaults traced above, 1.0, 1.0 and 0, must give the exact shaped block.
    expectExactBlock (plugin, 1.0f, 1.0f, 0.0f);

    // 0.75 of the range 0 to 2 snaps to 1.5, which is the gain the next block must be shaped with.
    ASSERT_EQ (plugin.setParamNormalized (gainId, 0.75), kResultTrue);
    EXPECT_EQ (plugin.getParamNormalized (gainId), 0.75);
    expectExactBlock (plugin, 1.5f, 1.0f, 0.0f);
}

/** The component alone, its controller gone: blocks at the default settings. */
void expectComponentUsable (Probe& p)
{
    // With the controller gone no parameter can be moved, so only the default block is checked.
    expectExactBlock (p.plugin, 1.0f, 1.0f, 0.0f);
}

/** Nothing of the instance is left; a new one in the same process works. */
void expectNewInstanceUsable (Probe& p)
{
    // The old editor is closed before a second instance is loaded from the same module.
    p.closeView();
    Probe fresh { vst3host::Connection::connected };
    // Only the fresh instance is checked. The Probe the case used may no longer have a component
    // or controller.
    expectUsable (fresh);
}

/** The view keeps its size, scales within the range a display can have, and
    the instance behind it still works. */
void expectViewUsable (Probe& p)
{
    ASSERT_NE (p.view, nullptr);
    // The case under test must have left the fixed size in place, and the view must still refuse
    // to be resized.
    EXPECT_EQ (p.viewSize(), editorRect);
    EXPECT_EQ (p.view->canResize(), kResultFalse);

    // The view must offer content scaling. Without it the loop below could not run.
    auto scaling = p.viewAs<IPlugViewContentScaleSupport>();
    ASSERT_NE (scaling, nullptr);

    // The two ends of the accepted range, 0.25 and 8, are included. The list ends at 1, so the
    // view finishes at editorRect again.
    for (const auto& [factor, width, height] : { std::tuple { 2.0f, 1200, 800 },
                                                 std::tuple { 0.25f, 150, 100 },
                                                 std::tuple { 8.0f, 4800, 3200 },
                                                 std::tuple { 1.0f, 600, 400 } })
    {
        // Cleared for each factor, so back() is the request this factor caused.
        p.frame->requests.clear();
        ASSERT_EQ (scaling->setContentScaleFactor (factor), kResultTrue) << factor;
        // The editor has to ask the host for its new size through resizeView; resizing on its own
        // is not enough.
        ASSERT_FALSE (p.frame->requests.empty()) << factor;
        EXPECT_EQ (p.frame->requests.back(), (ViewRect { 0, 0, width, height })) << factor;
        EXPECT_EQ (p.viewSize(), (ViewRect { 0, 0, width, height })) << factor;
        // Keeps the run loop going so the editor paints at each scale before the next change.
        p.runFor (50); // painted at that scale
    }

    // The view is removed here, and attached is cleared, so closeView does not remove it a second
    // time.
    EXPECT_EQ (p.view->removed(), kResultOk);
    p.attached = false;
    p.closeView();
    // After the view is gone, the instance behind it must still work as an untouched one does.
    expectUsable (p);
}

//==============================================================================
using Call = std::function<tresult (Probe&)>;
using Check = std::function<void (Probe&)>;

// One out-of-contract call, with the answer it must get and the check that runs afterwards.
struct Case
{
    // Also the test's name, so it must be unique and made only of letters and digits.
    const char* name;
    // Whether the Probe starts with component and controller connected or apart.
    vst3host::Connection connection;
    // The exact tresult the call must return.
    tresult expected;
    // Makes the call and returns its result. Checks inside it may also cover side effects.
    Call call;
    // Runs only if the call caused no fatal failure, and shows that the instance still serves
    // ordinary calls.
    Check thenStill;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo (const Case& c, std::ostream* os)
{
    *os << c.name;
}

constexpr auto connected = vst3host::Connection::connected;
constexpr auto apart = vst3host::Connection::apart;

/** Class 0 of the factory, the audio component. */
PClassInfo componentClass (Probe& p)
{
    // Zeroed, so if getClassInfo fails the cid passed on is all zeros rather than stack contents.
    PClassInfo info {};
    // EXPECT rather than ASSERT, because a function that returns a value cannot hold an ASSERT.
    EXPECT_EQ (p.plugin.factory()->getClassInfo (0, &info), kResultOk);
    return info;
}

/** The component's state handed to the controller, as hosts do. */
tresult componentStateToController (Probe& p)
{
    std::vector<uint8_t> state;
    // An EXPECT, so the controller still gets the stream, possibly empty, if the component fails
    // to give its state.
    EXPECT_EQ (p.plugin.getState (state), kResultTrue);
    auto stream = owned (new MemoryStream);
    stream->write (state.data(), (int32) state.size(), nullptr);
    // The write leaves the position at the end. Without the seek back, the controller would read
    // from the end and find nothing.
    stream->seek (0, IBStream::kIBSeekSet, nullptr);
    return p.plugin.controller()->setComponentState (stream);
}

/** The refused content scale factors: none a display can have. */
Case refusedScale (const char* name, float factor)
{
    // The scale factor is captured by value, because the lambda outlives this call.
    return { name, connected, kInvalidArgument, [factor] (Probe& p)
             {
                 p.openView();
                 // Each refused factor must leave the size and the resize requests as they were.
                 const auto result = p.viewAs<IPlugViewContentScaleSupport>()->setContentScaleFactor (factor);
                 // Gives the editor time to repaint or to ask for a new size, so a change that
                 // only shows later is still caught.
                 p.runFor (100); // the editor repaints, if anything changed
                 // gtest evaluates the streamed message only when the check fails, that is, only
                 // when requests is not empty, so front() always has an element.
                 EXPECT_TRUE (p.frame->requests.empty()) << "asked the host for a window of " << p.frame->requests.front();
                 EXPECT_EQ (p.viewSize(), editorRect);
                 return result;
             },
             expectViewUsable };
}

/** onSize with a rectangle the fixed 600 by 400 editor must not take. */
Case refusedSize (const char* name, tresult expected, ViewRect rect)
{
    // Expects kInvalidArgument for rectangles that are malformed, and kResultFalse for a
    // well-formed one of the wrong size.
    return { name, connected, expected, [rect] (Probe& p)
             {
                 p.openView();
                 // Copied because onSize takes a non-const pointer and may write to it, while the
                 // captured rect must stay as given.
                 auto r = rect;
                 const auto result = p.view->onSize (&r);
                 // Lets any resize the editor makes in reaction happen before the size is read.
                 p.runFor (100);
                 EXPECT_EQ (p.viewSize(), editorRect);
                 return result;
             },
             expectViewUsable };
}

using Object = std::function<FUnknown*(Probe&)>;

// Returns raw pointers still held by the instance or the Probe, so the cases must not release
// them.
const Object factory = [] (Probe& p) -> FUnknown*
{ return p.plugin.factory(); };
const Object component = [] (Probe& p) -> FUnknown*
{ return p.plugin.component(); };
const Object controller = [] (Probe& p) -> FUnknown*
{ return p.plugin.controller(); };
const Object openedView = [] (Probe& p) -> FUnknown*
{
    // Opening the view is a side effect of fetching it, so the case's check can then inspect the
    // view.
    p.openView();
    return p.view;
};

/** queryInterface with no place for the answer. */
Case queryWithoutResult (const char* name, Object object, Check thenStill = expectUsable)
{
    // A null result pointer must be refused before any interface id is even looked at.
    return { name, connected, kInvalidArgument, [object] (Probe& p)
             { return object (p)->queryInterface (FUnknown::iid, nullptr); },
             thenStill };
}

/** queryInterface with no interface id: the answer is null. */
Case queryWithNullId (const char* name, Object object, Check thenStill = expectUsable)
{
    return { name, connected, kInvalidArgument, [object] (Probe& p)
             {
                 // The sentinel is never dereferenced. It only shows whether queryInterface
                 // cleared the result, as the contract requires even on failure.
                 void* answer = reinterpret_cast<void*> (0x1);
                 const auto result = object (p)->queryInterface (nullptr, &answer);
                 EXPECT_EQ (answer, nullptr);
                 return result;
             },
             thenStill };
}

// Leaves an ordinary block unchanged, for cases where only the sample count or the setup is wrong.
const auto noAdjustment = [] (ProcessData&, AudioBusBuffers&, AudioBusBuffers&) {};

/** One block on an active instance with the ProcessData spoilt by adjust. */
Case badBlock (const char* name, int numSamples, std::function<void (ProcessData&, AudioBusBuffers&, AudioBusBuffers&)> adjust)
{
    // The adjust function is copied into the lambda, because the returned case outlives this call.
    return { name, connected, kInvalidArgument, [numSamples, adjust] (Probe& p)
             {
                 // Activated with blockSize first, so the spoilt block is the only thing out of
                 // contract.
                 p.activate();
                 // With a negative numSamples, processWith still allocates 64 samples, so a
                 // plug-in that reads them reads owned memory.
                 return p.processWith (adjust, numSamples);
             },
             expectUsable };
}

/** setupProcessing with a setup no host can run; the one before it stays. */
Case badSetup (const char* name, ProcessSetup setup)
{
    // The setup is copied, because setupProcessing takes a non-const reference.
    return { name, connected, kInvalidArgument, [setup] (Probe& p)
             {
                 // A valid setup of 256 samples goes first, so the case can show it survives the
                 // bad one.
                 EXPECT_EQ (p.plugin.setupProcessing (44100.0, 256), kResultTrue);
                 auto bad = setup;
                 // Calls the processor interface directly, so the bad setup reaches the plug-in
                 // unchanged.
                 const auto result = p.plugin.processor()->setupProcessing (bad);

                 // The earlier setup holds: blocks of up to 256 samples, no more.
                 EXPECT_EQ (p.plugin.activate(), kResultTrue);
                 EXPECT_EQ (p.processWith (noAdjustment, 256), kResultTrue);
                 // 257 samples are one more than the held setup allows, so this block must be
                 // refused.
                 EXPECT_EQ (p.processWith (noAdjustment, 257), kResultFalse);
                 return result;
             },
             expectUsable };
}

// Each entry becomes one test named Calls/OutOfContract.Answered/ followed by the case's name.
const Case cases[] {
    //==========================================================================
    // IPluginFactory
    { "CreateInstanceWithNullInterfaceId", connected, kInvalidArgument, [] (Probe& p)
      {
          // Sentinel as in queryWithNullId: createInstance must clear the result when it refuses.
          void* object = reinterpret_cast<void*> (0x1);
          const auto result = p.plugin.factory()->createInstance (componentClass (p).cid, nullptr, &object);
          EXPECT_EQ (object, nullptr);
          return result;
      },
      expectUsable },
    { "CreateInstanceWithoutResultPointer", connected, kInvalidArgument, [] (Probe& p)
      {
          // The class id and interface id are valid, so only the missing result pointer is out of
          // contract.
          return p.plugin.factory()->createInstance (componentClass (p).cid, IComponent::iid, nullptr);
      },
      expectUsable },
    queryWithoutResult ("FactoryQueryInterfaceWithoutResultPointer", factory),
    queryWithNullId ("FactoryQueryInterfaceWithNullId", factory),

    //==========================================================================
    // FUnknown of the component, the controller, the view and the processor
    // interface that the component hands out
    queryWithoutResult ("ComponentQueryInterfaceWithoutResultPointer", component),
    queryWithNullId ("ComponentQueryInterfaceWithNullId", component),
    queryWithoutResult ("ControllerQueryInterfaceWithoutResultPointer", controller),
    queryWithNullId ("ControllerQueryInterfaceWithNullId", controller),
    queryWithoutResult ("ViewQueryInterfaceWithoutResultPointer", openedView, expectViewUsable),
    queryWithNullId ("ViewQueryInterfaceWithNullId", openedView, expectViewUsable),
    { "ProcessorInterfaceQueryWithoutResultPointer", connected, kInvalidArgument, [] (Probe& p)
      {
          // The framework's own interface, which the component hands to anyone who asks.
          const TUID processorInterface = INLINE_UID (0x0101ABAB, 0xABCDEF01, 0x514E4C46, 0x4B535452);
          // Filled by queryInterface, which adds a reference that must be released below.
          FUnknown* processor = nullptr;
          EXPECT_EQ (p.plugin.component()->queryInterface (processorInterface, (void**) &processor), kResultOk);
          EXPECT_NE (processor, nullptr);
          // If the query found nothing, kResultOk is returned, so the expected kInvalidArgument
          // check also fails, next to the EXPECT_NE above.
          const auto result = processor != nullptr ? processor->queryInterface (FUnknown::iid, nullptr) : kResultOk;

          if (processor != nullptr)
              processor->release();

          return result;
      },
      expectUsable },

    //==========================================================================
    // IComponent
    { "ControllerClassIdIntoNull", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.component()->getControllerClassId (nullptr); },
      expectUsable },
    { "BusInfoForUnknownDirection", connected, kInvalidArgument, [] (Probe& p)
      {
          // Bus directions are kInput 0 and kOutput 1, so 2 names none. The count for it must be 0
          // before the info call is refused.
          BusInfo info {};
          EXPECT_EQ (p.plugin.component()->getBusCount (kAudio, 2), 0);
          return p.plugin.component()->getBusInfo (kAudio, 2, 0, info);
      },
      expectUsable },
    { "ActivateBusInUnknownDirection", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.component()->activateBus (kAudio, 2, 0, false); },
      expectUsable },

    //==========================================================================
    // IAudioProcessor: arrangements and setup
    { "BusArrangementInUnknownDirection", connected, kInvalidArgument, [] (Probe& p)
      {
          SpeakerArrangement arrangement = 0;
          // Direction 2 again, this time through the processor's arrangement query.
          return p.plugin.processor()->getBusArrangement (2, 0, arrangement);
      },
      expectUsable },
    { "BusArrangementsFromNullArrays", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.processor()->setBusArrangements (nullptr, 1, nullptr, 1); },
      expectUsable },
    { "BusArrangementsWithNullInputArray", connected, kInvalidArgument, [] (Probe& p)
      {
          SpeakerArrangement output = SpeakerArr::kMono;
          // The output array is valid, so only the null input array with its count of 1 is out of
          // contract.
          return p.plugin.processor()->setBusArrangements (nullptr, 1, &output, 1);
      },
      expectUsable },
    { "BusArrangementsWithNegativeInputCount", connected, kInvalidArgument, [] (Probe& p)
      {
          SpeakerArrangement input = SpeakerArr::kMono, output = SpeakerArr::kMono;
          // Both arrays are valid, so only the negative count is out of contract.
          return p.plugin.processor()->setBusArrangements (&input, -1, &output, 1);
      },
      expectUsable },
    { "BusArrangementsWithNegativeOutputCount", connected, kInvalidArgument, [] (Probe& p)
      {
          SpeakerArrangement input = SpeakerArr::kMono, output = SpeakerArr::kMono;
          // INT_MIN, so a count negated or used as an index overflows or points far below the
          // array.
          return p.plugin.processor()->setBusArrangements (&input, 1, &output, INT_MIN);
      },
      expectUsable },
    badSetup ("SetupWithNegativeBlockSize", { kRealtime, kSample32, -1, 44100.0 }),
    badSetup ("SetupWithZeroBlockSize", { kRealtime, kSample32, 0, 44100.0 }),
    badSetup ("SetupWithLargestIntBlockSize", { kRealtime, kSample32, INT_MAX, 44100.0 }),
    badSetup ("SetupWithZeroSampleRate", { kRealtime, kSample32, 512, 0.0 }),
    badSetup ("SetupWithNegativeSampleRate", { kRealtime, kSample32, 512, -44100.0 }),
    badSetup ("SetupWithNaNSampleRate", { kRealtime, kSample32, 512, nan }),
    badSetup ("SetupWithInfiniteSampleRate", { kRealtime, kSample32, 512, inf }),
    badSetup ("SetupWithUnknownProcessMode", { 7, kSample32, 512, 44100.0 }),

    //==========================================================================
    // IAudioProcessor::process
    badBlock ("BlockWithNegativeSampleCount", -1, noAdjustment),
    badBlock ("BlockWithSmallestIntSampleCount", INT_MIN, noAdjustment),
    badBlock ("BlockWithNullInputsAndInputCount", blockSize, [] (ProcessData& d, AudioBusBuffers&, AudioBusBuffers&)
              { d.inputs = nullptr; }),
    badBlock ("EmptyBlockWithNullInputsAndInputCount", 0, [] (ProcessData& d, AudioBusBuffers&, AudioBusBuffers&)
              { d.inputs = nullptr; }),
    badBlock ("BlockWithNullOutputsAndOutputCount", blockSize, [] (ProcessData& d, AudioBusBuffers&, AudioBusBuffers&)
              { d.outputs = nullptr; }),
    badBlock ("EmptyBlockWithNullOutputsAndOutputCount", 0, [] (ProcessData& d, AudioBusBuffers&, AudioBusBuffers&)
              { d.outputs = nullptr; }),
    badBlock ("BlockWithNegativeInputBusCount", blockSize, [] (ProcessData& d, AudioBusBuffers&, AudioBusBuffers&)
              { d.numInputs = -1; }),
    badBlock ("BlockWithNegativeOutputBusCount", blockSize, [] (ProcessData& d, AudioBusBuffers&, AudioBusBuffers&)
              { d.numOutputs = -1; }),
    badBlock ("BlockWithNegativeInputChannelCount", blockSize, [] (ProcessData&, AudioBusBuffers& in, AudioBusBuffers&)
              { in.numChannels = -1; }),
    badBlock ("BlockWithNegativeOutputChannelCount", blockSize, [] (ProcessData&, AudioBusBuffers&, AudioBusBuffers& out)
              { out.numChannels = -1; }),

    //==========================================================================
    // IEditController, IUnitInfo, IRemapParamID
    { "ParameterSetToNaN", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.setParamNormalized (gainId, nan); },
      expectUsable },
    { "BypassSetToNaN", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.setParamNormalized (bypassId, nan); },
      expectUsable },
    { "ParameterTextIntoNull", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.controller()->getParamStringByValue (gainId, 0.5, nullptr); },
      expectUsable },
    { "ParameterValueFromNullText", connected, kInvalidArgument, [] (Probe& p)
      {
          // Both the parameter id and the value reference are valid, so only the null text is out
          // of contract.
          ParamValue value = 0.0;
          return p.plugin.controller()->getParamValueByString (gainId, nullptr, value);
      },
      expectUsable },
    { "ComponentStateFromNullStream", connected, kInvalidArgument, [] (Probe& p)
      { return p.plugin.controller()->setComponentState (nullptr); },
      expectUsable },
    { "ComponentStateWhileApart", apart, kNotInitialized, [] (Probe& p)
      { return componentStateToController (p); },
      expectUsable },
    { "ComponentStateFromNullStreamWhileApart", apart, kInvalidArgument, [] (Probe& p)
      { return p.plugin.controller()->setComponentState (nullptr); },
      expectUsable },
    { "ComponentStateAfterControllerTerminated", connected, kNotInitialized, [] (Probe& p)
      {
          // The controller is terminated before the state reaches it, so it has nothing to take
          // the state into.
          EXPECT_EQ (p.plugin.controller()->terminate(), kResultOk);
          // Only the component remains usable afterwards, hence expectComponentUsable.
          return componentStateToController (p);
      },
      expectComponentUsable },
    { "CompatibleParamIdWhileApart", apart, kNotInitialized, [] (Probe& p)
      {
          // In an apart Probe the controller has not been connected to its component.
          ParamID newId = 0;
          return p.controllerAs<IRemapParamID>()->getCompatibleParamID (componentClass (p).cid, gainId, newId);
      },
      expectUsable },
    { "CompatibleParamIdAfterControllerTerminated", connected, kNotInitialized, [] (Probe& p)
      {
          // Taken before terminate, so the call still reaches the controller through an interface
          // the case holds.
          auto remap = p.controllerAs<IRemapParamID>();
          EXPECT_EQ (p.plugin.controller()->terminate(), kResultOk);
          ParamID newId = 0;
          return remap->getCompatibleParamID (componentClass (p).cid, gainId, newId);
      },
      expectComponentUsable },
    { "CompatibleParamIdForNullClass", connected, kInvalidArgument, [] (Probe& p)
      {
          ParamID newId = 0;
          // gainId and newId are valid, so only the null class id is out of contract.
          return p.controllerAs<IRemapParamID>()->getCompatibleParamID (nullptr, gainId, newId);
      },
      expectUsable },
    { "ControllerUnitInfoAtSmallestInt", connected, kResultFalse, [] (Probe& p)
      {
          UnitInfo info {};
          // INT_MIN is no unit id, and the answer is a plain kResultFalse rather than an error.
          return p.controllerAs<IUnitInfo>()->getUnitInfo (INT_MIN, info);
      },
      expectUsable },
    { "ComponentUnitInfoAtSmallestInt", connected, kResultFalse, [] (Probe& p)
      {
          UnitInfo info {};
          return p.componentAs<IUnitInfo>()->getUnitInfo (INT_MIN, info);
      },
      expectUsable },
    { "ProgramNameIntoNull", connected, kInvalidArgument, [] (Probe& p)
      {
          auto units = p.controllerAs<IUnitInfo>();
          ProgramListInfo list {};
          // Fetches a real list id first, so the only thing out of contract is the null name
          // buffer.
          EXPECT_EQ (units->getProgramListInfo (0, list), kResultTrue);
          return units->getProgramName (list.id, 0, nullptr);
      },
      expectUsable },

    //==========================================================================
    // IInfoListener
    { "TrackNameLongerThanTheSdkString", connected, kResultOk, [] (Probe& p)
      {
          // Hosts send the user's track name; the list copies at most 128
          // characters, without a terminator.
          auto list = HostAttributeList::make();
          // Lives until the call returns, because the list is handed a pointer into it.
          const auto name = repeated (u'n', 300);
          list->setString (ChannelContext::kChannelNameKey, text16 (name));
          // A colour next to the name, as hosts send both together.
          list->setInt (ChannelContext::kChannelColorKey, 0x11223344);
          return p.controllerAs<ChannelContext::IInfoListener>()->setChannelContextInfos (list);
      },
      expectUsable },
    { "TrackInfosFromNullList", connected, kInvalidArgument, [] (Probe& p)
      { return p.controllerAs<ChannelContext::IInfoListener>()->setChannelContextInfos (nullptr); },
      expectUsable },

    //==========================================================================
    // IConnectionPoint
    { "ComponentConnectedToNull", connected, kInvalidArgument, [] (Probe& p)
      { return p.componentConnection()->connect (nullptr); },
      expectUsable },
    { "ComponentDisconnectedFromNull", connected, kInvalidArgument, [] (Probe& p)
      { return p.componentConnection()->disconnect (nullptr); },
      expectUsable },
    { "ComponentNotifiedWithNull", apart, kInvalidArgument, [] (Probe& p)
      { return p.componentConnection()->notify (nullptr); },
      expectUsable },
    { "ComponentNotifiedWithoutAttributes", apart, kInvalidArgument, [] (Probe& p)
      {
          // The component is apart and the message lacks an attribute list, so the id alone must
          // not lead to reading attributes.
          auto message = owned (new MessageWithoutAttributes ("JuceVST3EditController"));
          return p.componentConnection()->notify (message);
      },
      expectUsable },
    { "ControllerNotifiedWithoutAttributes", connected, kInvalidArgument, [] (Probe& p)
      {
          // Sent to a connected controller, so the refusal must come from the missing attributes,
          // not from a missing connection.
          auto message = owned (new MessageWithoutAttributes ("TextMessage"));
          return p.controllerConnection()->notify (message);
      },
      expectUsable },
    { "ComponentTakesForgedControllerAddress", apart, kResultFalse, [] (Probe& p)
      {
          // An address that is no controller of this module: memory of the
          // host's, or a controller living in another process.
          std::vector<uint64_t> notAController (8, 0);
          // The host's memory sits behind the address, sized and zeroed so that reading it stays
          // within the vector.
          auto message = makeMessage ("JuceVST3EditController");
          // The address is stored under the same key as the message id, as an integer attribute.
          message->getAttributes()->setInt ("JuceVST3EditController", (int64) reinterpret_cast<uintptr_t> (notAController.data()));
          return p.componentConnection()->notify (message);
      },
      expectUsable },
    { "ComponentTakesIntegerFromAnotherProcess", apart, kResultFalse, [] (Probe& p)
      {
          auto message = makeMessage ("JuceVST3EditController");
          // A bare integer, not the address of anything in this process.
          message->getAttributes()->setInt ("JuceVST3EditController", 0x7f3a12345678);
          return p.componentConnection()->notify (message);
      },
      expectUsable },
    { "ControllerTextMessageOf300Characters", connected, kResultOk, [] (Probe& p)
      {
          auto message = makeMessage ("TextMessage");
          // 300 characters, longer than the SDK's 128-character strings, yet the answer must be
          // kResultOk.
          const auto text = repeated (u't', 300);
          message->getAttributes()->setString ("Text", text16 (text));
          return p.controllerConnection()->notify (message);
      },
      expectUsable },

    //==========================================================================
    // IPlugView and its extensions
    { "ViewAttachedTwice", connected, kResultFalse, [] (Probe& p)
      {
          p.openView();
          // A second window, so the second attach names a different parent from the first.
          p.otherParent.emplace();
          return p.view->attached (p.otherParent->getParentHandle(), kPlatformTypeX11EmbedWindowID);
      },
      expectViewUsable },
    { "ViewRemovedBeforeAttached", connected, kResultFalse, [] (Probe& p)
      {
          // Created without a frame or a parent, and removed while never attached.
          p.view = p.plugin.createView();
          const auto result = p.view->removed();
          // openView reuses this view and attaches it normally, so expectViewUsable sees an
          // attached editor.
          p.openView();
          return result;
      },
      expectViewUsable },
    refusedSize ("ViewSizeHuge", kInvalidArgument, { 0, 0, INT_MAX, INT_MAX }),
    refusedSize ("ViewSizeAcrossTheWholeIntRange", kInvalidArgument, { INT_MIN, INT_MIN, INT_MAX, INT_MAX }),
    refusedSize ("ViewSizeInverted", kInvalidArgument, { 600, 400, 0, 0 }),
    refusedSize ("ViewSizeOtherThanTheFixedSize", kResultFalse, { 0, 0, 700, 500 }),
    refusedScale ("ScaleFactor50", 50.0f),
    refusedScale ("ScaleFactor9", 9.0f),
    refusedScale ("ScaleFactorZero", 0.0f),
    refusedScale ("ScaleFactorBelowAQuarter", 0.2f),
    refusedScale ("ScaleFactorNegative", -1.0f),
    refusedScale ("ScaleFactorNaN", std::numeric_limits<float>::quiet_NaN()),
    refusedScale ("ScaleFactorInfinite", std::numeric_limits<float>::infinity()),
    refusedScale ("ScaleFactor1e30", 1.0e30f),
    { "SizeConstraintAtTheEdgeOfTheIntRange", connected, kInvalidArgument, [] (Probe& p)
      {
          p.openView();
          // The right and bottom edges lie at INT_MAX, so computing a width or height from them
          // overflows as soon as anything is added.
          ViewRect rect { INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX };
          return p.view->checkSizeConstraint (&rect);
      },
      expectViewUsable },

    //==========================================================================
    // Teardown in an order a host should not choose
    { "EditorOpenWhileTheProcessorGoes", connected, kResultOk, [] (Probe& p)
      {
          // Controller terminated and component released with the editor on
          // screen; its meters keep reading the levels.
          p.openView();
          // Gives the editor time to start its timers and meters before the instance goes away
          // under it.
          p.runFor (100);
          p.plugin.releaseController();
          p.plugin.releaseComponent();
          // The editor's timers keep running with no processor behind them.
          p.runFor (200);
          // The view is removed here, so closeView must not remove it again.
          p.attached = false;
          return p.view->removed();
      },
      expectNewInstanceUsable },
    { "ParameterAutomatedAfterControllerReleasedUnterminated", connected, kResultTrue, [] (Probe& p)
      {
          p.activate();
          // Released without terminating, so the controller never learns that it is gone.
          p.plugin.releaseController (false);
          vst3host::ParameterChanges gain, back;
          // Gain and bypass are automated to their maximum in the first block and back to their
          // defaults in the second.
          gain.addChange (gainId, 1.0);
          gain.addChange (bypassId, 1.0);
          back.addChange (gainId, 0.5);
          back.addChange (bypassId, 0.0);
          EXPECT_EQ (p.processWith (noAdjustment, blockSize, &gain), kResultTrue);
          // The second block restores gain 1.0 and bypass off, so the default block
          // expectComponentUsable computes must match exactly.
          return p.processWith (noAdjustment, blockSize, &back);
      },
      expectComponentUsable },
    { "TrackNameFromAnotherThreadJustBeforeRelease", connected, kResultOk, [] (Probe& p)
      {
          // Made on another thread than the host's run loop, the call is
          // delivered later; the host releases the instance before that.
          auto list = HostAttributeList::make();
          const auto name = repeated (u'x', 16);
          list->setString (ChannelContext::kChannelNameKey, text16 (name));
          auto listener = p.controllerAs<ChannelContext::IInfoListener>();
          // Set only by the thread. join makes the write visible before result is read.
          tresult result = kInternalError;
          std::thread ([&]
                       { result = listener->setChannelContextInfos (list); })
              .join();
          // Drops the case's reference first, so the instance holds the last ones when it is
          // released.
          listener = nullptr;
          p.plugin.releaseController();
          p.plugin.releaseComponent();
          // Runs the loop after release, which is when the delayed delivery the call queued would
          // come due.
          p.runFor (200);
          return result;
      },
      expectNewInstanceUsable },
};
} // namespace

class OutOfContract : public ::testing::TestWithParam<Case>
{
};

TEST_P (OutOfContract, Answered)
{
    const auto& c = GetParam();
    // A fresh instance for every case, in the connection state the case names.
    Probe p { c.connection };
    EXPECT_EQ (c.call (p), c.expected);

    // An ASSERT inside a helper returns only from that helper. HasFatalFailure keeps thenStill
    // from running on a Probe left half set up.
    if (! HasFatalFailure())
        c.thenStill (p);
}

// Tests are named from Case::name, so the names must be unique and valid gtest names.
INSTANTIATE_TEST_SUITE_P (Calls,
                          OutOfContract,
                          ::testing::ValuesIn (cases),
                          [] (const auto& paramInfo)
                          { return std::string (paramInfo.param.name); });

//==============================================================================
// The pointer handshake still links a controller that lives in this process
// when the host connects the two through connection objects of its own.
TEST (ConnectionHandshake, ControllerLinkedThroughTheHostsConnectionObjects)
{
    // Apart, so the only link between the halves is the one the proxies make below.
    Probe p { apart };
    auto componentPoint = p.componentConnection();
    auto controllerPoint = p.controllerConnection();
    // Each proxy points at the other half's connection point, so each side is connected to a host
    // object and not to its peer.
    auto toController = owned (new ConnectionProxy (controllerPoint));
    auto toComponent = owned (new ConnectionProxy (componentPoint));

    // An unlinked controller has no parameters yet.
    EXPECT_EQ (p.plugin.controller()->getParameterCount(), 0);
    ASSERT_EQ (componentPoint->connect (toController), kResultTrue);
    ASSERT_EQ (controllerPoint->connect (toComponent), kResultTrue);

    // The controller now reaches the processor: its parameters are there and
    // a change made on it reaches the audio.
    EXPECT_EQ (p.plugin.controller()->getParameterCount(), 4);
    ASSERT_EQ (p.plugin.setParamNormalized (gainId, 0.75), kResultTrue);
    // Gain 0.75 of the range 0 to 2 is 1.5, so the processor must follow the linked controller.
    expectExactBlock (p.plugin, 1.5f, 1.0f, 0.0f);

    // Both sides are disconnected while the Probe still holds the instance. The results are not
    // checked.
    componentPoint->disconnect (toController);
    controllerPoint->disconnect (toComponent);
}
