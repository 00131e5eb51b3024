// A tool in a process of its own administers a card that a host is using. Both load the built library.
#include <gtest/gtest.h>

#include "sim/admin_tool/admin_tool.h"
#include "sim/host/host.h"
#include "sim/host/signature.h"
#include "sim/reader/test_reader.h"
#include "tests/support/child_process.h"
#include "tests/support/expect_ck.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

constexpr u16 kOfficerKey = 0x1111;
constexpr u16 kUserPinKey = 0x1112;
constexpr int kTries = 3;

constexpr const char* kFirstKey = "first-key-of-the-officer";
constexpr const char* kSecondKey = "the-second-key16";

// Arguments: the reader, the order, the officer's key and the new credential.
CHILD_ROLE(Tool) {
    const sim::AdminTool tool{VALCORA_LIBRARY_FILE, arguments.at(0)};
    const std::map<std::string, decltype(&sim::AdminTool::InitUserPin)> orders{
        {"init", &sim::AdminTool::InitUserPin},
        {"unblock", &sim::AdminTool::UnblockUserPin},
        {"rekey", &sim::AdminTool::ChangeOfficerKey}};
    TellParent(std::to_string((tool.*orders.at(arguments.at(1)))(arguments.at(2), arguments.at(3))));
    return 0;
}

class SeparateTool : public testing::TestWithParam<sim::Profile> {
protected:
    SeparateTool() {
        UserSettings("Personalization")
            .SetDword("AdminIsChalRes", 1)
            .SetDword("UserMaxAttempts", kTries)
            .SetDword("AdminMaxAttempts", kTries);
        host.InitToken(kFirstKey);
    }

    CK_RV RunTool(const char* order, const char* officerKey, const char* credential) const {
        ChildProcess tool = StartRole("Tool", {reader.Name(), order, officerKey, credential});
        const auto result = static_cast<CK_RV>(std::stoul(tool.ReadLine()));
        EXPECT_EQ(tool.Wait(), 0);
        return result;
    }

    void ExpectLoginEndedAtNoCost(sim::ObjectHandle key) {
        EXPECT_CK(host.Sign(key, sim::Sha256DigestInfo("late")), ckeQenPinHasChanged);
        EXPECT_EQ(reader.TriesLeft(kUserPinKey), kTries);
        host.Logout();
    }

    sim::TestReader reader{GetParam()};
    sim::Library library{VALCORA_LIBRARY_FILE};
    sim::Host host{library, reader.Name()};
};

TEST_P(SeparateTool, SetsUnblocksAndRekeysWhileAHostIsLoggedIn) {
    ASSERT_EQ(RunTool("init", kFirstKey, "first-PIN"), ckeOK::kCode);
    EXPECT_EQ(host.TokenInfo().flags & (CKF_USER_PIN_INITIALIZED | CKF_USER_PIN_TO_BE_CHANGED),
              CKF_USER_PIN_INITIALIZED);
    host.Login(CKU_USER, "first-PIN");
    const sim::KeyPair pair = host.GenerateKeyPair("signing", 1024);

    ASSERT_EQ(RunTool("init", kFirstKey, "second-PIN"), ckeOK::kCode);
    ExpectLoginEndedAtNoCost(pair.privateKey);
    host.Login(CKU_USER, "second-PIN");

    sim::Host guesser{library, reader.Name()};
    for (int left = kTries; left > 1; --left) {
        EXPECT_CK(guesser.Login(CKU_USER, "first-PIN"), ckePinIncorrect);
    }
    EXPECT_CK(guesser.Login(CKU_USER, "first-PIN"), ckePinLocked);
    ASSERT_EQ(RunTool("unblock", kFirstKey, "third-PIN"), ckeOK::kCode);
    ExpectLoginEndedAtNoCost(pair.privateKey);
    host.Login(CKU_USER, "third-PIN");

    ASSERT_EQ(RunTool("rekey", kFirstKey, kSecondKey), ckeOK::kCode);
    ExpectLoginEndedAtNoCost(pair.privateKey);
    EXPECT_EQ(RunTool("unblock", kFirstKey, "stolen-PIN"), ckePinIncorrect::kCode);
    EXPECT_EQ(reader.TriesLeft(kOfficerKey), kTries - 1);
    EXPECT_CK(guesser.Login(CKU_SO, kSecondKey), ckeOK);
    guesser.Logout();

    host.Login(CKU_USER, "third-PIN");
    EXPECT_TRUE(sim::IsSignatureOf("kept", host.Sign(pair.privateKey, sim::Sha256DigestInfo("kept")),
                                   host.Get(pair.publicKey, CKA_MODULUS)));
}

INSTANTIATE_TEST_SUITE_P(On, SeparateTool, testing::Values(sim::Profile::Standard, sim::Profile::Secure),
                         [](const auto& instance) {
                             return instance.param == sim::Profile::Secure ? "SecureCard" : "StandardCard";
                         });

TEST(ToolsTalker, ServesItsOwnOperationsAndErrorsAcrossTheBoundary) {
    const sim::TestReader reader;
    const sim::Library library{VALCORA_LIBRARY_FILE};
    TirelTalkerHandle talker = nullptr;
    ASSERT_EQ(
        library.Find<decltype(Control2CreateTalker)>("Control2CreateTalker")(&talker, reader.Name().c_str()),
        ckeOK::kCode);
    EXPECT_EQ(talker->GetMaxSendSize(), 600u);
    EXPECT_EQ(talker->GetMaxRecvSize(), 600u);
    EXPECT_THROW(talker->SetReaderName("another"), TirelLib::ReaderNameAlreadySetError);

    reader.ResetCard();
    EXPECT_EQ(library.Find<decltype(Control2Reopen)>("Control2Reopen")(talker), ckeOK::kCode);
    u8 selectMasterFile[] = {0x00, 0xA4, 0x00, 0x0C, 0x02, 0x3F, 0x00};
    Bytes reply(2);
    u32 length = LengthOf(reply);
    EXPECT_EQ(
        talker->Transmit(selectMasterFile, sizeof selectMasterFile, reply.data(), &length, nullptr, nullptr),
        0u);
    EXPECT_EQ(reply, (Bytes{0x90, 0x00}));
    EXPECT_EQ(library.Find<decltype(Control2DestroyTalker)>("Control2DestroyTalker")(talker), ckeOK::kCode);
}

}  // namespace
}  // namespace valcora::test
