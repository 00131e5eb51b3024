/*
 * Checks how PINs, fingers and the officer's key are verified, counted, cleared, changed and
 * deleted, judged by the bytes that reach a scripted card and the errors that come back. A test
 * queues replies with Script, calls the API and compares the commands in Sent with literal hex.
 * Script also starts a new record of commands, so it has to come before the calls whose commands
 * are counted. Commands beyond the queued replies are answered with success, so a script can stop
 * at the reply that matters. Modes and flags stay set until the test changes them, which makes the
 * order of steps count.
 */
#include <array>

#include "cardapi/key_wrapping.h"
#include "core/crypto/crypto_rsa.h"
#include "tests/cardapi/commands/scripted_api.h"
#include "tests/support/replacements/scripted_random.h"

namespace valcora::test {
namespace {

const std::string kChallenge = "00 01 02 03 04 05 06 07 90 00";
// The outer length 0F covers 4 bytes for 3F 00, 4 for the key 11 12 and 7 for tag 8F, which holds
// the inner command 00 20 00 80. That is a VERIFY without data: it asks for the key's state and
// tries no PIN.
const std::string kUserPinProbe = "80 36 00 00 00 00 0F 8B 02 3F 00 8B 02 11 12 8F 81 04 00 20 00 80";

class CredentialCommands : public ScriptedApi {
protected:
    void Verify(std::string_view pin) { api.VerifyPIN(kUserPin, ViewOf(pin).data(), LengthOf(ViewOf(pin))); }

    std::string EnrolledFingers(const std::string& controlInfo) {
        Script({kOk, controlInfo + kOk});
        // All ten flags start set, so a digit missing from the result proves that the call cleared
        // that flag.
        std::array<bool, 10> enrolled;
        enrolled.fill(true);
        api.GetEnrolledFingers(enrolled.data());
        std::string fingers;
        for (std::size_t finger = 0; finger < enrolled.size(); ++finger) {
            fingers += enrolled[finger] ? std::to_string(finger) : "";
        }
        return fingers;
    }
};

TEST_F(CredentialCommands, AnswersToACredentialHaveTheirOwnTable) {
    // The last digit of 63 Cx is the number of tries left: C0 means locked, C1 to CF a wrong PIN,
    // and D0 is no counter at all. 65 02 gets no meaning of its own here, although file commands
    // report it as ckeDeviceMemory. A lone 90 is not a status.
    const std::pair<const char*, const char*> cases[] = {
        {"90 00", "ckeOK"},
        {"63 C0", "ckePinLocked"},
        {"63 00", "ckePinIncorrect"},
        {"63 C1", "ckePinIncorrect"},
        {"63 CF", "ckePinIncorrect"},
        {"63 D0", "ckeFunctionFailed"},
        {"69 82", "ckeFunctionFailed"},
        {"65 02", "ckeFunctionFailed"},
        {"90", "ckeFunctionFailed"},
    };
    for (const auto& [reply, outcome] : cases) {
        Script({reply});
        EXPECT_EQ(OutcomeOf([&] { Verify("1234"); }), outcome) << reply;
        Script({reply});
        EXPECT_EQ(OutcomeOf([&] { api.ExternalAuthenticate(Pattern(8).data(), 8); }), outcome) << reply;
    }
    EXPECT_CK(api.ExternalAuthenticate(Pattern(8).data(), 0), ckeArgumentsBad);
}

TEST_F(CredentialCommands, TheSecureModeOrBothFlagBitsChooseTheChallenge) {
    const Texts clear{
        "80 36 00 00 00 00 16 8B 02 3F 00 8B 02 11 12 8F 81 0B 00 20 00 80 00 00 04 31 32 33 34"};
    // The PIN's digits do not travel: 18 hex is 24 bytes, four that name the key and twenty of
    // proof.
    const Texts proved{"00 84 00 00 00 00 08", "00 82 02 00 00 00 18 00 00 11 12 " +
                                                   ToHex(Hex("91431DB4BA1B10714F4952B9026AF17E4B4B1C85"))};
    const std::string provedProbe = "00 82 02 00 00 00 04 00 00 11 12";
    struct Case {
        bool secureMode;
        u32 flags;
        Texts verification;
        std::string blockedProbe;
    };
    // The first two rows split the flags, 0x00200000 alone and then all bits but that one, and
    // neither is enough. In the third row the flags change how the PIN is proved but leave the
    // probe as it was; secure mode changes both.
    const Case cases[] = {
        {false, 0x00200000, clear, kUserPinProbe},
        {false, 0xFFDFFFFF, clear, kUserPinProbe},
        {false, kProtectedFlags, proved, kUserPinProbe},
        {true, 0, proved, provedProbe},
    };
    for (const Case& row : cases) {
        api.Configure(auth_mode::kPin, row.secureMode, row.flags, nullptr);
        // One script serves both routes. The clear VERIFY finds its 90 00 at the end of this
        // reply, while the proof takes the eight bytes first and has its second command answered
        // with success.
        Script({kChallenge});
        Verify("1234");
        EXPECT_EQ(Sent(), row.verification) << row.flags;

        Script({"63 C0"});
        EXPECT_TRUE(api.IsPINBlocked(kUserPin));
        EXPECT_EQ(Sent()[0], row.blockedProbe) << row.flags;
    }
}

TEST_F(CredentialCommands, AnEmptyCredentialNeverLogsIn) {
    // VERIFY with an empty PIN is a probe, and a card may answer a probe with 90 00 because the
    // key was verified earlier. That success must not count as a login. A null pointer is treated
    // as empty even with a length of 4.
    EXPECT_CK(Verify(""), ckePinIncorrect);
    EXPECT_CK(api.VerifyPIN(kUserPin, nullptr, 4), ckePinIncorrect);
    EXPECT_EQ(Sent(), (Texts{kUserPinProbe, kUserPinProbe}));

    CryptoServices::CCryptoRSA hostKey;
    hostKey.GenerateKeyPair(1024);
    api.Configure(auth_mode::kPin, true, 0, &hostKey);
    EXPECT_CK(Verify(""), ckePinIncorrect);
    EXPECT_CK(api.VerifyFingerWithTicket(0, nullptr, 0), ckePinIncorrect);
    // The probe is still worth sending: its 63 C0 lets an empty PIN report a locked key.
    Script({"63 C0"});
    EXPECT_CK(Verify(""), ckePinLocked);
}

TEST_F(CredentialCommands, AShortChallengeIsNeverUsed) {
    std::array<u8, 8> challenge{};
    // Seven bytes arrive where eight were asked for. The 90 00 must not hide this, or the caller
    // would take a byte the card never sent for part of the challenge.
    Script({"01 02 03 04 05 06 07 90 00", kOk});
    EXPECT_CK(api.GetChallenge(8, challenge.data()), ckeDeviceError);

    api.m_secureMode = 1;
    EXPECT_CK(Verify("1234"), ckeDeviceError);
    // Sent(2) keeps the first two bytes of a command. Two requests for a challenge with no 00 82
    // after them show that no proof was sent.
    EXPECT_EQ(Sent(2), (Texts{"00 84", "00 84"}));
}

TEST_F(CredentialCommands, TriesCombineByAuthenticationMode) {
    struct Case {
        u8 mode;
        Texts answers;
        u32 tries;
    };
    // Mode 4 takes the larger count and mode 5 the smaller, with 63 00 standing for 0xFFFFFFFF. So
    // tries of 3 and 1 give 3 or 1, and 3 with an unknown count gives unknown in mode 4 but 3 in
    // mode 5.
    const Case cases[] = {
        {1, {"63 C3"}, 3},          {1, {"63 00"}, 0xFFFFFFFF},          {3, {"63 C0"}, 0},
        {4, {"63 C3", "63 C1"}, 3}, {4, {"63 C3", "63 00"}, 0xFFFFFFFF}, {5, {"63 C3", "63 C1"}, 1},
        {5, {"63 C3", "63 00"}, 3}, {5, {"63 00", "63 00"}, 0xFFFFFFFF},
    };
    for (const Case& row : cases) {
        api.Configure(row.mode, true, 0, nullptr);
        Script(row.answers);
        EXPECT_EQ(api.GetPINRemainingAttempts(1, false), row.tries) << int{row.mode};
        EXPECT_EQ(Sent().size(), row.answers.size());
    }

    api.m_authMode = 2;
    // Mode 2 uses up two replies before it fails, which is why the next call reads 63 C7 and
    // returns 7. The final 90 00 carries no counter, so it is an error and not a number.
    Script({"63 C3", "63 C3", "63 C7", kOk});
    EXPECT_CK(api.GetPINRemainingAttempts(1, false), ckeFunctionFailed);
    EXPECT_EQ(api.GetPINRemainingAttempts(0, false), 7U);
    EXPECT_CK(api.GetPINRemainingAttempts(0, false), ckeFunctionFailed);

    // The nines show what is written: the combined form leaves the second byte alone, the separate
    // form fills both and gives 255 for an unknown count.
    Bytes out{9, 9};
    api.m_authMode = auth_mode::kPinOrFinger;
    Script({"63 C2", "63 00", "63 C2", "63 00"});
    api.GetUserRemainingAttempts(out.data(), ICardAPI::kCombinedTries);
    EXPECT_EQ(out, (Bytes{2, 9}));
    api.GetUserRemainingAttempts(out.data(), ICardAPI::kSeparateTries);
    EXPECT_EQ(out, (Bytes{2, 255}));
}

TEST_F(CredentialCommands, TheOfficersTriesComeFromAProbeOfHisKey) {
    const Texts throughSelection{kSelectMf, "00 A4 02 0C 00 00 02 11 11", "00 82 00 80"};
    const Texts inEnvelope{"80 36 00 00 00 00 0F 8B 02 3F 00 8B 02 11 11 8F 81 04 00 20 00 80"};
    const Texts byLongId{"00 82 02 00 00 00 04 00 00 11 11"};
    struct Form {
        bool secureMode;
        bool viaSelect;
        Texts probe;
    };
    const std::pair<const char*, const char*> answers[] = {
        {"63 C4", "4"},
        {"63 C0", "0"},
        {"63 00", "255"},
        {"90 00", "ckeFunctionFailed"},
        {"63 D1", "ckeFunctionFailed"},
        {"69 83", "ckeFunctionFailed"},
    };
    for (const Form& form : {Form{false, true, throughSelection}, Form{true, true, throughSelection},
                             Form{false, false, inEnvelope}, Form{true, false, byLongId}}) {
        api.Configure(auth_mode::kPinAndFinger, form.secureMode, 0, nullptr);
        // The last command of a form is the probe, and those before it are selections that need a
        // 90 00 of their own.
        const Texts selections(form.probe.begin(), form.probe.end() - 1);
        const auto tries = [&] {
            // 7 is none of the expected counts, so an output left unwritten would show.
            u8 out = 7;
            api.GetSORemainingAttempts(&out, 0, form.viaSelect);
            return std::to_string(out);
        };
        for (const auto& [answer, outcome] : answers) {
            Texts replies(selections.size(), kOk);
            replies.push_back(answer);
            Script(replies);
            std::string result;
            const std::string error = OutcomeOf([&] { result = tries(); });
            EXPECT_EQ(error == "ckeOK" ? result : error, outcome) << answer << ", form " << form.probe.back();
            // A refusal may be followed by another command, so the start of the record is
            // compared. The minimum keeps the range valid when fewer commands were sent.
            const Texts sent = Sent();
            EXPECT_EQ(Texts(sent.begin(), sent.begin() + std::min(sent.size(), form.probe.size())),
                      form.probe);
        }
        Script(Texts(selections.size(), kOk));
        card.Suffer(sim::Outcome::Failed);
        EXPECT_CK(tries(), ckeFunctionFailed);
        EXPECT_EQ(Sent(), form.probe);
    }
}

// A clear that does not get through leaves the key verified for every process on the reader, so the caller
// must hear of it. The user's finger is cleared all the same.
TEST_F(CredentialCommands, ARefusedClearingIsReportedOnceEveryKeyIsCleared) {
    const std::string clear = "80 36 00 00 00 00 12 8B 02 3F 00 8F 81 0B 80 28 01 00 00 00 04 00 00 ";
    api.m_authMode = auth_mode::kPinAndFinger;
    // The first call uses three replies: the refusal, the command that follows it and the finger's
    // clearing. The second call uses two, which leaves the last 6F 00 for the officer's key 11 11.
    Script({"6F 00", kOk, kOk, kOk, kOk, "6F 00"});

    EXPECT_CK(api.ClearUserSecurityStatus(1), ckeDeviceError);
    EXPECT_CK(api.ClearUserSecurityStatus(1), ckeOK);
    EXPECT_CK(api.ClearUserSecurityStatus(0), ckeDeviceError);
    EXPECT_EQ(Sent(), (Texts{clear + "11 12", kAfterRefusal, clear + "11 22", clear + "11 12",
                             clear + "11 22", clear + "11 11", kAfterRefusal}));
}

TEST_F(CredentialCommands, WhatCannotBeWrappedSendsNothing) {
    const Bytes value = Pattern(24);
    const u8* e = kImportExponent.data();
    const ValcoraIEFAccessCondition rules{KeyAccess::OfficerKey, auth_mode::kPin};
    api.m_flags = kProtectedFlags;

    const Bytes modulus(160, 0xC3);
    for (const u32 length : {0U, 2U, 17U}) {
        EXPECT_CK(api.ChangePIN(kUserPin, value.data(), length, true, e, 3, modulus.data(), 160),
                  ckePinLenRange);
        EXPECT_CK(api.CreatePIN(kUserPin, 3, value.data(), length, nullptr, e, 3, modulus.data(), 160),
                  ckePinLenRange);
    }
    // The 26 bytes are one too few for a PIN: three fixed bytes and the field of 16 leave 7 for
    // padding, and PKCS #1 v1.5 needs 8. The 160 zero bytes are long enough but amount to a
    // modulus of zero.
    for (const Bytes& bad : {Bytes{}, Bytes(26, 0xC3), Bytes(160)}) {
        const u32 size = LengthOf(bad);
        EXPECT_CK(api.ChangePIN(kUserPin, value.data(), 8, true, e, 3, bad.data(), size), ckeArgumentsBad);
        EXPECT_CK(api.CreateTicketKey(e, bad.data(), size), ckeArgumentsBad);
        EXPECT_CK(api.ChangeDESKey(kOfficer, value.data(), 24, e, 3, bad.data(), size), ckeArgumentsBad);
        EXPECT_CK(api.CreateDESKey(kOfficer, 3, value.data(), 24, rules, e, 3, bad.data(), size),
                  ckeArgumentsBad);
    }
    EXPECT_CK(api.ChangeDESKey(kOfficer, value.data(), 12, e, 3, modulus.data(), 160), ckePinLenRange);
    api.m_secureMode = 1;
    EXPECT_CK(api.ChangeDESKey(kOfficer, value.data(), 8, e, 3, modulus.data(), 160), ckePinLenRange);
    EXPECT_EQ(Sent(), Texts{});
}

// With the exponent 1 the block travels as it was built. The generator gives zeros at both ends of the
// padding and a run of them inside, and again among the bytes drawn in their place.
TEST_F(CredentialCommands, AWrappedPinFillsAFixedField) {
    const Bytes modulus(160, 0xC3);
    const u8 exponent = 1;
    api.m_secureMode = 1;
    // The three bytes are 00 02 in front and the 00 that ends the padding, so 160 - 3 - 16 leaves
    // 141.
    constexpr std::size_t kPaddingSize = 160 - 3 - card_key::kMaxPinLength;
    Bytes drawn = Pattern(kPaddingSize);
    for (const std::size_t zero : std::initializer_list<std::size_t>{0, 1, 70, 71, 72, kPaddingSize - 1}) {
        drawn[zero] = 0;
    }
    // Six groups for the six zeros above, each ending in a byte that can be used. A zero left in
    // the padding would end it early for whoever unpacks the block.
    const Bytes drawnAgain = Hex("00 00 5A  00 A5  5B  00 00 00 5C  5D  5E");

    std::vector<Bytes> paddings;
    for (int i = 0; i < 2; ++i) {
        QueueRandomBytes(drawn);
        QueueRandomBytes(drawnAgain);
        api.ChangePIN(kUserPin, ViewOf("1234").data(), 4, false, &exponent, 1, modulus.data(), 160);
        const ByteView load = card.Commands().back();
        EXPECT_EQ(ToHex(load.first(9)), "80 24 04 80 00 00 A0 00 02");
        // The PIN is filled with zeros to 16 bytes, so the block's layout does not depend on its
        // length.
        EXPECT_EQ(ToHex(load.subspan(9 + kPaddingSize)), "00 31 32 33 34 " + ToHex(Bytes(12)));

        Bytes padding(load.begin() + 9, load.begin() + 9 + kPaddingSize);
        EXPECT_EQ(std::ranges::count(padding, 0), 0) << ToHex(padding);
        paddings.push_back(padding);
        // Apart from the zeros, the padding is what the generator gave.
        for (std::size_t at = 0; at < kPaddingSize; ++at) {
            padding[at] = drawn[at] == 0 ? 0 : padding[at];
        }
        EXPECT_EQ(ToHex(padding), ToHex(drawn));
        // Reversed, the same bytes give the second round a different padding, with zeros at 0, 68,
        // 69, 70, 139 and 140.
        std::ranges::reverse(drawn);
    }
    EXPECT_NE(paddings[0], paddings[1]) << "the padding must be fresh";
}

TEST_F(CredentialCommands, EnrolledFingersComeFromTheKeysControlInformation) {
    // The last two bytes of tag 8B are a bit map: 0285 has bits 0, 2, 7 and 9 set. In FFFC00 the
    // first byte is ignored and bits 10 to 15 belong to no finger.
    EXPECT_EQ(EnrolledFingers("6F 09 83 02 11 22 8B 03 00 02 85"), "0279");
    EXPECT_EQ(EnrolledFingers("6F 05 8B 03 FF FC 00"), "");
    for (const char* malformed :
         {"6F 04 8B 02 00 00", "6F 04 83 02 11 22", "6F 02 8B 00", "6F 05 8B 03 00", "6F", ""}) {
        EXPECT_CK(EnrolledFingers(malformed), ckeDeviceError) << malformed;
    }
}

TEST_F(CredentialCommands, FingersAreDeletedFromAnUnblockedKey) {
    const std::string selectFingers = "00 A4 02 0C";
    const std::string probe = "80 36 00 00";
    std::array<bool, ICardAPI::kFingerCount> fingers{};
    Script({kOk, kOk, "63 C3"});
    api.DeleteFingers(fingers.data());
    EXPECT_EQ(Sent(4), (Texts{"00 A4 00 0C", selectFingers, probe, kAfterRefusal}));

    // The counter at 63 C0 adds a reset, 00 2C, ahead of the deletions. P1 holds the finger in its
    // high half, so finger 1 gives 11 and finger 9 gives 91.
    fingers[1] = fingers[9] = true;
    Script({kOk, kOk, "63 C0"});
    api.DeleteFingers(fingers.data());
    EXPECT_EQ(Sent(4), (Texts{"00 A4 00 0C", selectFingers, probe, kAfterRefusal, selectFingers,
                              "00 2C 03 80", "00 24 11 80", "00 24 91 80"}));
}

TEST_F(CredentialCommands, AFingersTemplateIsOneWholeTlv) {
    const auto sizeOf = [&](const std::string& reply) {
        Script({kOk, kOk, reply + kOk});
        u32 length = 0;
        api.GetBiometricKeyData(3, nullptr, &length);
        return length;
    };
    // The size counts tag, length and value: 0128 is 296, plus 4 bytes in front makes 300. Bytes
    // after the value are not counted, as the trailing FF shows.
    EXPECT_EQ(sizeOf("EA 82 01 28" + ToHex(Bytes(296))), 300U);
    EXPECT_EQ(sizeOf("EA 81 01 00 FF"), 4U);
    EXPECT_EQ(sizeOf("EA 01 00 FF"), 3U);
    EXPECT_EQ(sizeOf("EA"), 1U);
    // One byte more is announced than was sent, 297 against 296, and the next reply breaks off
    // inside its length.
    EXPECT_CK(sizeOf("EA 82 01 29" + ToHex(Bytes(296))), ckeGeneralError);
    EXPECT_CK(sizeOf("EA 82 01"), ckeGeneralError);
}

}  // namespace
}  // namespace valcora::test
