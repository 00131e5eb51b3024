// The built library, as a host meets it: loaded by file name and called through its exports.
#include <gtest/gtest.h>

#include <cstring>

#include "core/settings.h"
#include "platform/dynamic_library.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "valcora/exports.h"
#include "valcora/handle_collection.h"

namespace valcora {
namespace {

using test::Hex;
using test::RegisteredCardSettings;
using test::ToHex;

constexpr const char* kCardAtr = "3B D6 18 00 81 B1 80 7D 1F 03 80 51 00 61 10 30 8F";
constexpr CK_RV kBufferTooSmall = 0x150;

#define EXPORTED(name) platform::FindEntryPoint<decltype(name)>(library, #name)

class LoadedLibrary : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(library, nullptr); }
    void TearDown() override { EXPECT_TRUE(platform::UnloadDynamicLibrary(library)); }

    bool Serves(const std::string& atrDigits) const {
        const Bytes atr = Hex(atrDigits);
        return EXPORTED(IsATRSupported)(atr.data(), LengthOf(atr), nullptr, nullptr);
    }

    // The records start out dirty.
    CK_RV List(u32 capacity) {
        records.resize(capacity + 1);
        std::memset(records.data(), 0xAA, records.size() * sizeof records[0]);
        count = capacity;
        const CK_RV result = EXPORTED(GetSupportedCards)(records.data(), &count);
        EXPECT_EQ(records.back().name[0], '\xAA') << "written past the capacity";
        return result;
    }

    void ExpectRecord(std::size_t index, const std::string& name, const char* atr, const char* mask) const {
        ByteWriter expected;
        expected.Append(ViewOf(name)).Fill(261 - name.size(), 0);
        expected.Append(Hex(atr)).Fill(39 - Hex(atr).size(), 0).U32Le(LengthOf(Hex(atr)));
        expected.Append(Hex(mask)).Fill(36 - Hex(mask).size(), 0).U32Le(LengthOf(Hex(mask)));
        EXPECT_EQ(ToHex({reinterpret_cast<const u8*>(&records.at(index)), 344}), ToHex(expected.View()));
    }

    void ExpectBuiltInRecord(std::size_t index) const {
        ExpectRecord(index, "QEN Card Crypto (F)", "3B D6 00 00 81 B1 80 00 1F 00 80 51 00 61 00 30 00",
                     "FF FF 00 00 FF FF FF 00 FF 00 FF FF FF FF 00 FF 00");
    }

    platform::Handle library = platform::LoadDynamicLibrary(VALCORA_LIBRARY_FILE);
    std::vector<SupportedCardRecord> records;
    u32 count = 0;
};

TEST_F(LoadedLibrary, ListsTheBuiltInCard) {
    EXPECT_EQ(EXPORTED(GetSupportedCards)(nullptr, nullptr), 7U);
    EXPECT_EQ(List(0), kBufferTooSmall);
    ASSERT_EQ(count, 1U);
    ASSERT_EQ(List(count), 0U);
    ExpectBuiltInRecord(0);
}

TEST_F(LoadedLibrary, ListsRegisteredCardsAfterARetry) {
    RegisteredCardSettings("A masked")
        .SetBinary("ATR", Hex("3B 02 00 50"))
        .SetBinary("ATRMask", Hex("FF FF 00 FF"));
    RegisteredCardSettings("B long").SetBinary("ATR", Bytes(37, 1));
    RegisteredCardSettings("C long mask").SetBinary("ATR", Hex("3B")).SetBinary("ATRMask", Bytes(37, 1));
    RegisteredCardSettings("D empty").SetBinary("ATR", {});
    RegisteredCardSettings("E plain").SetBinary("ATR", Hex("3B 01"));

    count = 99;
    EXPECT_EQ(EXPORTED(GetSupportedCards)(nullptr, &count), 0U);
    EXPECT_EQ(count, 6U);
    EXPECT_EQ(List(1), kBufferTooSmall);
    ASSERT_EQ(count, 6U);
    ASSERT_EQ(List(count), 0U);
    ASSERT_EQ(count, 3U);
    ExpectRecord(0, "A masked", "3B 02 00 50", "FF FF 00 FF");
    ExpectRecord(1, "E plain", "3B 01", "FF FF");
    ExpectBuiltInRecord(2);
}

TEST_F(LoadedLibrary, ServesTheBuiltInRuleAndRegisteredCards) {
    RegisteredCardSettings("plain").SetBinary("ATR", Hex("3B 01 14"));
    RegisteredCardSettings("masked").SetBinary("ATR", Hex("3B 02 00")).SetBinary("ATRMask", Hex("FF FF 00"));
    RegisteredCardSettings("unmasked")
        .SetBinary("ATR", Hex("3B 03 14"))
        .SetBinary("ATRMask", Hex("FF FF 00"));
    RegisteredCardSettings("short mask").SetBinary("ATR", Hex("3B 04 14")).SetBinary("ATRMask", Hex("FF FF"));
    RegisteredCardSettings("empty mask").SetBinary("ATR", Hex("3B 05 14")).SetBinary("ATRMask", {});
    RegisteredCardSettings("longest").SetBinary("ATR", Bytes(64, 1));
    RegisteredCardSettings("too long").SetBinary("ATR", Bytes(65, 1));

    for (const char* atr : {kCardAtr, "80 51 00 61 FF 30 FF", "3B 01 14", "3B 02 99", "3B 05 14"}) {
        EXPECT_TRUE(Serves(atr)) << atr;
    }
    for (const char* atr : {"", "51 00 61 10 30 8F", "81 51 00 61 10 30 8F", "80 51 00 61 10 31 8F",
                            "3B 01 15", "3B 01", "3B 01 14 00", "3B 03 14", "3B 04 14", "3B 05 15"}) {
        EXPECT_FALSE(Serves(atr)) << atr;
    }
    EXPECT_TRUE(Serves(ToHex(Bytes(64, 1))));
    EXPECT_FALSE(Serves(ToHex(Bytes(65, 1))));
    EXPECT_FALSE(EXPORTED(IsATRSupported)(nullptr, 17, nullptr, nullptr));
}

TEST_F(LoadedLibrary, AsksTheReaderOnlyForAVerificationType) {
    const Bytes atr = Hex(kCardAtr);
    u8 type = 0;
    EXPECT_TRUE(EXPORTED(IsATRSupported)(atr.data(), LengthOf(atr), "No such reader", nullptr));
    EXPECT_TRUE(EXPORTED(IsATRSupported)(atr.data(), LengthOf(atr), nullptr, &type));
    EXPECT_FALSE(EXPORTED(IsATRSupported)(atr.data(), LengthOf(atr), "No such reader", &type));
    EXPECT_EQ(type, 0);
}

TEST_F(LoadedLibrary, WritesToTheHostsLogUntilItIsUnloaded) {
    test::LogCapture log;
    HostHandleRegistry registry;
    EXPORTED(SetGlobals)(log.Primary(), log.Secondary(), nullptr, &registry);
    EXPECT_FALSE(Serves("3B"));
    const std::string text = log.PrimaryText();
    EXPECT_TRUE(text.ends_with("\n ***** ckExcept - code = e1\n")) << text;

    // A library that was really unloaded has forgotten the log.
    ASSERT_TRUE(platform::UnloadDynamicLibrary(library));
    library = platform::LoadDynamicLibrary(VALCORA_LIBRARY_FILE);
    EXPECT_FALSE(Serves("3B"));
    EXPECT_EQ(log.PrimaryText(), text);
}

TEST_F(LoadedLibrary, PlugInSettingsNameTheFileToLoad) {
    test::MachineSettings().SetText("defPinDialog", VALCORA_LIBRARY_FILE).SetText("defQenBio", "missing.dll");
    EXPECT_EQ(LoadBioLibrary(), nullptr);
    EXPECT_EQ(LoadPinDialogLibrary(), library);
    EXPECT_TRUE(platform::UnloadDynamicLibrary(library));
}

}  // namespace
}  // namespace valcora
