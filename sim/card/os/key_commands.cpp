// Giving keys their values: at creation, in the clear, wrapped, or by generating them.
#include <algorithm>

#include "sim/card/os/commands.h"
#include "sim/card/os/crypto.h"
#include "sim/card/os/rsa.h"

namespace valcora::sim::os {
namespace {

namespace record_tag {
constexpr u8 kPin = 0x81;
constexpr u8 kSecretKey = 0x82;
constexpr u8 kRsa = 0xC1;
constexpr u8 kPublicExponent = 0x90;
constexpr u8 kModulus = 0x91;
constexpr u8 kPrivateExponent = 0x92;
constexpr u8 kPrimes = 0x93;
constexpr u8 kChecksum = 0x8F;
constexpr u8 kFinger = 0xEA;
constexpr u8 kMatcher = 0x84;
constexpr u8 kPrivateTemplate = 0x81;
constexpr u8 kPublicTemplate = 0x82;
}  // namespace record_tag

// The low half of P1 in CHANGE REFERENCE DATA.
constexpr u8 kNewValue = 0x01;
constexpr u8 kNewValueWithTicket = 0x05;

// P2 of the wrapped load.
constexpr u8 kUnderImportKey = 0x80;
constexpr u8 kUnderDesKey = 0x81;

constexpr u8 kResetCounter = 0x03;
constexpr u16 kSetAttribute = 0x0100;
constexpr u8 kTicketAttribute = 0x8B;
constexpr u8 kUnblockLimitAttribute = 0x8C;
constexpr u16 kGenerate = 0x0100;
constexpr u16 kGenerateX931 = 0x0108;

constexpr std::size_t kMaxPinSize = 16;
constexpr u8 kFingerCount = 10;
constexpr u32 kSecureModeBitStep = 256;

void SetSecret(File& file, ByteView value) {
    const std::size_t size = value.size();
    switch (file.key.type) {
        case KeyType::Pin:
            Require(size >= 1 && size <= kMaxPinSize, sw::kWrongData);
            break;
        case KeyType::Des:
            Require(size == 8 || size == 16 || size == 24, sw::kWrongData);
            break;
        case KeyType::Aes:
            Require(size == 16 || size == 24 || size == 32, sw::kWrongData);
            break;
        default:
            throw Refusal{sw::kWrongFileType};
    }
    file.key.secret = ToBytes(value);
    file.size = static_cast<u32>(size);
}

void SetRsaKey(File& file, RsaKey key) {
    Require(key.n.empty() || key.n.size() * 8 == file.size, sw::kWrongData);
    file.key.rsa = std::move(key);
}

// The parts that will be generated or loaded later are present and empty.
RsaKey ReadRsaRecord(BodyReader record) {
    const ByteView e = record.OptionalObject(record_tag::kPublicExponent).value_or(ByteView());
    const auto d = record.OptionalObject(record_tag::kPrivateExponent);
    const auto primes = record.OptionalObject(record_tag::kPrimes);
    const ByteView n = primes ? ByteView() : record.Object(record_tag::kModulus);
    record.End();

    if (primes && !primes->empty()) {
        return RsaKeyFromPrimes(*primes, e, d.value_or(ByteView()));
    }
    if (d && !d->empty()) {
        return RsaKeyFromPrivateExponent(n, *d);
    }
    RsaKey key = PublicRsaKey(n, e);
    key.isPrivate = d || primes;
    return key;
}

Finger ReadFingerRecord(BodyReader record) {
    Require(!record.Object(record_tag::kMatcher).empty(), sw::kWrongData);
    Finger finger{ToBytes(record.Object(record_tag::kPrivateTemplate))};
    finger.publicTemplate = ToBytes(record.OptionalObject(record_tag::kPublicTemplate).value_or(ByteView()));
    record.End();
    return finger;
}

// A finger without a private template is deleted.
void ReadValue(BodyReader& body, File& file, u8 fingerNumber) {
    switch (file.key.type) {
        case KeyType::Pin:
            SetSecret(file, body.Object(record_tag::kPin));
            return;
        case KeyType::Des:
        case KeyType::Aes:
            SetSecret(file, body.Object(record_tag::kSecretKey));
            return;
        case KeyType::Rsa:
            SetRsaKey(file, ReadRsaRecord(BodyReader(body.Object(record_tag::kRsa))));
            return;
        case KeyType::Fingers: {
            Require(fingerNumber < kFingerCount, sw::kWrongParameters);
            Finger finger = ReadFingerRecord(BodyReader(body.Object(record_tag::kFinger)));
            file.key.fingers.erase(fingerNumber);
            if (!finger.privateTemplate.empty()) {
                file.key.fingers.emplace(fingerNumber, std::move(finger));
            }
            return;
        }
    }
    throw Refusal{sw::kNotSupported};
}

// A copy of the key to give the new value to, so that a refusal further on leaves the key as it was.
File BeginChange(Context& card, const KeyRef& key) {
    const File& file = card.KeyFile(key);
    card.Authorize(file, mode::kChangeKey);
    Require(!file.key.IsBlocked(), sw::kBlocked);
    return file;
}

void CommitChange(Context& card, const KeyRef& key, File changed) {
    File& file = card.KeyFile(key);
    Require(changed.Footprint() <= file.Footprint() + card.RoomIn(card.Df(key.df)), sw::kNoRoom);
    changed.key.triesLeft = changed.key.tryLimit;
    file = std::move(changed);
    card.DropTicket(key);
}

// The payloads of one or more blocks under the import key, joined.
Bytes UnwrapWithImportKey(Context& card, ByteView blocks) {
    const File& importKey = As(KeyType::Rsa, card.KeyFile({{}, file_id::kImportKey}));
    card.Authorize(importKey, mode::kDecipher);
    const std::size_t blockSize = importKey.size / 8;
    Require(!blocks.empty() && blocks.size() % blockSize == 0, sw::kWrongLength);
    Bytes payloads;
    for (BodyReader reader(blocks); !reader.AtEnd();) {
        const auto payload =
            UnpadBlock(BlockType::Encryption, RsaPrivateOperation(importKey.key.rsa, reader.Take(blockSize)));
        Require(payload.has_value(), sw::kWrongData);
        Append(payloads, *payload);
    }
    return payloads;
}

Bytes UnwrapWithDesKey(Context& card, BodyReader body) {
    const File& wrappingKey = As(KeyType::Des, card.KeyFile(ReadLongKeyRef(card, body)));
    card.Authorize(wrappingKey, mode::kDecipher);
    return Cipher(KeyType::Des, wrappingKey.key.secret, Direction::Decrypt, body.Rest());
}

// Either the two primes, or the modulus and the private exponent.
RsaKey UnwrappedRsaKey(const File& file, ByteView value) {
    const std::size_t modulusSize = file.size / 8;
    Require(file.key.rsa.isPrivate, sw::kWrongFileType);
    if (value.size() == modulusSize) {
        return RsaKeyFromPrimes(value, file.key.rsa.e);
    }
    Require(value.size() == 2 * modulusSize, sw::kWrongData);
    return RsaKeyFromPrivateExponent(value.first(modulusSize), value.last(modulusSize));
}

// The host names the public half by its id alone, although it may just have created it in another DF.
KeyRef PublicHalf(const Session& session, u16 id) {
    const auto& newest = session.newestPublicKey;
    return newest && newest->id == id ? *newest : KeyRef{session.df, id};
}

File& KeyToGenerate(Context& card, const KeyRef& key, bool isPrivate) {
    File& file = As(KeyType::Rsa, card.KeyFile(key));
    Require(file.key.rsa.isPrivate == isPrivate, sw::kWrongFileType);
    card.Authorize(file, mode::kChangeKey);
    return file;
}

}  // namespace

void ReadNewKey(const Context& card, BodyReader& fields, File& file) {
    Key& key = file.key;
    file.size = fields.U16();
    key.tryLimit = key.triesLeft = fields.U8();
    key.type = static_cast<KeyType>(fields.U8());
    key.attribute1 = fields.U8();
    key.attribute2 = fields.U8();

    Require(key.type != KeyType::Aes || card.can.aes, sw::kNotSupported);
    Require(key.type != KeyType::Fingers || card.can.fingers, sw::kNotSupported);
    if (key.type == KeyType::Rsa) {
        const u32 step = card.can.secureMode ? kSecureModeBitStep : 8;
        Require(file.size % step == 0 && file.size / 8 >= card.can.minModulusSize &&
                    file.size / 8 <= card.can.maxModulusSize,
                sw::kWrongData);
    }
    ReadValue(fields, file, 0);
}

Bytes ChangeKey(Context& card, const Apdu& apdu) {
    const int option = apdu.p1 & 0x0F;
    Require(option == kNewValue || option == kNewValueWithTicket, sw::kWrongParameters);
    const KeyRef key = AddressedKey(card, apdu.p2);
    File changed = BeginChange(card, key);

    BodyReader body(apdu.data);
    if (changed.key.type != KeyType::Fingers) {
        Require(!card.can.secureMode, sw::kWrongState);
    } else if (option == kNewValue) {
        const u16 checksum = ToU16(body.Object(record_tag::kChecksum));
        Require(checksum == Crc16(body.Rest()), sw::kWrongData);
    }
    ReadValue(body, changed, FingerOf(apdu));
    std::optional<PendingTicket> ticket;
    if (option == kNewValueWithTicket) {
        ticket.emplace(card, key, body, true);
    }
    body.End();

    CommitChange(card, key, std::move(changed));
    if (ticket) {
        ticket->Issue(card);
    }
    return {};
}

Bytes LoadWrappedKey(Context& card, const Apdu& apdu) {
    Require(apdu.p2 == kUnderImportKey || apdu.p2 == kUnderDesKey, sw::kWrongParameters);
    const KeyRef key = card.CurrentKey();
    File changed = BeginChange(card, key);
    const bool isPin = changed.key.type == KeyType::Pin;
    Require(isPin ? apdu.p1 <= kMaxPinSize : apdu.p1 == 0, sw::kWrongParameters);

    const Bytes value = apdu.p2 == kUnderImportKey ? UnwrapWithImportKey(card, apdu.data)
                                                   : UnwrapWithDesKey(card, BodyReader(apdu.data));
    if (isPin) {
        Require(value.size() == kMaxPinSize, sw::kWrongData);
        SetSecret(changed, ByteView(value).first(apdu.p1));
    } else if (changed.key.type == KeyType::Rsa) {
        SetRsaKey(changed, UnwrappedRsaKey(changed, value));
    } else {
        SetSecret(changed, value);
    }
    CommitChange(card, key, std::move(changed));
    return {};
}

Bytes UnblockKey(Context& card, const Apdu& apdu) {
    Require(apdu.p1 == kResetCounter, sw::kWrongParameters);
    Require(apdu.data.empty(), sw::kWrongLength);
    File& file = card.KeyFile(AddressedKey(card, apdu.p2));
    card.Authorize(file, mode::kUnblockKey);
    Key& key = file.key;
    if (key.IsBlocked() && key.unblockLimit != 0) {
        Require(key.unblocksUsed < key.unblockLimit, sw::kBlocked);
        ++key.unblocksUsed;
    }
    key.triesLeft = key.tryLimit;
    return {};
}

Bytes SetKeyAttribute(Context& card, const Apdu& apdu) {
    Require(apdu.P1P2() == kSetAttribute, sw::kWrongParameters);
    File& file = card.KeyFile(card.CurrentKey());
    card.AuthorizeManagement(file);
    BodyReader body(apdu.data);
    const Tlv attribute = body.Object();
    body.End();
    const u16 value = ToU16(attribute.value);
    Require((attribute.tag == kTicketAttribute || attribute.tag == kUnblockLimitAttribute) && value <= 0xFF,
            sw::kWrongData);
    if (attribute.tag == kUnblockLimitAttribute) {
        file.key.unblockLimit = static_cast<u8>(value);
        file.key.unblocksUsed = 0;
    }
    return {};
}

Bytes GenerateKeyPair(Context& card, const Apdu& apdu) {
    Require(apdu.P1P2() == kGenerate || (apdu.P1P2() == kGenerateX931 && card.can.x931),
            sw::kWrongParameters);
    Require(card.can.rsaGeneration, sw::kNotSupported);
    BodyReader body(apdu.data);
    const u16 privateId = body.U16();
    const u16 publicId = body.U16();
    body.End();
    File& privateFile = KeyToGenerate(card, {card.session.df, privateId}, true);
    File* publicFile =
        publicId != 0 ? &KeyToGenerate(card, PublicHalf(card.session, publicId), false) : nullptr;
    Require(publicFile == nullptr || publicFile->size == privateFile.size, sw::kWrongData);

    Storage& storage = card.storage;
    const auto readyMade = storage.readyMadeRsaKeys ? std::optional(storage.rsaKeysMade) : std::nullopt;
    privateFile.key.rsa = GenerateRsaKey(privateFile.size, privateFile.key.rsa.e, readyMade);
    ++storage.rsaKeysMade;
    if (publicFile != nullptr) {
        publicFile->key.rsa = PublicRsaKey(privateFile.key.rsa.n, privateFile.key.rsa.e);
    }
    return {};
}

}  // namespace valcora::sim::os
