#include "sim/reader/reader.h"
#include "tests/token/base/recording_token.h"
#include "valcora/exports.h"

namespace valcora::test {
namespace {

struct Counted : CHandleObject {
    explicit Counted(int& deletions) : count(deletions) {}
    ~Counted() override { ++count; }
    int& count;
};

TEST(Lifetime, ANewTokenKnowsNoCard) {
    BareHost host;
    const sim::Reader reader;
    const std::unique_ptr<IToken> token{GetLibToken(&host, reader.Name().c_str())};
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(reader.ContextCount(), 0U);
    EXPECT_EQ(token->GetLoginState(), LoginState::Nobody);
    EXPECT_FALSE(token->IsTokenReady() || token->IsTokenInvalidated() || token->IsRestrictedMode());
    EXPECT_CK(token->CheckTokenPresent(), ckeTokenNotRecognized);
    EXPECT_CK(BareHost::Open(*token, BareHost::kReadOnly), ckeTokenNotRecognized);
    host.cardPresent = false;
    EXPECT_CK(token->CheckTokenPresent(), ckeTokenNotPresent);
}

TEST(Lifetime, ATokenLeavesTheRegistryItEnteredAndDeletesWhatItHolds) {
    BareHost host;
    const std::string reader = UniqueName("Reader");
    std::unique_ptr<IToken> first{GetLibToken(&host, reader.c_str())};
    IToken* second = GetLibToken(&host, reader.c_str());
    std::unique_ptr<IFileSystem> secondAsFileSystem{second};
    int deletions = 0;
    EXPECT_NE(first->Objects().AddUnlocked(new Counted{deletions}),
              second->Objects().AddUnlocked(new Counted{deletions}));
    second->Sessions().AddUnlocked(new Counted{deletions});

    HostHandleRegistry another;
    SetGlobals(nullptr, nullptr, nullptr, &another);
    secondAsFileSystem.reset();
    EXPECT_EQ(deletions, 2);
    first.reset();
    EXPECT_EQ(host.registry.size(), 1U);
}

TEST(Lifetime, NoTokenIsMadeWithoutSlotReaderOrRegistry) {
    BareHost host;
    const std::string reader = UniqueName("Reader");
    EXPECT_EQ(GetLibToken(nullptr, reader.c_str()), nullptr);
    EXPECT_EQ(GetLibToken(&host, nullptr), nullptr);
    SetGlobals(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetLibToken(&host, reader.c_str()), nullptr);
    EXPECT_EQ(host.registry.size(), 1U);
}

TEST(Lifetime, ASharedBlockOfAnotherSizeIsRefused) {
    BareHost host;
    const std::string reader = UniqueName("Reader");
    bool created = false;
    const auto block = OSServices::SharedMemoryCreate(("P11SM2" + reader).c_str(), 4096, &created);
    EXPECT_CK(CFSValcoraSharedMemory{reader.c_str()}, ckeGeneralError);
    EXPECT_EQ(GetLibToken(&host, reader.c_str()), nullptr);
    EXPECT_EQ(host.registry.size(), 1U);
    OSServices::SharedMemoryClose(block);
}

TEST(SharedBlock, IsSetUpOnceAndLastsAsLongAsAnyUser) {
    const std::string reader = UniqueName("Reader");
    {
        auto first = std::make_unique<CFSValcoraSharedMemory>(reader.c_str());
        EXPECT_EQ(first->Image().version, 2U);
        for (const AdminFileSharedState& slot : first->Image().slots) {
            EXPECT_TRUE(slot.length == 34 && slot.valid == 0);
        }
        first->Image().pinChangeCounter = 9;
        const CFSValcoraSharedMemory second{reader.c_str()};
        first.reset();
        EXPECT_EQ(second.Image().pinChangeCounter, 9);
    }
    EXPECT_EQ(CFSValcoraSharedMemory{reader.c_str()}.Image().pinChangeCounter, 0);
}

TEST(SharedBlock, SlotsLieWhereOtherProcessesLookForThem) {
    const CFSValcoraSharedMemory block{UniqueName("Reader").c_str()};
    const auto offsetOf = [&](ObjectKind kind, u8 zone) {
        return reinterpret_cast<u8*>(&block.Slot(kind, ObjectClass{zone})) -
               reinterpret_cast<u8*>(&block.Image());
    };
    EXPECT_EQ(offsetOf(0x200, 1), 4);
    EXPECT_EQ(offsetOf(0x100, 1), 1036);
    EXPECT_EQ(offsetOf(0x400, 2), 8260);
    EXPECT_EQ(offsetOf(0x500, 2), 9292);
    EXPECT_EQ(offsetOf(0x600, 3), 16516);
    EXPECT_EQ(offsetOf(0x300, 3), 17548);
    EXPECT_CK(offsetOf(0x250, 1), ckeFunctionFailed);
    EXPECT_CK(offsetOf(0x200, 0), ckeFunctionFailed);
    EXPECT_CK(offsetOf(0x200, 4), ckeFunctionFailed);
}

TEST(SharedBlock, TheCounterHalvesWrapApart) {
    EXPECT_EQ(NextObjectChangeCounter(0x0003FFFF), 0x00040000U);
    EXPECT_EQ(NextObjectChangeCounter(0xFFFF0001), 0x00000002U);
}

TEST_F(TokenBase, StoredSizeCountsRecordsAfterTheTemplateIsApplied) {
    sim::Object key{
        object_kind::kPrivateKey,
        {CKA_CLASS, CKA_KEY_TYPE, CKA_MODULUS, 0x80000012, CKA_PRIVATE_EXPONENT, CKA_ALWAYS_AUTHENTICATE}};
    for (auto entry = key.AttributesBegin(); entry != key.AttributesEnd(); ++entry) {
        (*entry)->reservedSize = 64;
    }
    u8 modulus[128] = {};
    const CK_ATTRIBUTE changes[] = {{CKA_MODULUS, modulus, sizeof modulus}, {CKA_LABEL, modulus, 1}};
    EXPECT_EQ(token.SetAttributesGetStoredSize(&key, changes, 1), 167U);
    EXPECT_CK(token.SetAttributesGetStoredSize(&key, changes, 2), ckeAttributeTypeInvalid);
}

}  // namespace
}  // namespace valcora::test
