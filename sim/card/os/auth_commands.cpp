// Proving a credential: PINs, fingers, challenges and tickets, and the retry counters behind them.
#include <algorithm>
#include <utility>

#include "sim/card/os/commands.h"
#include "sim/card/os/crypto.h"
#include "sim/card/os/rsa.h"

namespace valcora::sim::os {
namespace {

constexpr u8 kCurrentKey = 0x80;
constexpr u8 kShortKeyIdMask = 0x1F;

// The low half of P1 in VERIFY and EXTERNAL AUTHENTICATE; the high half is the finger.
constexpr u8 kKeyInBody = 0x02;
constexpr u8 kWithTicket = 0x04;
constexpr u8 kOptionMask = 0x0F;

// P1 and P2 of the security-status command.
constexpr u16 kClearKey = 0x0100;
constexpr u16 kResolveKeyMap = 0x0001;

constexpr u8 kFingerDataTag = 0x81;
constexpr u8 kExponentTag = 0x90;
constexpr u8 kModulusTag = 0x91;

constexpr std::size_t kChallengeSize = 8;
constexpr std::size_t kMaxRandomSize = 128;
constexpr std::size_t kPinFieldSize = 16;
constexpr u8 kPinFiller = 0xFF;
constexpr std::size_t kTicketSize = 16;
constexpr u8 kMaxReportedTries = 15;

// The answer to a probe and to a wrong credential.
Refusal CounterStatus(const Key& key) {
    // Without a counter there is nothing to report but the mismatch. Otherwise the count goes into
    // the status word, capped at 15: 20 tries left read as 15, a blocked key as 0.
    if (key.tryLimit == 0) {
        return {sw::kMismatch};
    }
    return {static_cast<u16>(sw::kTriesLeft | std::min(key.triesLeft, kMaxReportedTries))};
}

// Settles a proof: success marks the key verified and refills its counter, while failure takes
// away any earlier verification, costs a try and throws. A blocked key refuses even the right
// credential. With one try left, a wrong PIN brings the counter to 0, and the right PIN after it
// is refused as well.
void Judge(Context& card, const KeyRef& ref, bool matches) {
    Key& key = card.KeyFile(ref).key;
    const bool accepted = matches && !key.IsBlocked();
    card.SetVerified(ref, accepted);
    if (accepted) {
        key.triesLeft = key.tryLimit;
        return;
    }
    // Keeps a blocked key, or one without a counter, from wrapping round from 0 to 255.
    if (key.triesLeft != 0) {
        --key.triesLeft;
    }
    throw CounterStatus(key);
}

// A key named in the body stays selected.
KeyRef KeyToProve(Context& card, const Apdu& apdu, BodyReader& body) {
    // Looks at the low half of P1 only. 0x36 passes, as finger 3 with the key in the body and a
    // ticket; 0x01 is refused.
    Require((apdu.p1 & kOptionMask & ~(kKeyInBody | kWithTicket)) == 0, sw::kWrongParameters);
    if ((apdu.p1 & kKeyInBody) == 0) {
        return AddressedKey(card, apdu.p2);
    }
    KeyRef key = ReadLongKeyRef(card, body);
    // The selection moves before the credential is judged, so it stays even if the proof fails.
    card.Select(key.df, key.id);
    return key;
}

void VerifyFinger(Context& card, const KeyRef& key, u8 finger, ByteView sample) {
    const std::map<u8, Finger>& fingers = card.KeyFile(key).key.fingers;
    // A finger that was never enrolled is a mismatch like any other and costs a try; contains also
    // shields at(), which would throw its own exception.
    Judge(card, key,
          fingers.contains(finger) && std::ranges::equal(sample, fingers.at(finger).privateTemplate));
}

ByteView WithoutFiller(ByteView pinField) {
    // "1234" and twelve filler bytes give four bytes back; a field of nothing but filler gives an
    // empty PIN.
    while (!pinField.empty() && pinField.back() == kPinFiller) {
        pinField = pinField.first(pinField.size() - 1);
    }
    return pinField;
}

Bytes TakeChallenge(Context& card) {
    // Taken out before its size is checked, so a challenge serves one attempt, whatever comes of
    // it. GetChallenge also hands out other lengths, but only 8 bytes count here.
    Bytes challenge = std::exchange(card.session.challenge, {});
    Require(challenge.size() == kChallengeSize, sw::kWrongState);
    return challenge;
}

Bytes ExpectedProof(const Key& key, ByteView challenge) {
    if (key.type == KeyType::Des) {
        return Cipher(KeyType::Des, key.secret, Direction::Encrypt, challenge);
    }
    Require(key.type == KeyType::Pin, sw::kWrongFileType);
    // The MAC key is the PIN followed by its length in one byte: 31 32 33 34 becomes 31 32 33 34
    // 04.
    Bytes macKey = key.secret;
    macKey.push_back(static_cast<u8>(key.secret.size()));
    return HmacSha1(macKey, challenge);
}

// A wrong proof costs no try: a ticket cannot be guessed, and a stale one is not the user's fault.
void ProveTicket(Context& card, const KeyRef& key, ByteView challenge, ByteView proof) {
    // A blocked key skips the ticket check and goes straight to Judge, which refuses it and
    // reports no tries left.
    if (!card.KeyFile(key).key.IsBlocked()) {
        Require(key.df.empty() && card.tickets.byKey.contains(key.id), sw::kWrongState);
        if (!std::ranges::equal(
                proof, Cipher(KeyType::Des, card.tickets.byKey.at(key.id), Direction::Encrypt, challenge))) {
            card.SetVerified(key, false);
            throw Refusal{sw::kMismatch};
        }
    }
    Judge(card, key, true);
}

}  // namespace

KeyRef AddressedKey(Context& card, u8 p2) {
    // 0x80 is the current key and 0x83 is key 3 of the MF. 0x03 lacks the top bit and 0xA3 has a
    // bit outside the id, so both are refused.
    Require((p2 & ~kShortKeyIdMask) == kCurrentKey, sw::kWrongParameters);
    return p2 == kCurrentKey ? card.CurrentKey() : KeyRef{{}, static_cast<u16>(p2 & kShortKeyIdMask)};
}

KeyRef ReadLongKeyRef(const Context& card, BodyReader& body) {
    Require(body.U8() == 0, sw::kWrongData);
    return ParseKeyRef(body.Take(3), card.session.df);
}

void VerifyPin(Context& card, const KeyRef& key, ByteView pin) {
    const File& file = As(KeyType::Pin, card.KeyFile(key));
    const bool personal = key.df.empty() && (key.id == file_id::kOfficerKey || key.id == file_id::kUserPin);
    // In secure mode these two keys of the MF are refused before Judge, so the attempt costs no
    // try.
    Require(!personal || !card.can.secureMode, sw::kWrongState);
    Judge(card, key, std::ranges::equal(pin, file.key.secret));
}

PendingTicket::PendingTicket(const Context& card, const KeyRef& key, BodyReader& body, bool renew)
    : m_keyId(key.id) {
    // Tickets are stored by key id alone, which is unambiguous only within the MF.
    Require(key.df.empty(), sw::kNotSupported);
    // Read in a statement of its own: the modulus comes before the exponent in the body, and C++
    // does not fix the order in which arguments are evaluated.
    const ByteView modulus = body.Object(kModulusTag);
    const RsaKey hostKey = PublicRsaKey(modulus, body.Object(kExponentTag));
    // Every process that proves the key gets the same ticket, so that none spoils another's.
    const bool keep = !renew && card.tickets.byKey.contains(key.id);
    m_ticket = keep ? card.tickets.byKey.at(key.id) : RandomBytes(kTicketSize);
    m_wrapped = RsaPublicOperation(hostKey, PadBlock(BlockType::Encryption, m_ticket, hostKey.n.size()));
}

// The constructor leaves the card as it was; the ticket takes effect only here, so this must
// follow a successful proof.
void PendingTicket::Issue(Context& card) const {
    card.tickets.byKey[m_keyId] = m_ticket;
    card.tickets.lastWrapped = m_wrapped;
}

Bytes GetChallenge(Context& card, const Apdu& apdu) {
    Require(apdu.P1P2() == 0, sw::kWrongParameters);
    Require(apdu.le >= 1 && apdu.le <= kMaxRandomSize, sw::kWrongLength);
    // Replaces any challenge still waiting, so a proof made for the earlier one no longer fits.
    card.session.challenge = RandomBytes(apdu.le);
    return card.session.challenge;
}

Bytes Verify(Context& card, const Apdu& apdu) {
    BodyReader body(apdu.data);
    const KeyRef key = KeyToProve(card, apdu, body);
    const Key& stored = card.KeyFile(key).key;
    // Nothing after the key makes this a probe: it reports the counter without spending a try, and
    // answers with a status even if the key is verified.
    if (body.AtEnd()) {
        throw CounterStatus(stored);
    }

    const bool byFinger = stored.type == KeyType::Fingers;
    const bool withTicket = (apdu.p1 & kWithTicket) != 0;
    ByteView credential;
    if (byFinger) {
        credential = body.Object(kFingerDataTag);
    } else {
        // With a ticket the host key follows the PIN, which therefore has a padded field of fixed
        // size; otherwise the PIN is all that remains.
        credential = withTicket ? WithoutFiller(body.Take(kPinFieldSize)) : body.Take(body.Rest().size());
    }
    std::optional<PendingTicket> ticket;
    if (withTicket) {
        ticket.emplace(card, key, body, false);
    }
    // Stray bytes are refused before the credential is judged, so a malformed body costs no try.
    body.End();

    if (byFinger) {
        VerifyFinger(card, key, FingerOf(apdu), credential);
    } else {
        VerifyPin(card, key, credential);
    }
    if (ticket) {
        ticket->Issue(card);
    }
    return {};
}

Bytes ExternalAuthenticate(Context& card, const Apdu& apdu) {
    BodyReader body(apdu.data);
    const KeyRef key = KeyToProve(card, apdu, body);
    const Key& stored = card.KeyFile(key).key;
    const ByteView proof = body.Rest();
    // Tested before the challenge is taken, so a probe does not use it up.
    if (proof.empty()) {
        throw CounterStatus(stored);
    }

    const Bytes challenge = TakeChallenge(card);
    if ((apdu.p1 & kWithTicket) != 0) {
        ProveTicket(card, key, challenge, proof);
        return {};
    }
    const Bytes expected = ExpectedProof(stored, challenge);
    // A proof of the wrong length costs no try, but its challenge is already spent.
    Require(proof.size() == expected.size(), sw::kWrongLength);
    Judge(card, key, std::ranges::equal(proof, expected));
    return {};
}

Bytes SecurityStatus(Context& card, const Apdu& apdu) {
    if (apdu.P1P2() == kClearKey) {
        BodyReader body(apdu.data);
        const KeyRef key = ReadLongKeyRef(card, body);
        body.End();
        card.SetVerified(key, false);
        return {};
    }

    Require(apdu.P1P2() == kResolveKeyMap, sw::kWrongParameters);
    Bytes entries;
    for (const KeyRef& key : KeysInMap(card.storage, apdu.data)) {
        // The host looks for a key of the MF at the end of an entry, and for any other at its start.
        const Bytes id = BigEndian(key.id, 2);
        Append(entries, key.df.empty() ? Bytes{0, key_scope::kMf, id[0], id[1]}
                                       : Bytes{key_scope::kOwnDf, id[0], id[1], 0});
    }
    // A map that names no key at all is answered as a missing file, not with an empty reply.
    Require(!entries.empty(), sw::kFileNotFound);
    return entries;
}

}  // namespace valcora::sim::os
