/*
 * Follows PINs, the officer's key, the transport key, fingers and tickets through their lives on a
 * simulated card. The tests act through the card API, and then look straight into the card for its
 * verified keys, tries left and stored secrets, so that the library's word is not the only
 * evidence. The helpers fetch the two kinds of ticket and reset the card. Several tests run over
 * more than one profile, since a secret may cross to the card in the clear with the Standard
 * profile and must stay hidden with the others.
 */
#include <array>

#include "cardapi/key_wrapping.h"
#include "cardapi/pin_policy.h"
#include "tests/cardapi/card/issued_card.h"
#include "tests/cardapi/card/reference_crypto.h"
#include "tests/support/between_tests.h"
#include "tests/support/log_capture.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

using Ticket = std::array<u8, ICardAPI::kTicketSize>;

// Verifies the finger, fetches the ticket that this earned, and decrypts it in place with the host
// key. An error from any step passes through as an exception, which the callers test for.
Ticket FingerTicket(IssuedCard& issued, u8 finger, ByteView sample) {
    issued.api.VerifyFingerWithTicket(finger, sample.data(), LengthOf(sample));
    const Bytes plain = OutputOf([&](u8* out, u32* length) {
        issued.api.GetVerificationTicket(out, length);
        issued.hostKey.Decrypt(out, length);
    });
    Ticket ticket{};
    EXPECT_EQ(plain.size(), ticket.size());
    // Copies no more than both sides hold, so a ticket of the wrong length fails the check above
    // without overrunning the array.
    std::copy_n(plain.begin(), std::min(plain.size(), ticket.size()), ticket.begin());
    return ticket;
}

// The length starts at 0 and is purely a result here: the call has to set it to the full size of a
// ticket.
Ticket CardTicket(IssuedCard& issued) {
    Ticket ticket{};
    u32 length = 0;
    issued.api.SetUpTicketKey(ticket.data(), &length);
    EXPECT_EQ(length, ticket.size());
    return ticket;
}

// The reset comes from another connection, and PC/SC refuses further use of the library's own one
// until it has reconnected. The last check makes sure that no credential survived, so whatever is
// verified later was earned after the reset.
void ResetCard(IssuedCard& issued) {
    issued.reader.ResetCard();
    ASSERT_EQ(TirelReconnect(issued.api.m_talker, TirelLib::kProtocolT1, true), TirelResult::Ok);
    ASSERT_TRUE(issued.card.VerifiedKeys().empty());
}

using LoggedCredentials = testing::TestWithParam<i32>;

TEST_P(LoggedCredentials, APinIsVerifiedBlockedUnblockedAndChanged) {
    IN_A_PROCESS_OF_ITS_OWN();
    constexpr std::string_view kNewSecret = "sixteen-byte-pin";
    const LogCapture logs{GetParam()};
    for (const sim::Profile profile : kTransferProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        IssuedCard issued{profile};
        ValcoraCardAPI& api = issued.api;
        EXPECT_TRUE(api.IsAuthKeyFile(kUserPin));
        api.ClearUserSecurityStatus(1);
        api.ClearUserSecurityStatus(0);
        EXPECT_FALSE(api.IsAuthKeyFile(kUserPin));
        // The transport key is no part of the user's or the officer's status, so it alone remains.
        EXPECT_EQ(issued.card.VerifiedKeys(), std::vector<u16>{card_key::kTransport});

        // An empty PIN is refused at no cost, as the count is still 3 afterwards. The two wrong
        // ones bring it to 1 and the third blocks the PIN, after which even the right one is
        // answered with ckePinLocked.
        EXPECT_CK(issued.Verify(kUserPin, ""), ckePinIncorrect);
        EXPECT_EQ(api.GetPINRemainingAttempts(1, true), 3U);
        EXPECT_CK(issued.Verify(kUserPin, "wrong"), ckePinIncorrect);
        EXPECT_CK(issued.Verify(kUserPin, "wrong"), ckePinIncorrect);
        EXPECT_EQ(api.GetPINRemainingAttempts(1, true), 1U);
        EXPECT_FALSE(api.IsPINBlocked(kUserPin));
        EXPECT_CK(issued.Verify(kUserPin, "wrong"), ckePinLocked);
        EXPECT_CK(issued.Verify(kUserPin, kUserSecret), ckePinLocked);
        EXPECT_TRUE(api.IsPINBlocked(kUserPin));

        EXPECT_CK(api.UnblockKey(kUserPin), ckeDeviceError);
        issued.Verify(kOfficer, kOfficerSecret);
        api.UnblockKey(kUserPin);
        // Drops the officer again, so that the next change is tried with neither the officer nor
        // the PIN verified and has to be refused.
        api.ClearKeySecurityStatus(kOfficer);
        EXPECT_CK(issued.ChangePin(kUserPin, kNewSecret), ckeDeviceError);
        issued.Verify(kUserPin, kUserSecret);
        issued.ChangePin(kUserPin, kNewSecret);
        EXPECT_CK(issued.Verify(kUserPin, kUserSecret), ckePinIncorrect);
        EXPECT_CK(issued.Verify(kUserPin, kNewSecret), ckeOK);

        for (const std::string_view secret : {kOfficerSecret, kUserSecret, kNewSecret, {"VALCORA1"}}) {
            // An equality, so the Standard profile must show the secret. That proves that the
            // search can find one, and gives the negative answer for the other profiles its
            // weight. The logs may not hold it with any of these profiles.
            EXPECT_EQ(issued.Saw(ViewOf(secret)), profile == sim::Profile::Standard) << secret;
            EXPECT_FALSE(Contains(logs.AllText(), std::string{secret}));
        }
    }
    // Shows that the logs were being written at this debug level, as an empty log would hide the
    // secrets too.
    EXPECT_TRUE(Contains(logs.SecondaryText(), "  CTokenTirel::VerifyTransportationKey "));
}

FOR_EVERY_DEBUG_LEVEL(LoggedCredentials);

TEST(Credentials, TheOfficersKeyIsCreatedProvedAndChanged) {
    const Bytes key = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    const Bytes newKey = Hex("FEDCBA9876543210 DCBA9876543210FE BA9876543210FEDC");
    for (const sim::Profile profile : kTransferProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        IssuedCard issued{profile};
        ValcoraCardAPI& api = issued.api;
        const Bytes& modulus = issued.importModulus;
        // Proves possession of a key: the card gives eight random bytes and expects them back
        // encrypted under triple DES. The officer's key has to be selected before the challenge is
        // fetched.
        const auto answerWith = [&](const Bytes& value) {
            Bytes challenge(8);
            api.SelectMF();
            api.SelectEF(kOfficer, nullptr);
            api.GetChallenge(8, challenge.data());
            api.ExternalAuthenticate(Encrypted("des-ede3-ecb", value, challenge).data(), 8);
        };
        EXPECT_FALSE(api.IsSOChallengeResponse());

        // The issued card has a PIN under this identifier, which must go before a key can take its
        // place.
        api.DeleteFile(FIDInMFPathFID{card_key::kOfficer});
        api.CreateDESKey(kOfficer, 5, key.data(), 24, ValcoraIEFAccessCondition{KeyAccess::OfficerKey, 1},
                         kImportExponent.data(), 3, modulus.data(), LengthOf(modulus));
        EXPECT_TRUE(api.IsSOChallengeResponse());
        answerWith(key);
        api.ChangeDESKey(kOfficer, newKey.data(), 24, kImportExponent.data(), 3, modulus.data(),
                         LengthOf(modulus));
        // The old key is refused and costs one of the five tries given at creation, which leaves
        // the 4 read below. Both ways of asking must agree, and asking must not use up a try
        // itself.
        EXPECT_CK(answerWith(key), ckePinIncorrect);
        for (const bool viaSelect : {true, false}) {
            u8 tries = 0;
            api.GetSORemainingAttempts(&tries, 0, viaSelect);
            EXPECT_EQ(tries, 4);
        }
        EXPECT_CK(answerWith(newKey), ckeOK);

        EXPECT_EQ(issued.Saw(key), profile == sim::Profile::Standard);
        EXPECT_EQ(issued.Saw(newKey), profile == sim::Profile::Standard);
    }
}

TEST(Credentials, UnblockingCanBeLimitedOrForbidden) {
    IssuedCard issued;
    // The limit is looked up in the card itself, to show that the attribute arrived there.
    issued.api.SetKeyAttribute8C(kUserPin, 2);
    EXPECT_EQ(issued.card.Find("", card_key::kUserPin)->key.unblockLimit, 2);
    EXPECT_TRUE(issued.api.IsEFAccessible(kUserPin));

    // Now the access conditions forbid what the limit of 2 still allowed, and the PIN counts as
    // inaccessible.
    issued.api.SetAccessConditions(kUserPin, ValcoraIEFAccessCondition{KeyAccess::UserPin, 1, 0x0AFF0F00});
    EXPECT_FALSE(issued.api.IsEFAccessible(kUserPin));
}

TEST(Credentials, TheTransportPinIsASettingAndItsRefusalIsNotReported) {
    IssuedCard issued;
    issued.api.ClearTransportKeyStatus();
    MachineSettings().SetBinary("TransparentPinValue", ViewOf("other-pin"));
    // The setting does not match the card's key, yet the call reports success; only the card's own
    // state tells that nothing was verified.
    EXPECT_CK(issued.api.VerifyTransportationKey(), ckeOK);
    EXPECT_FALSE(issued.card.IsVerified(card_key::kTransport));

    // From here on the setting is right, so another attempt would succeed. That the key stays
    // unverified below therefore proves that no attempt was made.
    issued.card.Find("", card_key::kTransport)->key.secret = Hex(ToHex(ViewOf("other-pin")));
    // Each refusal costs one of the key's tries, so the card that refused it is not given it again until
    // the next Connect forgets the refusal.
    const std::size_t commands = issued.card.Log().size();
    issued.api.VerifyTransportationKey();
    EXPECT_FALSE(issued.card.IsVerified(card_key::kTransport));
    EXPECT_EQ(issued.card.Log().size(), commands + 1) << "only the selection of the master file";
    issued.api.ForgetTransportPinRefusal();
    issued.api.VerifyTransportationKey();
    EXPECT_TRUE(issued.card.IsVerified(card_key::kTransport));
}

TEST(Credentials, ANewPinMustPassTheCardsRulesAndHistory) {
    IssuedCard issued;
    ValcoraCardAPI& api = issued.api;
    const auto putRules = [&](const IFID& file, u16 tag, const char* rules) {
        api.CreateDataObject(file, 100, ValcoraDOFAccessCondition{DOFAccess::Free, 1});
        api.PutData(file, tag, 12, Hex(rules).data());
    };
    putRules(FIDInMFPathFID{0xEEEE}, 0x2C2, "00 08 10 00 00 00 00 00 00 00 00 00");
    // The seven characters are too few for the rule just stored. The same PIN passes when the last
    // argument turns the check off, and passes for the officer, whom this rule does not bind.
    EXPECT_CK(issued.ChangePin(kUserPin, "seven77", true), ckePinLenRange);
    EXPECT_CK(issued.ChangePin(kUserPin, "seven77", false), ckeOK);
    EXPECT_CK(issued.ChangePin(kOfficer, "seven77", true), ckeOK);

    // Rules in the folder go before those in the master file: "first" has only five characters and
    // is accepted below.
    putRules(FIDInDFPathFID{0xEEEE, "QENPKCS"}, 0x2C2, "00 04 10 00 00 00 00 00 00 02 00 00");
    putRules(FIDInDFPathFID{0xEEEF, "QENPKCS"}, 0x2C3, "00 04 10 00 00 01 00 00 00 00 00 00");
    // Forty bytes in records of twenty make room for two SHA-1 digests. After three PINs the
    // history holds "third" and "second", and "first" has been pushed out, so it alone may be used
    // again.
    api.CreateCyclicEF(FIDInDFPathFID{0xB000, "QENPKCS"}, 40, 20,
                       ValcoraEFAccessCondition{EFAccess::Free, 1});
    for (const char* pin : {"first", "second", "third"}) {
        issued.ChangePin(kUserPin, pin, true);
        AppendToPinHistory(api, kUserPinPolicy, ViewOf(pin));
    }
    EXPECT_EQ(issued.card.Find("QENPKCS", 0xB000)->records.front(), DigestOf("SHA1", ViewOf("third")));
    EXPECT_CK(issued.ChangePin(kUserPin, "third", true), ckePinInvalid);
    EXPECT_CK(issued.ChangePin(kUserPin, "second", true), ckePinInvalid);
    // The two refused changes have left the PIN as it was.
    EXPECT_CK(issued.Verify(kUserPin, "third"), ckeOK);
    EXPECT_CK(issued.ChangePin(kUserPin, "first", true), ckeOK);
    EXPECT_CK(issued.ChangePin(kOfficer, "no capital", true), ckePinInvalid);
}

// The history holds unsalted digests, which give a short PIN away as surely as the PIN itself.
TEST(Credentials, TheTraceHidesWhatGoesToAndFromThePinHistories) {
    // The two protocols carry commands and replies differently, so the hiding is tested under
    // each.
    for (const u32 protocol : {platform::pcsc::kProtocolT1, platform::pcsc::kProtocolT0}) {
        SCOPED_TRACE(protocol);
        IssuedCard issued;
        ValcoraCardAPI& api = issued.api;
        if (protocol == platform::pcsc::kProtocolT0) {
            issued.reader.SetProtocol(protocol);
            // A protocol is settled when a connection is made, so the new choice needs a
            // reconnection to take effect.
            ASSERT_EQ(TirelReconnect(api.m_talker, TirelLib::kProtocolT0, true), TirelResult::Ok);
        }
        api.m_talker->SetLogBufferSize(TirelLib::kTraceBufferSize);
        for (const PinPolicy& policy : {kUserPinPolicy, kOfficerPinPolicy}) {
            api.CreateCyclicEF(FIDInDFPathFID{policy.historyFile, "QENPKCS"}, 40, 20,
                               ValcoraEFAccessCondition{EFAccess::Free, 1});
            AppendToPinHistory(api, policy, ViewOf("123456"));
            AppendToPinHistory(api, policy, ViewOf("654321"));
            // Checking the older PIN makes the library read the history back, so the trace holds
            // digests going both ways.
            EXPECT_CK(CheckPinPolicy(api, policy, ViewOf("123456")), ckePinInvalid);
        }
        // Goes in as the room in the buffer and comes out as the length of the trace, which bounds
        // the text below.
        u32 length = TirelLib::kTraceBufferSize;
        Bytes trace(length);
        api.m_talker->GetLogContents(trace.data(), &length);
        const std::string text(trace.begin(), trace.begin() + length);

        // The digest is starred out but the status stays legible. Finding this line also proves
        // that the read was traced at all.
        EXPECT_TRUE(
            Contains(text, "R-APDU\t** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** ** 90 00"))
            << text;
        for (const char* pin : {"123456", "654321"}) {
            // Four bytes in a row are enough to find the PIN.
            EXPECT_FALSE(Contains(text, ToHex(ByteView{DigestOf("SHA1", ViewOf(pin))}.first(4)))) << text;
        }
    }
}

TEST(Tickets, OutlastACardReset) {
    IssuedCard issued{sim::Profile::Biometric, auth_mode::kFinger};
    ValcoraCardAPI& api = issued.api;
    const Bytes sample = Pattern(700);
    issued.Enrol(2, sample);
    // Makes a ticket key but names no host key, without which neither ticket can be handed out.
    api.CreateTicketKey(kImportExponent.data(), nullptr, 0);
    EXPECT_CK(FingerTicket(issued, 2, sample), ckeGeneralError);
    EXPECT_CK(CardTicket(issued), ckeGeneralError);

    issued.MakeHostKey();
    // One byte less than the enrolled sample is another sample.
    EXPECT_CK(FingerTicket(issued, 2, Pattern(699)), ckePinIncorrect);
    const Ticket finger = FingerTicket(issued, 2, sample);
    const Ticket card = CardTicket(issued);
    ResetCard(issued);

    // The finger's ticket comes first and the card's second. A wrong second ticket is reported as
    // an invalid ticket, a wrong first one as a wrong credential, and a length of 15 as a failed
    // call. None of the three may leave the fingers verified.
    EXPECT_CK(api.AuthenticateWithTicket(kFingers, finger.data(), 16, finger.data(), 16, true),
              ckeQenTicketInvalid);
    EXPECT_CK(api.AuthenticateWithTicket(kFingers, card.data(), 16, card.data(), 16, true), ckePinIncorrect);
    EXPECT_CK(api.AuthenticateWithTicket(kFingers, finger.data(), 15, card.data(), 16, true),
              ckeFunctionFailed);
    EXPECT_FALSE(issued.card.IsVerified(card_key::kFingers));

    api.AuthenticateWithTicket(kFingers, finger.data(), 16, card.data(), 16, true);
    EXPECT_EQ(issued.card.VerifiedKeys(), (std::vector<u16>{card_key::kFingers, card_key::kTicket}));
    ResetCard(issued);
    // The last argument decides whether the ticket key stays verified beside the fingers: it did
    // with true above, and does not with false.
    api.AuthenticateWithTicket(kFingers, finger.data(), 16, card.data(), 16, false);
    EXPECT_EQ(issued.card.VerifiedKeys(), std::vector<u16>{card_key::kFingers});
}

TEST(Tickets, TheTicketKeyIsMadeOnceAndTheTransportKeyDroppedAgain) {
    for (const sim::Profile profile : {sim::Profile::Protected, sim::Profile::Secure}) {
        IssuedCard issued{profile};
        issued.MakeHostKey();
        // The first round has to make the ticket key and the second finds it there. Both must end
        // with the ticket key alone verified, so a transport key used on the way has to be
        // dropped.
        for (const char* round : {"without the key", "with it"}) {
            SCOPED_TRACE(round);
            ResetCard(issued);
            const Ticket ticket = CardTicket(issued);
            EXPECT_EQ(ToHex(ticket), ToHex(issued.card.State().tickets.byKey.at(card_key::kTicket)));
            EXPECT_EQ(issued.card.VerifiedKeys(), std::vector<u16>{card_key::kTicket});
        }
    }
}

TEST(Tickets, OneOfAnotherLengthIsRefused) {
    IssuedCard issued{sim::Profile::Protected};
    issued.MakeHostKey();
    const Bytes modulus = OutputOf([&](u8* out, u32* length) { issued.hostKey.GetModulus(out, length); });
    for (const std::size_t size : {15, 17}) {
        // Properly encrypted for the host key, so decryption succeeds and only the length, 15 or
        // 17 instead of 16, is left to object to.
        const Bytes encrypted = WrapWithPublicKey({kImportExponent, modulus}, Pattern(size));
        issued.card.InjectFault(sim::StartsWith(Hex("00 CA 01 1E")),
                                sim::Fault::Reply(Hex(ToHex(encrypted) + "90 00")));
        Ticket ticket{};
        // Starts at 16, so that the 0 found afterwards is known to come from the failed call.
        u32 length = 16;
        EXPECT_CK(issued.api.SetUpTicketKey(ticket.data(), &length), ckeGeneralError);
        EXPECT_EQ(length, 0U);
    }
}

TEST(Fingers, AreListedReadAndDeletedEvenWhenTheKeyIsBlocked) {
    using Flags = std::array<bool, ICardAPI::kFingerCount>;
    IssuedCard issued{sim::Profile::Biometric, auth_mode::kPinOrFinger};
    const auto enrolled = [&] {
        Flags flags{};
        issued.api.GetEnrolledFingers(flags.data());
        return flags;
    };
    for (const u8 finger : Bytes{0, 4, 9}) {
        issued.Enrol(finger, Pattern(20));
    }
    EXPECT_EQ(enrolled(), (Flags{1, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    const Bytes data =
        OutputOf([&](u8* out, u32* length) { issued.api.GetBiometricKeyData(9, out, length); });
    EXPECT_EQ(ToHex(ByteView{data}.last(2)), "F0 09");

    // Blocks the key behind the fingers. Deleting one finger must work all the same, and gives the
    // key its full number of tries again.
    issued.card.Find("", card_key::kFingers)->key.triesLeft = 0;
    issued.api.DeleteFinger(4);
    EXPECT_EQ(issued.card.TriesLeft(card_key::kFingers), kTryLimit);
    EXPECT_EQ(enrolled(), (Flags{1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // The flags just read serve as the list of fingers to delete; the temporary array lives until
    // the call has returned.
    issued.api.DeleteFingers(enrolled().data());
    EXPECT_EQ(enrolled(), Flags{});
}

}  // namespace
}  // namespace valcora::test
