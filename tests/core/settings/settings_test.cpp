#include "core/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "default_secrets.h"
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace valcora {
namespace {

using test::Hex;
using test::MachineSettings;
using test::ToHex;

Bytes Padded(u8 first, std::size_t size) {
    Bytes bytes(size);
    if (size != 0) {
        bytes[0] = first;
    }
    return bytes;
}

struct NumberSetting {
    const char* name;
    std::function<u32()> read;
    std::size_t maxSize;
    u32 fallback;
    std::vector<u8> accepted;
    std::vector<u8> refused;
};

TEST(Settings, NumbersFallBackOutsideTheirSizeAndRange) {
    const NumberSetting settings[] = {
        {"DebugLevel", GetDebugLevel, 31, 0, {1, 4}, {5, 255}},
        {"verificationType", GetVerificationType, 32, 0xFFFFFFFF, {1, 3, 4, 5, 16}, {0, 2, 6, '4'}},
        {"BioImageQuality", GetBioImageQuality, 4, 0, {1, 100}, {101}},
        {"UseCachedBioTicket", IsCachedBioTicketEnabled, 4, 0, {1}, {0}},
    };
    for (const NumberSetting& setting : settings) {
        SCOPED_TRACE(setting.name);
        EXPECT_EQ(setting.read(), setting.fallback);
        for (const u8 value : setting.accepted) {
            MachineSettings().SetDword(setting.name, 0x100 + value);
            EXPECT_EQ(setting.read(), value);
        }
        for (const u8 value : setting.refused) {
            MachineSettings().SetDword(setting.name, value);
            EXPECT_EQ(setting.read(), setting.fallback);
        }
        for (const std::size_t size : {0, 1, 3, 4, 5, 31, 32, 33, 20000}) {
            MachineSettings().SetBinary(setting.name, Padded(1, size));
            EXPECT_EQ(setting.read(), size != 0 && size <= setting.maxSize ? 1 : setting.fallback) << size;
        }
    }
}

TEST(Settings, OptionsAreRememberedOnlyOnceRead) {
    IN_A_PROCESS_OF_ITS_OWN();
    const test::LogCapture log;
    EXPECT_EQ(GetOptions(), 3U);
    EXPECT_TRUE(log.PrimaryText().ends_with(" ***** ckExcept - code = 5\n"));
    MachineSettings().SetBinary("Options", Padded(7, 5));
    EXPECT_EQ(GetOptions(), 3U);
    MachineSettings().SetDword("Options", 0xFFFFFFFF);
    EXPECT_EQ(GetOptions(), 0xFFFFFFFF);
    MachineSettings().SetDword("Options", 5);
    EXPECT_EQ(GetOptions(), 0xFFFFFFFF);
}

TEST(Settings, SwitchesNeedOnlyExist) {
    EXPECT_FALSE(IsAutoPinEnabled() || IsBioEnabled());
    MachineSettings().SetDword("UseP11AutoPIN", 0);
    EXPECT_TRUE(IsAutoPinEnabled() && !IsBioEnabled());
    MachineSettings().SetBinary("EnableBio", {});
    EXPECT_TRUE(IsBioEnabled());
}

TEST(Settings, TextsEndAtTheFirstNulOrWithTheirData) {
    MachineSettings().SetBinary("citrixApps", Hex("61 3B 62"));
    EXPECT_EQ(GetCitrixApps(), "a;b");
    MachineSettings().SetBinary("citrixApps", Hex("61 00 62"));
    EXPECT_EQ(GetCitrixApps(), "a");
}

TEST(Settings, TheTransportPinKeepsItsTerminator) {
    const std::string fallback = ToHex(ViewOf(default_secrets::kTransportPin));
    EXPECT_EQ(ToHex(GetTransportPin()), fallback);
    MachineSettings().SetText("TransparentPinValue", "1234");
    EXPECT_EQ(ToHex(GetTransportPin()), "31 32 33 34 00");
    for (const char* unset : {"", "00 31"}) {
        MachineSettings().SetBinary("TransparentPinValue", Hex(unset));
        EXPECT_TRUE(GetTransparentPinValue().empty());
        EXPECT_EQ(ToHex(GetTransportPin()), fallback);
    }
}

TEST(Settings, InitialSecretsHaveEightBytesAndStayOutOfTheLog) {
    const test::LogCapture log;
    EXPECT_EQ(ToHex(GetTicketKeyValue()), ToHex(ViewOf(default_secrets::kTicketKeyValue)));
    MachineSettings().SetText("TicketKeyValue", "abcdefgh");
    MachineSettings().SetBinary("InitialPinObjectValue", Hex("00 02 03 04 05 06 07 00"));
    EXPECT_EQ(ToHex(GetTicketKeyValue()), "61 62 63 64 65 66 67 68");
    EXPECT_EQ(ToHex(GetInitialPinObjectValue()), "00 02 03 04 05 06 07 00");
    EXPECT_EQ(log.PrimaryText(), "");

    MachineSettings().SetText("InitialPinObjectValue", "secret-too-long");
    EXPECT_EQ(ToHex(GetInitialPinObjectValue()), ToHex(ViewOf(default_secrets::kInitialPinObjectValue)));
    EXPECT_TRUE(test::Contains(log.PrimaryText(), "InitialPinObjectValue"));
    EXPECT_FALSE(test::Contains(log.PrimaryText(), "secret-too"));
}

TEST(Settings, OnlyExistingFourByteCountersCount) {
    const platform::RegistryKey key = ProductKey().SubKey("QenCounter");
    IncrementBioLoginCounter(true);
    EXPECT_FALSE(key.Exists());

    MachineSettings("QenCounter").SetDword("bioLoginOK", 255);
    IncrementBioLoginCounter(true);
    IncrementBioLoginCounter(false);
    EXPECT_EQ(ReadNumberSetting(key, "bioLoginOK"), 256U);
    EXPECT_FALSE(key.ValueSize("bioLoginFail"));

    for (const std::size_t size : {2, 4, 8}) {
        MachineSettings("QenCounter").SetBinary("bioLoginFail", Padded(7, size));
        IncrementBioLoginCounter(false);
        EXPECT_EQ(ToHex(ReadSetting(key, "bioLoginFail").value()), ToHex(Padded(size == 4 ? 8 : 7, size)));
    }
}

TEST(Settings, ThePolicyFillsItsFieldsAndLeavesTheGaps) {
    Bytes expected(152, 0xFF);
    const auto expect = [&](std::size_t offset, const char* bytes) {
        std::ranges::copy(Hex(bytes), expected.begin() + offset);
    };
    const auto readPolicy = [] {
        PinComp record;
        std::memset(&record, 0xAA, sizeof record);
        ReadPersonalizationPolicy(&record);
        return ToHex({reinterpret_cast<const u8*>(&record), sizeof record});
    };
    expect(0, "0B 00 00 00 FF AA");
    expect(47, "AA");
    expect(53, "AA AA AA");
    MachineSettings("Personalization").SetDword("UserMaxChars", 9);
    EXPECT_EQ(readPolicy(), ToHex(expected));

    test::UserSettings("Personalization")
        .SetDword("UserKeyType", 0x1203)
        .SetDword("UserMinChars", 0xFFFFFFFF)
        .SetBinary("UserMaxAttempts", Hex("05"))
        .SetBinary("AdminMaxChars", Padded(1, 5))
        .SetDword("DeltaInDays", 0x01020304)
        .SetDword("MaxUnblockBio", 0x030201)
        .SetDword("DSVerificationPolicy", 2);
    expect(4, "03");
    expect(24, "05 00");
    expect(60, "04 03 02 01");
    expect(82, "01 02");
    expect(117, "02");
    EXPECT_EQ(readPolicy(), ToHex(expected));
}

}  // namespace
}  // namespace valcora
