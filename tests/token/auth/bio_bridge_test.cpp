#include "token/auth/bio_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/process.h"
#include "platform/session.h"
#include "sim/plugins/biometric/biometric.h"
#include "tests/support/between_tests.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"
#include "token/auth/bio_reader_name.h"

// This program's own session service, which lets a test be in a remote session.
namespace valcora::platform {

static std::optional<u16> clientProtocol = kConsoleProtocol;

std::optional<u16> QueryClientProtocol() {
    return clientProtocol;
}

std::optional<WindowsVersion> QueryWindowsVersion() {
    return std::nullopt;
}

u32 ProcessSessionId() {
    return 0;
}

ThreadSession QueryThreadSession() {
    return {};
}

}  // namespace valcora::platform

namespace valcora::test {
namespace {

using Names = std::vector<std::string>;

template <class Record>
void FillCapture(Record& record) {
    std::ranges::fill(record.reader, ' ');
    std::ranges::copy(std::string_view{"0 Reader A"}, record.reader);
    record.bioSession = 0x5'0000'0001;
    record.recordHandle1 = 0x6'0000'0002;
    record.recordHandle2 = 0x7'0000'0003;
}

void ExpectCalledAndReleased(const sim::BiometricScript& sensor, const char* entry, u8 parameter) {
    EXPECT_EQ(sensor.calls,
              (Names{entry, "qenFreeBirHandle", "qenFreeBirHandle", "qenCloseSession", "qenEndPBIO"}));
    EXPECT_EQ(sensor.released, (std::vector<u64>{0x6'0000'0002, 0x7'0000'0003, 0x5'0000'0001}));
    const sim::SeenFinger& seen = sensor.fingers.at(0);
    EXPECT_EQ(
        std::tie(seen.session, seen.record1, seen.record2, seen.parameter, seen.cardHandle, seen.reader),
        std::make_tuple(1U, 2U, 3U, parameter, u64{0x8'0000'0004}, "Reader A"));
}

TEST(BioBridge, AMatchAsksForATicketWhenThereIsAKeyAndAlwaysReleasesTheCapture) {
    const LogCapture logs;
    // The lengths of the key's modulus and exponent.
    for (const auto& [modulus, exponent] : {std::pair{0U, 0U}, {0U, 3U}, {128U, 0U}}) {
        const bool withKey = modulus + exponent != 0;
        for (const bool throws : {false, true}) {
            sim::BiometricScript& sensor = sim::LoadBiometric();
            sensor.statusWords = {0x63C2};
            if (throws) {
                sensor.afterVerify = [](u8*, u32&) { throw std::runtime_error{"sensor unplugged"}; };
            }
            ExchangeRecord request;
            FillCapture(request);
            request.cardHandle = 0x8'0000'0004;
            request.matchParameter = 90;
            request.modulusLength = modulus;
            request.exponentLength = exponent;

            EXPECT_EQ(qenCardVerify(request), throws ? 3 : 0);
            EXPECT_EQ(request.statusWord, throws ? 0 : 0x63C2);
            EXPECT_EQ(request.bioSession, 0U);
            ExpectCalledAndReleased(sensor, withKey ? "qenVerifyWithTicket" : "qenVerify", 90);
        }
    }
    EXPECT_TRUE(
        Contains(logs.PrimaryText(), "\ncatch(...)     qenCardVerify before qen_pb_free_bir_handle "));
    EXPECT_TRUE(Contains(logs.PrimaryText(), " : qenEndPBIO 0\nqenCardVerify after qen_pb_release  ret = 0"));
}

TEST(BioBridge, AnEnrolmentTakesTheHighestMarkedFinger) {
    sim::BiometricScript& sensor = sim::LoadBiometric();
    sensor.statusWords = {0x9000};
    qenData data{};
    FillCapture(data);
    data.hCard = 0x8'0000'0004;
    data.fingers[9] = 2;
    EXPECT_EQ(qenCardInit(data), 2);

    data.fingers[0] = data.fingers[2] = 1;
    EXPECT_TRUE(CanEnrolFingers());
    EXPECT_EQ(qenCardInit(data), 0);
    EXPECT_EQ(data.enrollStatus, 0x9000);
    EXPECT_EQ(data.bioSession, 0U);
    ExpectCalledAndReleased(sensor, "qenChangeBiometric", 2);
}

TEST(BioBridge, AMissingLibraryOrEntryPointLeavesNoVerdictAndReleasesNothing) {
    IN_A_PROCESS_OF_ITS_OWN();
    const auto expectNotCalled = [] {
        ExchangeRecord request;
        request.statusWord = 0x9000;
        qenData data{.fingers = {1}, .enrollStatus = 0x9000};
        EXPECT_EQ(qenCardVerify(request), 3);
        EXPECT_EQ(qenCardInit(data), 3);
        EXPECT_EQ(request.statusWord + data.enrollStatus, 0);
        EXPECT_FALSE(CanEnrolFingers());
    };
    expectNotCalled();

    const LogCapture logs;
    const sim::BiometricScript& sensor = sim::LoadBiometric(sim::BiometricVariant::WithoutOperations);
    expectNotCalled();
    EXPECT_EQ(sensor.calls, Names{});
    EXPECT_TRUE(Contains(logs.PrimaryText(), "\nGetProcAddress qenVerify fail"));
}

TEST(BioBridge, MissingReleasesDoNotSpoilTheVerdict) {
    IN_A_PROCESS_OF_ITS_OWN();
    sim::LoadBiometric(sim::BiometricVariant::WithoutReleases).statusWords = {0x9000};
    ExchangeRecord request;
    FillCapture(request);
    EXPECT_EQ(qenCardVerify(request), 0);
    EXPECT_EQ(request.statusWord, 0x9000);
    EXPECT_EQ(request.bioSession, 0U);
}

TEST(BioReaderName, LosesItsPaddingAndItsLeadingNumber) {
    EXPECT_EQ(TrimmedReaderName(std::string(64, ' ')), "");
    EXPECT_EQ(TrimmedReaderName(std::string(64, 'r')), std::string(64, 'r'));
    EXPECT_EQ(TrimmedReaderName(std::string{"a \0b  ", 6}), "a ");
    EXPECT_EQ(ReaderNameForBioLibrary("Reader 0"), "Reader 0");
    EXPECT_EQ(ReaderNameForBioLibrary("12 3 Reader 0"), "Reader 0");
    EXPECT_EQ(ReaderNameForBioLibrary("1234"), "1234");
    EXPECT_EQ(ReaderNameForBioLibrary("12345"), "");
}

TEST(BioReaderName, StaysWholeForAListedProgramInARemoteSession) {
    const std::string program = platform::QueryProgramName().name;
    const auto staysWhole = [](const std::string& list) {
        MachineSettings().SetText("citrixApps", list);
        return ReaderNameForBioLibrary("0 Reader") == "0 Reader";
    };
    EXPECT_FALSE(staysWhole(program));

    platform::clientProtocol = platform::kIcaProtocol;
    EXPECT_TRUE(staysWhole(program));
    EXPECT_TRUE(staysWhole("one.exe;;" + program + ";two.exe"));
    EXPECT_FALSE(staysWhole(""));
    std::string otherCase = program;
    otherCase.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(otherCase.front())));
    ASSERT_NE(otherCase, program);
    EXPECT_FALSE(staysWhole(otherCase));
    EXPECT_FALSE(staysWhole("one.exe; " + program + ";" + program + "2;"));

    // A session service that has failed once is not asked again.
    platform::clientProtocol = std::nullopt;
    EXPECT_FALSE(staysWhole(program));
    platform::clientProtocol = platform::kIcaProtocol;
    EXPECT_FALSE(staysWhole(program));
}

}  // namespace
}  // namespace valcora::test
