// Arguments for which no command is built.
#include "tests/cardlib/commands/fixtures.h"

namespace valcora::test {
namespace {

// Pastes New in front of the call and compares the name of the error it raises. The lambda
// captures nothing, so arguments must be constants or globals. Commas are harmless because they
// stand inside the call's own parentheses, even those that ENVELOPE brings in.
#define EXPECT_REFUSED(Error, call) EXPECT_EQ(TalkerErrorOf([] { GetFactory()->New##call; }), #Error) << #call
#define EXPECT_BAD_KEY(call) EXPECT_REFUSED(KeyIDOutOfRangeError, call)
#define EXPECT_MISSING(call) EXPECT_REFUSED(MissingParametersError, call)
#define EXPECT_INVALID(call) EXPECT_REFUSED(InvalidParametersError, call)

#define ENVELOPE nullptr, 0, 0, 0, 0, nullptr, 0
#define TARGETED nullptr, 0, 0, 0, 0, 0, nullptr, 0

// Most calls carry a second fault, such as a null PIN with no length, and the key number must
// still be the one reported. It has to fit five bits, as 31 is the highest that passes.
TEST(CommandArguments, KeyNumberAbove31IsReportedBeforeAnyOtherFault) {
    EXPECT_BAD_KEY(InternalAuthApdu(32, 0, 0, kA, 8, nullptr, 0));
    EXPECT_BAD_KEY(ExternalAuthApdu(32, 1, 0, kA, 8, nullptr, 0));
    EXPECT_BAD_KEY(ExternalAuthWithVerTicketApdu(0, 32, 1, 0, kA, 8, nullptr, 0));
    EXPECT_BAD_KEY(VerifyApdu(32, 1, 0, kA, 4));
    EXPECT_BAD_KEY(UnlockKeyApdu(32, 0));
    EXPECT_BAD_KEY(ChangePINApdu(32, 1, nullptr, 0));
    EXPECT_BAD_KEY(ChangePublicRSAKeyApdu(32, 1, nullptr, 0, nullptr, 0));
    EXPECT_BAD_KEY(ChangePrivateRSAKeyApdu(0, 32, 1, nullptr, 0, nullptr, 0));
    // 0x0105 would become key 5 if it were cut to a byte first, so the check must see the full
    // value.
    EXPECT_BAD_KEY(ChangeECCCurveDataFileApdu(0xE1, 0x0105, nullptr, 1, kB, 0, kC, 0, kD, 0, kE, 0));
    EXPECT_BAD_KEY(UnlockAndChangePublicECCKeyApdu(0xE1, 32, nullptr, 0, 0, 0));
    EXPECT_BAD_KEY(VAndEChangePINApdu(kD, 256, 0, 0, 0, 0, nullptr, 0, 32, 1, nullptr, 0));
    EXPECT_BAD_KEY(VAndEUnlockAndInvalidateKeyApdu(TARGETED, 32, 1));
    EXPECT_BAD_KEY(ChangeBiometricKeyApdu(32, 0, nullptr, 0, kB, 1, kC, 1));
    EXPECT_BAD_KEY(DeleteBiometricFingerApdu(32, 0, nullptr, 0));
    EXPECT_BAD_KEY(VerifyWithTicketApdu(0, 32, 0, 0, 0, kA, 17, nullptr, 0, nullptr, 0));
    EXPECT_BAD_KEY(ChangePinWithTicketApdu(32, nullptr, 0, nullptr, 0, nullptr, 0));
}

// Either half missing is enough: a null pointer with a length, or a pointer with length zero.
TEST(CommandArguments, RequiredDataNeedsPointerAndLength) {
    EXPECT_MISSING(WriteBinaryApdu(0, 0, nullptr, 4, 0));
    EXPECT_MISSING(UpdateBinaryApdu(0, 0, kA, 0, 0));
    EXPECT_MISSING(WriteRecordApdu(1, kA, 0));
    EXPECT_MISSING(UpdateRecordApdu(1, 4, 1, nullptr, 4));
    EXPECT_MISSING(AppendRecordApdu(1, kA, 0));
    EXPECT_MISSING(GetSessionKeyApdu(nullptr, 8));
    EXPECT_MISSING(GetAuthKeyFileIDApdu(0, kA, 0));
    EXPECT_MISSING(LoadEncryptedKeyApdu(0, 0, 0, 0, kA, 0));
    EXPECT_MISSING(LoadEncryptedKeyApdu(0, 0, 0, 1, kA, 0));
    EXPECT_MISSING(DesApdu(0, 0, nullptr, 8));
    EXPECT_MISSING(HashApdu(0, 0, kA, 0));
    EXPECT_MISSING(HashWithAlgorithmApdu(1, 0, 0, kA, 0));
    EXPECT_MISSING(ManageSecurityEnvApdu(0, 0, kA, 0));
    EXPECT_MISSING(ComputeDigitalSignatureApdu(kA, 0));
    // The other value is too long as well, since 513 alone counts as invalid further down. Missing
    // data is therefore looked for before bounds.
    EXPECT_MISSING(VerifyDigitalSignatureApdu(kA, 0, kB, 513));
    EXPECT_MISSING(VerifyDigitalSignatureApdu(kA, 65'536, kB, 0));
    EXPECT_MISSING(CreatePINApdu(1, 4, 3, 0, nullptr, 4, nullptr));
    EXPECT_MISSING(ChangeAESKeyApdu(0, 1, kA, 0));
    EXPECT_MISSING(ChangePublicRSAKeyApdu(0, 1, kA, 0, kB, 128));
    EXPECT_MISSING(ChangePrivateRSAKeyApdu(1, 0, 1, kA, 128, kB, 0));
    EXPECT_MISSING(ChangePrivateECCKeyApdu(0xE1, 0, kA, 0, 0, 0));
    EXPECT_MISSING(RsaWithPathApdu2(ENVELOPE, 0, 0, 0, kA, 20, kB, 0));
    EXPECT_MISSING(VAndEReadBinaryWithPathApdu(ENVELOPE, 8, kA, 0));
}

// Most lengths lie one step outside what is accepted: a PIN has 3 to 16 bytes, so 2 and 17 are
// refused, and a public exponent of 9 fails where 8 is sent.
TEST(CommandArguments, ValuesOutsideTheirBounds) {
    EXPECT_INVALID(ChangePINApdu(0, 1, kA, 2));
    EXPECT_INVALID(CreatePINApdu(1, 17, 3, 0, kA, 17, nullptr));
    EXPECT_INVALID(ChangeDESKeyApdu(0, 1, kA, 7));
    EXPECT_INVALID(CreateDESKeyApdu(1, 25, 3, 0, 0, kA, 25, nullptr));
    EXPECT_INVALID(ChangeAESKeyApdu(0, 1, kA, 15));
    EXPECT_INVALID(CreateAESKeyApdu(1, 33, 3, 0, 0, kA, 33, nullptr));
    EXPECT_INVALID(ChangePublicRSAKeyApdu(0, 1, kA, 9, kB, 128));
    EXPECT_INVALID(ChangePublicRSAKeyApdu(0, 1, kA, 3, kB, 513));
    EXPECT_INVALID(ChangePrivateRSAKeyApdu(1, 0, 1, kA, 513, kB, 128));
    EXPECT_INVALID(ChangePrivateRSAKeyApdu(1, 0, 1, kA, 128, kB, 513));
    EXPECT_INVALID(ChangePrivateECCKeyApdu(0xE1, 0, kA, 257, 0, 0));
    EXPECT_INVALID(ChangePublicECCKeyApdu(0xE1, 0, kA, 513, 0, 0));
    EXPECT_INVALID(ChangeECCCurveDataFileApdu(0xE1, 0, kA, 257, kB, 0, kC, 0, kD, 0, kE, 0));
    EXPECT_INVALID(VerifyDigitalSignatureApdu(kA, 20, kB, 513));
    // 65'535 would fit two length bytes on its own, but not together with the tags and the
    // signature inside the enclosing item.
    EXPECT_INVALID(VerifyCertificateApdu(kA, 65'535, kB, 128));
    EXPECT_INVALID(CreateDFJicsapApdu(kA, 17, 0, nullptr));
    EXPECT_INVALID(CreateDFDrenApdu(0, 0, kA, 17));
    EXPECT_INVALID(ChangeBiometricKeyApdu(0, 0, kA, 0, kB, 1, kC, 1));
    EXPECT_INVALID(ChangeBiometricKeyApdu(0, 0, kA, 20, kB, 10'001, kC, 1));
    EXPECT_INVALID(DeleteBiometricFingerApdu(0, 0, kA, 33));
    EXPECT_INVALID(VerifyWithTicketApdu(0, 0, 0, 0, 0, kA, 17, nullptr, 0, nullptr, 0));
    EXPECT_INVALID(VerifyWithTicketApdu(1, 0, 0, 0, 0, kA, 10'001, nullptr, 0, nullptr, 0));
    EXPECT_INVALID(ChangePinWithTicketApdu(0, nullptr, 0, nullptr, 0, nullptr, 0));
}

// These items have a single length byte. 255 still goes out as FF, but 256 would be cut to 00 and
// the card would read the value as something else.
TEST(CommandArguments, NothingGoesOutUnderACutLengthByte) {
    EXPECT_INVALID(VAndEGetDataApdu(kD, 256, 0, 0, 0, nullptr, 0, 0x0118));
    EXPECT_INVALID(VAndEVerifyApdu(kD, 256, 0x1112, 0, 1, 0, kA, 4));
    EXPECT_INVALID(RsaWithPathApdu(nullptr, 0, 1, 2, 1, kE, 256, 0, 0, 0, kA, 128));
    EXPECT_INVALID(ChangeMultipleKeys(kA, 4, kB, 256));
}

// Null with length zero is a legitimate empty value in several of these commands. Null with a
// length is a caller's mistake, and sending it as empty would create or change a key without its
// contents.
TEST(CommandArguments, ANullValueWithALengthIsNotSentAsAnEmptyOne) {
    EXPECT_INVALID(CreatePublicRSAKeyApdu(1, 1024, 3, 0, 0, nullptr, 3, kB, 128, nullptr));
    EXPECT_INVALID(CreatePrivateRSAKeyApdu(0, 1, 1024, 3, 0, 0, kA, 3, nullptr, 128, nullptr));
    EXPECT_INVALID(
        VAndECreatePrivateRSAKey2Apdu(ENVELOPE, 0, 1, 1024, 3, 0, 0, kA, 3, kB, 128, nullptr, 128, nullptr));
    EXPECT_INVALID(CreatePublicECCKeyApdu(0xE1, 1, 256, 3, 0, 0, nullptr, 65, 0, 0, nullptr));
    EXPECT_INVALID(CreatePrivateECCKeyApdu(0xE1, 1, 256, 3, 0, 0, nullptr, 32, 0, 0, nullptr));
    EXPECT_INVALID(ChangeECCCurveDataFileApdu(0xE1, 0, kA, 1, kB, 1, kC, 1, kD, 1, nullptr, 1));
    EXPECT_INVALID(ChangeBiometricKeyApdu(0, 0, kA, 20, nullptr, 100, kC, 1));
}

// A record file is sent with its record count, the size divided by the record length: 115 bytes in
// records of 10 make 11. A length of zero leaves nothing to divide by, whereas file type 1 is
// created with zero.
TEST(CommandArguments, RecordsNeedALength) {
    EXPECT_INVALID(CreateEFApdu(3, 0x2001, 100, 0, nullptr));
    EXPECT_INVALID(VAndECreateEFApdu(ENVELOPE, 6, 0x2001, 100, 0, nullptr));
}

}  // namespace
}  // namespace valcora::test
