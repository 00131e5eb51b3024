// Turning the card into a new, empty token.
#include <algorithm>
#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "cardapi/admin_file_state.h"
#include "cardapi/data_objects.h"
#include "cardapi/key_wrapping.h"
#include "cardapi/pin_policy.h"
#include "core/arguments.h"
#include "core/settings.h"
#include "platform/clock.h"
#include "token/admin/card_structure.h"
#include "token/admin/card_wipe.h"
#include "token/admin/user_credentials.h"
#include "token/auth/credential_lengths.h"
#include "token/auth/credential_writer.h"
#include "token/auth/officer_key.h"
#include "token/auth/pin_dialog.h"
#include "token/auth/random_pin.h"
#include "token/cache/card_mod_folder.h"
#include "token/card_files.h"
#include "token/policy/card_settings.h"
#include "token/policy/policy_coding.h"
#include "token/policy/policy_record.h"
#include "token/valcora_token.h"

namespace valcora {

// What the officer of the new token authenticates with.
struct OfficerCredential {
    SecureBytes value;
    bool isKey;
};

namespace {

constexpr std::array<u8, 3> kKnownCardIdentity{0x00, 0x03, 0x10};
constexpr u16 kCardIdentityReadSize = 5;
constexpr std::array<u8, 2> kFingerprintsOn{0x00, 0x03};

constexpr u8 kPinObjectTries = 10;

constexpr u32 kSettlingMilliseconds = 1000;

CardCounters NextCounters(CardCounters counters) {
    return {NextObjectChangeCounter(counters.objects), static_cast<u8>(counters.pins + 1)};
}

// A challenge-response officer is not asked here, since the credential is the new key. Such an officer
// answers a challenge beforehand, or else the card refuses the wipe.
void AuthenticatePreviousOfficer(ICardAPI& card, ByteView credential) {
    bool hasKey = false;
    IgnoringCardErrors([&] { hasKey = card.IsSOChallengeResponse(); });
    if (!hasKey) {
        // The length of a key is no PIN's: presented, it would only cost a try.
        RequireStorablePin(credential);
        card.VerifyPIN(ShortFID{card_key::kOfficer}, credential.data(), LengthOf(credential));
    }
}

void SwitchFingerprintsOnIfSet(ICardAPI& card) {
    if (IsBioEnabled()) {
        IgnoringCardErrors([&] { WriteDataObject(card, PathFID{}, card_tag::kFeatures, kFingerprintsOn); });
    }
}

// By the policy that is now on the card. ckePinLenRange for what the card could not hold.
OfficerCredential ChooseOfficerCredential(ICardAPI& card, ByteView credential) {
    bool isKey = false;
    IgnoringCardErrors([&] { isKey = IsAdminChallengeResponse(card); });
    if (!isKey) {
        RequireStorablePin(credential);
        return {SecureCopy(credential), false};
    }
    SecureBytes key = ExpandOfficerKey(credential);
    if (key.size() != kOfficerKeySize) {
        throw ckePinLenRange{};
    }
    return {std::move(key), true};
}

void DeleteFolder(ValcoraCardAPI& card, const char* name, bool knownToExist) {
    try {
        DeleteFolderIfPresent(card, name);
    } catch (const ckeTokenWriteProtected&) {
        throw;
    } catch (const ckExcept&) {
        // Going on would take the user's PIN away from objects that stay, and hand them to a new officer.
        if (knownToExist) {
            throw;
        }
    }
}

// Any program may make an officer's key where the master file has none, so a key of the run's own, whose
// value nobody learns, serves to take away what a run cut off before the officer's key left behind, and goes
// with it, also on an issued card: kept, it would pass there for the issuer's key, which the run then
// verifies with a credential that it cannot match.
bool DeleteTokenKeysWithStandInOfficer(ValcoraCardAPI& card) {
    const SecureBytes pin = RandomPolicyPin(PinRules::Of({}));
    bool gone = false;
    CreatingKeys(card, {card_key::kOfficer}, [&] {
        CredentialWriter{card}.CreatePin(card_key::kOfficer, 0, pin, nullptr);
        card.VerifyPIN(ShortFID{card_key::kOfficer}, pin.data(), LengthOf(pin));
        gone = DeleteTokenKeys(card, IssuedOfficer::Delete);
    });
    return gone;
}

// The keys of the master file yield to the officer of the old token. A finished token's was verified before;
// a run that was cut off left keys that its own officer's key guards, which verifies with the same
// credential, or left that key still in its creation state, where no rule counts.
void DeleteTokenKeysOfAnyRun(ValcoraCardAPI& card, bool wasInitialized, ByteView credential) {
    if (DeleteTokenKeys(card, IssuedOfficer::Keep)) {
        return;
    }
    if (!wasInitialized) {
        const u16 officer = card_key::kOfficer;
        if (!HasIssuedKey(card, officer) && IsKeyInCreation(card, officer)) {
            DeleteFromMasterFile(card, {officer});
        }
        if (IsMissingFromMasterFile(card, officer)) {
            if (DeleteTokenKeysWithStandInOfficer(card)) {
                return;
            }
        } else {
            AuthenticatePreviousOfficer(card, credential);
            if (DeleteTokenKeys(card, IssuedOfficer::Keep)) {
                return;
            }
        }
    }
    // Making the new keys would fail over the old ones, with the old token already gone.
    throw ckeTokenWriteProtected{};
}

void WipePreviousToken(ValcoraCardAPI& card, bool wasInitialized, ByteView credential) {
    DeleteFolder(card, card_folder::kApplication, wasInitialized);
    DeleteFolder(card, card_folder::kCardModule, false);
    DeleteFromMasterFile(card, {card_file::kVerificationType});
    DeleteTokenKeysOfAnyRun(card, wasInitialized, credential);
}

void CreateImportKeys(ValcoraCardAPI& card) {
    card.SelectMF();
    if (card.IsProtected()) {
        card.OpenKeyImportSession(kImportKeyBits, kImportExponent.data(), LengthOf(kImportExponent));
        IgnoringCardErrors([&] { ActivateMasterFile(card); });
    }
}

void AuthenticateNewOfficer(ValcoraToken& token, const CredentialWriter& writer,
                            const OfficerCredential& officer) {
    ICardAPI& card = token.Card();
    const ShortFID key{card_key::kOfficer};
    if (!officer.isKey) {
        card.VerifyPIN(key, officer.value.data(), LengthOf(officer.value));
    } else if (card.IsAuthKeyFile(key) && HasKeyFile1100(card)) {
        // The issuer's key was kept, and its holder has authenticated: it takes the new value.
        writer.ChangeDesKey(card_key::kOfficer, officer.value);
    } else {
        OfficerChallenge challenge{};
        token.AskOfficerChallenge(challenge);
        const OfficerChallenge response = AnswerOfficerChallenge(officer.value, challenge);
        card.ExternalAuthenticate(response.data(), LengthOf(response));
    }
}

// ckePinInvalid where no PIN could meet it; nothing where the card did not give it.
std::optional<PinComp> ReadPersonalization(ValcoraToken& token) {
    try {
        return PersonalizedPolicy(token);
    } catch (const ckePinInvalid&) {
        throw;
    } catch (const ckExcept&) {
        return std::nullopt;
    }
}

// False where the card could not take it, which leaves the policy that its master file holds.
bool TryWritePersonalization(ValcoraToken& token, const std::optional<PinComp>& policy) {
    try {
        if (policy) {
            WritePersonalization(token, *policy);
        } else {
            ApplyPersonalization(token);
        }
        return true;
    } catch (const ckePinInvalid&) {
        throw;
    } catch (const ckExcept&) {
        return false;
    }
}

// Anybody may write the policy in the master file, which the new token takes, and three of its values would
// hand the token to any program with the transport key: a wipe, which may delete the keys of the master file
// too, and a user's PIN or an officer's key without a try counter. They count only where the old token's own
// policy has them, or this token wrote them, and the registry's values go over them as over the rest.
// Otherwise they are the old token's, or the defaults. Where the card holds no finished token, the transport
// key may have made the token's folder itself, so nothing in it is an old token's own; it is asked only when
// the master file grants one of the three.
void WithdrawWhatAStrangerGrants(ValcoraCardAPI& card, const std::function<bool()>& holdsFinishedToken) {
    const FIDInMFPathFID policyFile{card_file::kPolicy};
    std::optional<bool> finished;
    const auto own = [&](u16 tag) {
        if (!finished) {
            finished = holdsFinishedToken();
        }
        if (!*finished) {
            return Bytes{};
        }
        return TryReadDataObject(card, StringFID{card_folder::kApplication}, tag).value_or(Bytes{});
    };
    // Only the card's answer that the object is not there counts as none. A read that was refused or lost
    // would let the stranger's value through to the policy that the new token reads next, so it ends the
    // run, before anything of the old token is gone.
    const auto inMasterFile = [&](u16 tag) -> std::optional<Bytes> {
        try {
            return ReadDataObject(card, MFFID{}, tag);
        } catch (const ckExcept&) {
            if (card.Answered(card_status::kObjectNotFound) || card.Answered(card_status::kFileNotFound)) {
                return std::nullopt;
            }
            throw;
        }
    };

    if (const auto wipe = inMasterFile(card_tag::kAllowCardWipe); wipe && ByteAt(*wipe, 0) != 0) {
        const u8 ownWipe = ByteAt(own(card_tag::kAllowCardWipe), 0);
        if (ownWipe == 0) {
            WriteDataObject(card, policyFile, card_tag::kAllowCardWipe, {&ownWipe, 1});
        }
    }
    // A key without a try counter, the user's PIN or the officer's, could be tried without end by anybody.
    constexpr u8 kTriesMask = pin_counters::kMaxTries;
    constexpr struct {
        std::size_t position;
        u8 byDefault;
    } kTries[] = {{policy_header::kUserMaxAttempts, 10}, {policy_header::kAdminMaxAttempts, kTriesMask}};
    auto header = inMasterFile(card_tag::kPolicyHeader);
    if (!header) {
        return;
    }
    const Bytes ownHeader = own(card_tag::kPolicyHeader);
    bool withdrawn = false;
    for (const auto& [position, byDefault] : kTries) {
        if (header->size() <= position || ((*header)[position] & kTriesMask) != 0) {
            continue;
        }
        const u8 ownTries = ownHeader.size() > position ? ownHeader[position] : byDefault;
        if ((ownTries & kTriesMask) != 0) {
            (*header)[position] = ownTries;
            withdrawn = true;
        }
    }
    if (withdrawn) {
        WriteDataObject(card, policyFile, card_tag::kPolicyHeader, *header);
    }
}

// The policy that the master file holds is the new token's.
void RequirePossibleMasterFilePolicy(ICardAPI& card) {
    const auto read = [&](u16 tag) { return TryReadDataObject(card, MFFID{}, tag).value_or(Bytes{}); };
    RequirePinsPossible(read(card_tag::kPolicyHeader), read(card_tag::kUserPinRules),
                        read(card_tag::kOfficerPinRules));
}

// The card API gives the ticket key and the import keys the rules that no wipe reaches. Where the policy
// allows one, the officer, who alone may replace the rules of an active key, lets the transport key delete
// them too.
void LetTheWipeDeleteCardApiKeys(ValcoraCardAPI& card, u8 authMode, u32 wipeOption) {
    if (wipeOption == 0) {
        return;
    }
    card.SelectMF();
    card.SetAccessConditions(ShortFID{card_key::kTicket},
                             ValcoraIEFAccessCondition{KeyAccess::TicketKey, authMode, wipeOption});
    if (card.IsProtected()) {
        card.SetAccessConditions(ShortFID{card_key::kImportRsa},
                                 ValcoraIEFAccessCondition{KeyAccess::ImportRsaKey, authMode, wipeOption});
        card.SetAccessConditions(ShortFID{card_key::kImportDes},
                                 ValcoraIEFAccessCondition{KeyAccess::ImportDesKey, authMode, wipeOption});
    }
}

// Two PINs that other software expects to find. This library never presents them.
void CreatePinObjects(ICardAPI& card, const CredentialWriter& writer, u8 authMode, u32 wipeOption) {
    const SecureBytes value = GetInitialPinObjectValue();
    const ValcoraIEFAccessCondition first{KeyAccess::FirstPinObject, authMode, wipeOption};
    const ValcoraIEFAccessCondition second{KeyAccess::SecondPinObject, authMode, wipeOption};
    writer.CreatePin(card_key::kFirstPinObject, kPinObjectTries, value, &first);
    writer.CreatePin(card_key::kSecondPinObject, kPinObjectTries, value, &second);
    ActivateMasterFile(card);
}

}  // namespace

void ValcoraToken::InitToken(const u8* soPin, u32 soPinLength, const u8* label) {
    RequireCard();
    RequireNonNull(label);
    const bool credentialGiven = soPin != nullptr;
    const SecureBytes credential =
        credentialGiven ? SecureCopy({soPin, soPinLength}) : GetPinFromDialog(label);

    const WholeTokenHold hold{*this};
    bool officerCleared = false;
    const auto run = [&] {
        WithOperation(Verify::Yes, Clear::Yes, [&] {
            RequireCardToInitialize();
            if (!m_sessions.empty()) {
                throw ckeSessionExists{};
            }
            // Nobody is logged in afterwards, so the bracket would not clear the officer.
            ClosingWith([&] { RebuildCard(credential, label, credentialGiven); },
                        [&] {
                            ClearOrResetCard({.officer = true});
                            officerCleared = true;
                        });
            platform::SleepMilliseconds(kSettlingMilliseconds);
        });
    };
    // Also when the run fails before it rebuilds anything: at its first command, or at a session still open.
    UndoingOnFailure(run, [&] {
        if (!officerCleared) {
            ClearOfficerAfterFailedCall();
        }
    });
}

SecureBytes ValcoraToken::GetPinFromDialog(const u8* label) {
    const PlainHold tokenLock{*this};
    ExchangeRecord request;
    DescribeToken(request);
    std::ranges::copy(LabelOrDefault(label, m_cardSerial), request.label);
    request.officerDialog = 1;
    request.method = VerificationMethod::Pin;
    request.slotValue = m_hostSlot->GetSlotValue();

    PinUiLogin(request);
    if (request.status != DialogStatus::Success) {
        throw ckeFunctionFailed{};
    }
    return SecureCopy(DialogPin(request.pin, request.pinLength));
}

// An early card has no application to select, and is known by a record instead.
void ValcoraToken::RequireCardToInitialize() {
    if (m_applicationSelected) {
        return;
    }
    std::array<u8, kCardIdentityReadSize> identity{};
    u16 length = kCardIdentityReadSize;
    Card().ReadRecord(FIDInMFPathFID{card_file::kCardIdentity}, 1, false, &length, identity.data());
    if (!std::equal(kKnownCardIdentity.begin(), kKnownCardIdentity.end(), identity.begin())) {
        throw ckeTokenNotRecognized{};
    }
}

void ValcoraToken::RebuildCard(ByteView credential, const u8* label, bool credentialGiven) {
    ValcoraCardAPI& card = Card();
    // The run would refuse it later: presented to the previous officer first, it would only cost a try.
    RequirePossibleOfficerCredential(credential);
    // Before the policy is read for the new token, which would take up what a stranger wrote.
    if (!m_masterFilePolicyWrittenHere) {
        PresentTransportKey();
        WithdrawWhatAStrangerGrants(card, [&] {
            TokenInfoRecord previous{};
            IgnoringCardErrors([&] { ReadTokenInfo(&previous); });
            return (previous.flags & CKF_TOKEN_INITIALIZED) != 0;
        });
    }
    // So is a policy that no PIN meets, before the old token is let go: a refusal after that would leave
    // it on the card, unusable until the host reconnects. It is read as for the token that is not ready,
    // which the old one is from here on.
    const std::optional<PinComp> personalization = [&] {
        const TokenState state = m_tokenState.exchange(TokenState::NotReady);
        const ScopeExit restore{[&] { m_tokenState = state; }};
        return ReadPersonalization(*this);
    }();
    const bool wasInitialized = ForgetPreviousToken();
    if (wasInitialized) {
        AuthenticatePreviousOfficer(card, credential);
    }
    PresentTransportKey();
    const CardCounters old = CountersOfPreviousToken(wasInitialized);
    // Before the wipe, which takes the folder away.
    const bool saved = SaveCounters(card, m_authMode, old);
    const CardCounters counters = NextCounters(old);
    // A card that cannot take the registry's policy is initialised with the one that it has. Either is
    // refused here, before anything is deleted, where no PIN can meet it.
    if (!TryWritePersonalization(*this, personalization)) {
        RequirePossibleMasterFilePolicy(card);
    }
    SwitchFingerprintsOnIfSet(card);
    const OfficerCredential officer = ChooseOfficerCredential(card, credential);

    WipePreviousToken(card, wasInitialized, credential);
    if (!saved) {
        SaveCountersAfterWipe(card, m_authMode, old);
    }
    m_authMode = ReadUserKeyType(card);
    CreateCredentials(officer, !wasInitialized);
    CreateVerificationTypeFile(card, m_authMode, auth_mode::kPinOrFinger);
    // The counter file holds the new PIN-change counter from its first write: one that held 0 until a later
    // write would match a kept login of an old token that saw 0.
    CreatePkcsStructure(*this, counters);
    m_pinChangeCounterAtLogin = counters.pins;
    CreateTokenFiles(label, credentialGiven);
    MovePolicyDOs(card, m_authMode);
    CreatePinHistories(card, m_authMode, officer.value);
    card.ActivateDF(StringFID{card_folder::kApplication});
    ActivateMasterFile(card);

    // Last, so that a run that is cut off leaves a card that reads as not initialised.
    TokenInfoRecord record = TokenInfo();
    record.flags |= CKF_TOKEN_INITIALIZED;
    WriteTokenInfo(&record);
    SetTokenInfo(record);
    m_tokenState = TokenState::Ready;
    m_masterFilePolicyWrittenHere = false;
    ConfigureCardAPI();
}

// True when the card carries a finished token.
bool ValcoraToken::ForgetPreviousToken() {
    ResetAdminFiles();
    m_objects.DeleteAll();
    // A login without a session would go on presenting the old PIN to the new key.
    if (m_loginState == LoginState::User) {
        ClearOrResetCard({.user = true});
    }
    ForgetLogin();

    // Whether the old token was finished decides whom to verify and which counters to continue: a card that
    // does not answer cannot be taken for one without.
    TokenInfoRecord previous{};
    std::exception_ptr unanswered;
    try {
        Card().IgnoringMissingFile([&] { ReadTokenInfo(&previous); });
    } catch (const ckExcept&) {
        unanswered = std::current_exception();
    }
    m_tokenState = TokenState::NotReady;
    m_cardAppValue = {};

    WithHostCardLock([&] {
        IHostCardCache& cache = HostCardCache();
        cache.SetChangeNumber(cache.GetChangeNumber() + 1);
        m_hostSlot->changeByte = LowByte(cache.GetChangeNumber());
    });
    InvalidateSharedCopies();
    if (unanswered) {
        std::rethrow_exception(unanswered);
    }
    return (previous.flags & CKF_TOKEN_INITIALIZED) != 0;
}

// The old token's counters, which the new one goes one past, so that every process sees the change and no
// login of the old token presents its PIN to the new one. A finished token's folder holds them. After a run
// that was cut off they are the copies that it saved, unless the folder that it left holds what it wrote: a
// new file holds anything at first. The token's own readers will not do, since for an unfinished token they
// would make a folder whose counters start at 0.
CardCounters ValcoraToken::CountersOfPreviousToken(bool previousFinished) {
    ValcoraCardAPI& card = Card();
    std::optional<CardCounters> live;
    card.IgnoringMissingFile([&] { live = ReadCardCounters(card); });
    CardCounters old{};
    if (previousFinished && live) {
        old = *live;
    } else {
        const SavedCounters saved = ReadSavedCounters(card);
        old = {saved.objects.value_or(0), saved.pins.value_or(0)};
        if (live && *live == NextCounters(old)) {
            old = *live;
        }
    }
    return old;
}

// Leaves the officer verified.
void ValcoraToken::CreateCredentials(const OfficerCredential& officer, bool checkPolicy) {
    ValcoraCardAPI& card = Card();
    CreateImportKeys(card);
    const CredentialWriter writer{card};
    if (!HasIssuedKey(card, card_key::kOfficer)) {
        CreatingKeys(card, {card_key::kOfficer}, [&] { CreateOfficerKey(writer, officer, checkPolicy); });
    }
    writer.CreateTicketKey();
    AuthenticateNewOfficer(*this, writer, officer);
    const u32 wipeOption = KeyWipeOption(card, true);
    LetTheWipeDeleteCardApiKeys(card, m_authMode, wipeOption);
    SetupBiometricObject(card, m_authMode);
    CreatePinObjects(card, writer, m_authMode, wipeOption);
}

void ValcoraToken::CreateOfficerKey(const CredentialWriter& writer, const OfficerCredential& officer,
                                    bool checkPolicy) {
    u32 counters = kOfficerCountersWithoutPolicy;
    IgnoringCardErrors([&] { counters = ReadPinCounterConfig(Card()); });
    const u8 tryLimit = pin_counters::OfficerTries(counters);
    const ValcoraIEFAccessCondition access{KeyAccess::OfficerKey, m_authMode, KeyWipeOption(Card(), true)};

    if (officer.isKey) {
        writer.CreateDesKey(card_key::kOfficer, tryLimit, officer.value, access);
    } else {
        if (checkPolicy) {
            CheckPinPolicy(Card(), kOfficerPinPolicy, officer.value);
        }
        writer.CreatePin(card_key::kOfficer, tryLimit, officer.value, &access);
    }
    m_soByChallengeResponse = officer.isKey;
    ActivateMasterFile(Card());
}

void ValcoraToken::CreateTokenFiles(const u8* label, bool credentialGiven) {
    ICardAPI& card = Card();
    const FIDInDFPathFID recordFile{card_file::kTokenInfo, card_folder::kApplication};
    card.CreateTransparentEF(recordFile, kCardTypeOffset + 1,
                             ValcoraEFAccessCondition{EFAccess::OfficerWrites, m_authMode});

    const CardSerial serial = ReadCardSerial(card);
    TokenInfoRecord record = FreshTokenInfo(serial);
    std::ranges::copy(LabelOrDefault(label, serial), record.label);
    if (!credentialGiven || auth_mode::UsesFinger(m_authMode) || IsAutoPinEnabled()) {
        record.flags |= CKF_PROTECTED_AUTHENTICATION_PATH;
    }
    SetTokenInfo(record);
    WriteTokenInfo(&record);
    const u8 cardType = ReadCardType(card);
    card.WriteBinary(recordFile, kCardTypeOffset, 1, &cardType);

    CreateFileWith(card, FIDInDFPathFID{card_file::kLabel, card_folder::kApplication},
                   ValcoraEFAccessCondition{EFAccess::OfficerOrUserWrites, m_authMode}, record.label);
}

}  // namespace valcora
