/*
 * Loads the built module and checks what its factory reports and creates. That covers the exported
 * entry points, a separate factory per call, and the byte layout of the class identifiers. It also
 * covers the vendor and class records in basic, extended and UTF-16 form, and refusal of
 * out-of-range indices and unknown identifiers. Expected identifiers are built by linuxLayout,
 * cross-checked against the SDK's INLINE_UID through sdkLayout, and compared as 16-byte arrays via
 * bytesOf. expectedClasses drives the record tests for index 0, the component, and index 1, the
 * controller.
 */
#include "ModuleTestSupport.h"

#include <pluginterfaces/base/funknownimpl.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <array>
#include <cstring>
#include <dlfcn.h>

using namespace kestrane::moduletest;
using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
using Bytes = std::array<uint8_t, 16>;

// Packs four characters with the first in the top byte. Each char goes through uint8_t first so a
// high-bit character cannot sign-extend across the word; "ABCD" gives 0x41424344.
constexpr uint32_t fourCharCode (const char (&code)[5])
{
    return (uint32_t (uint8_t (code[0])) << 24) | (uint32_t (uint8_t (code[1])) << 16)
           | (uint32_t (uint8_t (code[2])) << 8) | uint32_t (uint8_t (code[3]));
}

// The last two words of every class identifier: manufacturer code, plug-in code.
constexpr uint32_t manufacturerWord = fourCharCode ("QNLF");
constexpr uint32_t pluginWord = fourCharCode ("KSTR");

// Outside Windows the SDK is not COM compatible: it stores each of the four
// 32-bit words most significant byte first (on Windows the first word and the
// two halves of the second are little-endian, the GUID layout).
Bytes linuxLayout (uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    // Byte b of word w lands at index w*4+b, taken with shifts of 24, 16, 8 and 0, so 0xABCDEF01
    // becomes AB CD EF 01.
    Bytes bytes {};
    const uint32_t words[] { w1, w2, w3, w4 };

    for (size_t w = 0; w < 4; ++w)
        for (size_t b = 0; b < 4; ++b)
            bytes[w * 4 + b] = uint8_t (words[w] >> (24 - 8 * b));

    return bytes;
}

// Builds the same four words through the SDK's own INLINE_UID, so the comparison follows whatever
// byte order the SDK uses on this platform.
Bytes sdkLayout (uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4)
{
    const TUID uid = INLINE_UID (w1, w2, w3, w4);
    Bytes bytes {};
    std::memcpy (bytes.data(), uid, bytes.size());
    return bytes;
}

// Copies exactly 16 bytes, the size of a TUID.
Bytes bytesOf (const TUID uid)
{
    Bytes bytes {};
    std::memcpy (bytes.data(), uid, bytes.size());
    return bytes;
}

// The component and controller identifiers differ only in the second word; the processor-interface
// identifier differs in the first two.
const Bytes componentId = linuxLayout (0xABCDEF01, 0x9182FAEB, manufacturerWord, pluginWord);
const Bytes controllerId = linuxLayout (0xABCDEF01, 0x1234ABCD, manufacturerWord, pluginWord);
const Bytes processorInterfaceId = linuxLayout (0x0101ABAB, 0xABCDEF01, manufacturerWord, pluginWord);

constexpr auto subCategories = "Fx|Distortion|Dynamics|EQ|Mastering|Restoration|Tools";

// ASSERT_ macros need a void return, so a null factory is only reported here and still returned.
IPtr<IPluginFactory> newFactory()
{
    auto factory = builtModule().createFactory();
    EXPECT_NE (factory, nullptr);
    return factory;
}

// index is the position in the factory's class list, category the expected category string and id
// the expected identifier.
struct ExpectedClass
{
    int32 index;
    const char* category;
    const Bytes* id;
};

// Test names and messages show the case, not the bytes of the struct.
void PrintTo (const ExpectedClass& c, std::ostream* os)
{
    *os << c.category;
}

const ExpectedClass expectedClasses[] {
    { 0, kVstAudioEffectClass, &componentId },
    { 1, kVstComponentControllerClass, &controllerId },
};
} // namespace

//==============================================================================
TEST (ModuleExports, LinuxEntryPointsAreExported)
{
    // A null from getSymbol means the name is not exported by the module.
    for (const auto* name : { "GetPluginFactory", "ModuleEntry", "ModuleExit" })
        EXPECT_NE (builtModule().getSymbol (name), nullptr) << name;

    // The Windows module's InitDll/ExitDll and the macOS bundleEntry have no
    // place in the Linux module.
    for (const auto* name : { "InitDll", "ExitDll", "bundleEntry", "bundleExit" })
        EXPECT_EQ (builtModule().getSymbol (name), nullptr) << name;
}

TEST (ModuleExports, EachGetPluginFactoryCallGivesItsOwnFactory)
{
    auto first = newFactory();
    auto second = newFactory();
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_NE (first.get(), second.get());

    // Each has its own count: an extra reference on one leaves the other alone.
    EXPECT_EQ (first->addRef(), 2u);
    EXPECT_EQ (second->addRef(), 2u);
    EXPECT_EQ (first->release(), 1u);
    EXPECT_EQ (second->release(), 1u);
}

//==============================================================================
TEST (ClassIdentifiers, LinuxLayoutIsTheSdksLayoutOfTheFourWords)
{
    // Both builders must agree for all three identifiers, tying linuxLayout to the SDK's layout on
    // this platform.
    EXPECT_EQ (sdkLayout (0xABCDEF01, 0x9182FAEB, manufacturerWord, pluginWord), componentId);
    EXPECT_EQ (sdkLayout (0xABCDEF01, 0x1234ABCD, manufacturerWord, pluginWord), controllerId);
    EXPECT_EQ (sdkLayout (0x0101ABAB, 0xABCDEF01, manufacturerWord, pluginWord), processorInterfaceId);

    // The rule spelled out once for the component: words in reading order, each
    // most significant byte first, the codes as their characters.
    const Bytes written { 0xAB, 0xCD, 0xEF, 0x01, 0x91, 0x82, 0xFA, 0xEB, 'Q', 'N', 'L', 'F', 'K', 'S', 'T', 'R' };
    EXPECT_EQ (componentId, written);
}

//==============================================================================
TEST (Factory, VendorRecord)
{
    auto factory = newFactory();
    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);

    EXPECT_STREQ (info.vendor, "Quenloft");
    EXPECT_STREQ (info.url, "https://www.quenloft.example");
    EXPECT_STREQ (info.email, "support@quenloft.example");
    // Checked both as a number and as the named flag: only the Unicode flag is set.
    EXPECT_EQ (info.flags, 16);
    EXPECT_EQ (info.flags, PFactoryInfo::kUnicode);
}

TEST (Factory, ListsExactlyTheComponentAndTheController)
{
    auto factory = newFactory();
    // Two classes, so 0 and 1 are the only valid indices in the tests below.
    ASSERT_EQ (factory->countClasses(), 2);
}

TEST (Factory, ClassIndexOutsideTheListIsRefused)
{
    // A host that asks past the count must get an error, not whatever lies
    // beyond the class table.
    auto factory3 = U::cast<IPluginFactory3> (newFactory());
    ASSERT_NE (factory3, nullptr);

    // One index just past the end, one further past and one negative, each tried with all three
    // record calls.
    for (const int32 index : { 2, 3, -1 })
    {
        PClassInfo basic {};
        PClassInfo2 extended {};
        PClassInfoW wide {};
        EXPECT_NE (factory3->getClassInfo (index, &basic), kResultOk) << index;
        EXPECT_NE (factory3->getClassInfo2 (index, &extended), kResultOk) << index;
        EXPECT_NE (factory3->getClassInfoUnicode (index, &wide), kResultOk) << index;
    }
}

class FactoryClassRecord : public ::testing::TestWithParam<ExpectedClass>
{
};

TEST_P (FactoryClassRecord, BasicRecord)
{
    const auto& expected = GetParam();
    auto factory = newFactory();
    PClassInfo info {};
    // The cid is compared as raw bytes, so a byte-order difference fails even when the words
    // agree.
    ASSERT_EQ (factory->getClassInfo (expected.index, &info), kResultOk);

    EXPECT_EQ (bytesOf (info.cid), *expected.id);
    EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    // kManyInstances is also checked by its numeric value.
    EXPECT_EQ (info.cardinality, 0x7FFFFFFF);
    EXPECT_STREQ (info.category, expected.category);
    EXPECT_STREQ (info.name, "KESTRANE");
}

TEST_P (FactoryClassRecord, ExtendedRecord)
{
    const auto& expected = GetParam();
    auto factory2 = U::cast<IPluginFactory2> (newFactory());
    ASSERT_NE (factory2, nullptr);

    PClassInfo2 info {};
    ASSERT_EQ (factory2->getClassInfo2 (expected.index, &info), kResultOk);

    EXPECT_EQ (bytesOf (info.cid), *expected.id);
    EXPECT_EQ (info.cardinality, PClassInfo::kManyInstances);
    EXPECT_STREQ (info.category, expected.category);
    EXPECT_STREQ (info.name, "KESTRANE");
    EXPECT_EQ (info.classFlags, 0u);
    EXPECT_STREQ (info.subCategories, subCategories);
    EXPECT_STREQ (info.vendor, "Quenloft");
    EXPECT_STREQ (info.version, "1.0.0");
    EXPECT_STREQ (info.sdkVersion, "VST 3.7.12");
}

TEST_P (FactoryClassRecord, Utf16RecordAgreesWithTheExtendedRecord)
{
    const auto& expected = GetParam();
    auto factory3 = U::cast<IPluginFactory3> (newFactory());
    ASSERT_NE (factory3, nullptr);

    PClassInfo2 narrow {};
    PClassInfoW wide {};
    ASSERT_EQ (factory3->getClassInfo2 (expected.index, &narrow), kResultOk);
    ASSERT_EQ (factory3->getClassInfoUnicode (expected.index, &wide), kResultOk);

    EXPECT_EQ (bytesOf (wide.cid), *expected.id);
    EXPECT_EQ (bytesOf (wide.cid), bytesOf (narrow.cid));
    EXPECT_EQ (wide.cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ (wide.cardinality, narrow.cardinality);
    EXPECT_EQ (wide.classFlags, 0u);
    EXPECT_EQ (wide.classFlags, narrow.classFlags);

    // Category and sub-categories stay 8-bit in the UTF-16 record.
    EXPECT_STREQ (wide.category, expected.category);
    EXPECT_STREQ (wide.subCategories, subCategories);

    // Each UTF-16 field paired with the text it is expected to hold.
    const std::pair<const char16*, std::string> texts[] {
        { wide.name, "KESTRANE" },
        { wide.vendor, "Quenloft" },
        { wide.version, "1.0.0" },
        { wide.sdkVersion, "VST 3.7.12" },
    };

    for (const auto& [text, expectedText] : texts)
    {
        EXPECT_EQ (kestrane::vst3host::toUtf8 (text), expectedText);

        // Plain ASCII widened: one 16-bit unit per character, then the zero.
        for (size_t i = 0; i < expectedText.size(); ++i)
            EXPECT_EQ (text[i], char16 (expectedText[i])) << expectedText << " at " << i;

        // The terminator right after the text rules out trailing characters.
        EXPECT_EQ (text[expectedText.size()], 0);
    }

    // Compares against the narrow record from the same index, independent of the literal strings
    // above.
    EXPECT_EQ (kestrane::vst3host::toUtf8 (wide.name), narrow.name);
    EXPECT_EQ (kestrane::vst3host::toUtf8 (wide.vendor), narrow.vendor);
    EXPECT_EQ (kestrane::vst3host::toUtf8 (wide.version), narrow.version);
    EXPECT_EQ (kestrane::vst3host::toUtf8 (wide.sdkVersion), narrow.sdkVersion);
}

// Test names come from the index: 0 is the component, 1 the controller.
INSTANTIATE_TEST_SUITE_P (BothClasses,
                          FactoryClassRecord,
                          ::testing::ValuesIn (expectedClasses),
                          [] (const auto& paramInfo)
                          { return paramInfo.param.index == 0 ? std::string ("Component") : std::string ("Controller"); });

//==============================================================================
TEST (Factory, ComponentNamesTheControllerClass)
{
    auto factory = newFactory();
    PClassInfo controllerRecord {};
    // Index 1 is the controller in the factory's list.
    ASSERT_EQ (factory->getClassInfo (1, &controllerRecord), kResultOk);

    // The component's getControllerClassId must name the identifier the factory lists for the
    // controller.
    kestrane::vst3host::PluginInstance plugin { builtModule() };
    TUID named {};
    ASSERT_EQ (plugin.component()->getControllerClassId (named), kResultOk);
    EXPECT_EQ (bytesOf (named), bytesOf (controllerRecord.cid));
    EXPECT_EQ (bytesOf (named), controllerId);
}

TEST (Factory, CreatesComponentAndControllerForTheirIdentifiers)
{
    auto factory = newFactory();

    void* object = nullptr;
    // createInstance takes the class identifier as a pointer to its 16 raw bytes, hence the cast
    // of the array data.
    ASSERT_EQ (factory->createInstance (reinterpret_cast<FIDString> (componentId.data()), IComponent::iid, &object), kResultOk);
    ASSERT_NE (object, nullptr);
    // owned adopts the reference createInstance returned, so it is released once without an extra
    // addRef.
    auto component = owned (static_cast<IComponent*> (object));
    EXPECT_NE (U::cast<IAudioProcessor> (component), nullptr);

    object = nullptr;
    ASSERT_EQ (factory->createInstance (reinterpret_cast<FIDString> (controllerId.data()), IEditController::iid, &object), kResultOk);
    ASSERT_NE (object, nullptr);
    auto controller = owned (static_cast<IEditController*> (object));
    EXPECT_NE (controller, nullptr);
}

TEST (Factory, ComponentAnswersForTheProcessorInterface)
{
    kestrane::vst3host::PluginInstance plugin { builtModule() };

    void* object = nullptr;
    // The processor-interface identifier is accepted by queryInterface on the component, but the
    // next test shows the factory creates nothing for it as a class.
    ASSERT_EQ (plugin.component()->queryInterface (reinterpret_cast<const char*> (processorInterfaceId.data()), &object), kResultOk);
    ASSERT_NE (object, nullptr);
    // queryInterface added a reference; releasing it balances the count.
    static_cast<FUnknown*> (object)->release();
}

TEST (Factory, NoObjectForAnyOtherIdentifier)
{
    // Same manufacturer and plug-in words as the real classes, so only the first two words set it
    // apart.
    const Bytes unknownId = linuxLayout (0x12345678, 0x9ABCDEF0, manufacturerWord, pluginWord);
    // The Windows byte order of the component identifier is a different id here.
    const Bytes windowsOrderComponent { 0x01, 0xEF, 0xCD, 0xAB, 0x82, 0x91, 0xEB, 0xFA, 'Q', 'N', 'L', 'F', 'K', 'S', 'T', 'R' };

    const std::pair<const char*, const Bytes*> classIds[] {
        { "processor interface", &processorInterfaceId },
        { "unknown", &unknownId },
        { "component in Windows order", &windowsOrderComponent },
    };

    // Each of the three class identifiers is tried with each of these interface identifiers, nine
    // calls in all.
    const std::pair<const char*, const TUID*> interfaceIds[] {
        { "FUnknown", &FUnknown::iid.toTUID() },
        { "IComponent", &IComponent::iid.toTUID() },
        { "IEditController", &IEditController::iid.toTUID() },
    };

    auto factory = newFactory();

    for (const auto& [className, classId] : classIds)
    {
        for (const auto& [interfaceName, interfaceId] : interfaceIds)
        {
            // Starts non-null so the next check proves that createInstance writes null on failure.
            void* object = reinterpret_cast<void*> (&factory); // must be overwritten
            const auto result = factory->createInstance (reinterpret_cast<FIDString> (classId->data()),
                                                         reinterpret_cast<FIDString> (*interfaceId),
                                                         &object);
            EXPECT_NE (result, kResultOk) << className << " / " << interfaceName;
            EXPECT_EQ (object, nullptr) << className << " / " << interfaceName;

            // Releases the object only if the call wrongly succeeded, so a failing test does not
            // leak it.
            if (object != nullptr && result == kResultOk)
                static_cast<FUnknown*> (object)->release();
        }
    }
}
