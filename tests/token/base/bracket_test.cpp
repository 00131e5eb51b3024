#include <tuple>

#include "tests/token/base/recording_token.h"

namespace valcora::test {
namespace {

class Bracket : public TokenBase {
protected:
    BareObject stored{object_kind::kCertificate, 1, ObjectClass::Public};
};

TEST_F(Bracket, MarksTheObjectInsideTheTransactionAndHoldsTheLockBetween) {
    token.BeginOperation(&stored, true, false);
    token.BeginOperation(nullptr, false, true);
    token.EndOperation(nullptr, false);
    EXPECT_FALSE(IsFree(token));
    token.EndCardTransaction();
    EXPECT_FALSE(IsFree(token));
    token.EndOperation(&stored, true);
    EXPECT_EQ(token.Calls(), "begin+verify busy1 begin+expiry end end-only busy0 end+clear ");
    EXPECT_TRUE(HoldsNoLock(token));
}

TEST_F(Bracket, AFailedOpeningEndsOnlyATransactionThatBegan) {
    token.Fail<ckeQenPinHasChanged>("begin+verify");
    EXPECT_CK(token.BeginOperation(&stored, true, false), ckeQenPinHasChanged);
    EXPECT_EQ(token.Calls(), "begin+verify ");

    token.FailNothing();
    token.Fail<ckeDeviceMemory>("busy1");
    token.Fail<ckeDeviceError>("end+clear");
    EXPECT_CK(token.BeginOperation(&stored, true, false), ckeDeviceMemory);
    EXPECT_EQ(token.Calls(), "begin+verify busy1 end+clear ");

    BareObject notStored{object_kind::kCertificate, 0, ObjectClass::Public};
    EXPECT_CK(token.BeginOperation(&notStored, false, false), ckeArgumentsBad);
    EXPECT_EQ(token.Calls(), "begin end ");
    EXPECT_TRUE(HoldsNoLock(token));
}

TEST_F(Bracket, AFailedClosingStillEndsTheTransactionOnce) {
    token.Fail<ckeDeviceMemory>("busy0");
    token.BeginOperation(&stored, false, false);
    EXPECT_CK(token.EndOperation(&stored, false), ckeDeviceMemory);
    token.Fail<ckeDeviceError>("end");
    token.BeginOperation(&stored, false, false);
    EXPECT_CK(token.EndOperation(&stored, false), ckeDeviceError);
    EXPECT_CK(token.WithOperation(Verify::No, Clear::No, [] {}), ckeDeviceError);
    EXPECT_EQ(token.Calls(), "begin busy1 busy0 end begin busy1 busy0 end begin+expiry end ");
    EXPECT_TRUE(HoldsNoLock(token));
}

TEST_F(Bracket, ServicesRefuseTheirArgumentsBeforeOpeningIt) {
    u8 buffer[300] = {};
    const u32 one = 1;
    EXPECT_CK(token.WriteLabel(buffer, 31), ckeDataLenRange);
    EXPECT_CK(token.WriteLabel(buffer, 33), ckeDataLenRange);
    EXPECT_CK(token.WriteLabel(nullptr, 32), ckeArgumentsBad);
    EXPECT_CK(token.GetSOPinStatus(buffer, &one), ckeArgumentsBad);
    EXPECT_CK(token.GetSOPinStatus(buffer, nullptr), ckeArgumentsBad);
    EXPECT_CK(token.GetAdminChallenge(buffer, 257), ckeArgumentsBad);
    EXPECT_CK(token.GetTokenInfo(nullptr), ckeArgumentsBad);
    EXPECT_CK(token.GetMechanismList(nullptr, nullptr), ckeArgumentsBad);
    host.cardPresent = false;
    EXPECT_CK(token.WriteLabel(buffer, 31), ckeTokenNotPresent);
    EXPECT_CK(token.ExternalAuthenticate(buffer, 8), ckeTokenNotPresent);
    EXPECT_EQ(token.Calls(), "");
}

// Hosts call these by position and rely on the interfaces' answers, which no card may change.
TEST_F(TokenBase, ReservedSlotsKeepTheirDefaultAnswers) {
    IFileSystem& files = token;
    EXPECT_CK(files.Reserved7(), ckeFunctionNotSupported);
    EXPECT_CK(files.Reserved9(), ckeFunctionNotSupported);
    EXPECT_TRUE(files.Reserved23() && files.Reserved40() && files.Reserved41());
    EXPECT_FALSE(files.Reserved33());
    files.Reserved24();
    files.Reserved38();
    files.Reserved74();
    files.Reserved80();
    files.Reserved83();
    files.Reserved84();
    IToken& asToken = token;
    asToken.Reserved15();
    asToken.Reserved16();
    asToken.Reserved17();
    asToken.Reserved18();
    asToken.Reserved19();
    asToken.Reserved20();
    EXPECT_EQ(token.Calls(), "");

    for (const ObjectClass zone : {ObjectClass::Private, ObjectClass::Public, ObjectClass::Sorvek}) {
        const ValcoraObjectId id{7, zone};
        EXPECT_FALSE(asToken.QueryObjectIdFlag(&id));
        EXPECT_EQ(std::tuple(asToken.IsPrivateObjectId(&id), asToken.IsPublicObjectId(&id),
                             asToken.IsSorvekObjectId(&id)),
                  std::tuple(zone == ObjectClass::Private, zone == ObjectClass::Public,
                             zone == ObjectClass::Sorvek));
    }
    EXPECT_TRUE(HoldsNoLock(token));
}

}  // namespace
}  // namespace valcora::test
