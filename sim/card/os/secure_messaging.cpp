#include "sim/card/os/secure_messaging.h"

#include <algorithm>

#include "sim/card/os/crypto.h"

namespace valcora::sim::os {
namespace {

constexpr u8 kCryptogramTag = 0x87;
constexpr u8 kExpectedLengthTag = 0x97;
constexpr u8 kStatusTag = 0x99;
constexpr u8 kMacTag = 0x8E;
constexpr u8 kPaddingIndicator = 0x01;
constexpr u8 kPaddingMarker = 0x80;
constexpr u32 kRollStep = 2;

Bytes Padded(ByteView data) {
    Bytes padded = ToBytes(data);
    padded.push_back(kPaddingMarker);
    padded.resize((padded.size() + kDesBlockSize - 1) / kDesBlockSize * kDesBlockSize);
    return padded;
}

Bytes Unpadded(Bytes data) {
    while (!data.empty() && data.back() == 0) {
        data.pop_back();
    }
    Require(!data.empty() && data.back() == kPaddingMarker, sw::kWrongData);
    data.pop_back();
    return data;
}

}  // namespace

Bytes SecureMessaging::SessionKey(KeyUse use) const {
    Bytes key = ToBytes(ByteView(m_channel.keys).subspan(use == KeyUse::Mac ? kKeySize : 0, kKeySize));
    const Bytes counter = BigEndian(m_channel.counter, 4);
    for (std::size_t i = 0; i < counter.size(); ++i) {
        key[4 + i] ^= counter[i];
        key[12 + i] ^= static_cast<u8>(~counter[i]);
    }
    return key;
}

// A retail MAC: single DES for all blocks but the last. When the objects fill their last block, an old card
// uses triple DES for that block too, and not only for the block of padding after it.
Bytes SecureMessaging::Mac(ByteView header, ByteView objects) const {
    Bytes input;
    for (const ByteView part : {header, objects}) {
        if (!part.empty()) {
            Append(input, Padded(part));
        }
    }
    const bool twoFinalBlocks = m_oldCard && !objects.empty() && objects.size() % kDesBlockSize == 0;
    const ByteView tail = ByteView(input).last((twoFinalBlocks ? 2 : 1) * kDesBlockSize);
    const ByteView head = ByteView(input).first(input.size() - tail.size());

    const Bytes key = SessionKey(KeyUse::Mac);
    const auto chain = [](ByteView stageKey, ByteView blocks, const Bytes& iv) {
        const Bytes out = Cipher(KeyType::Des, stageKey, Direction::Encrypt, blocks, iv);
        return out.empty() ? iv : ToBytes(ByteView(out).last(kDesBlockSize));
    };
    return chain(key, tail, chain(ByteView(key).first(kDesBlockSize), head, m_channel.lastMac));
}

void SecureMessaging::Advance(Bytes mac) {
    m_channel.lastMac = std::move(mac);
    if (m_channel.rolling) {
        m_channel.counter += kRollStep;
    }
}

Apdu SecureMessaging::Unwrap(const Apdu& wrapped, Bytes& plainData) {
    BodyReader body(wrapped.data);
    const auto cryptogram = body.OptionalObject(kCryptogramTag);
    const auto expectedLength = body.OptionalObject(kExpectedLengthTag);
    const ByteView objects = wrapped.data.first(wrapped.data.size() - body.Rest().size());
    Bytes mac = Mac(Bytes{wrapped.cla, wrapped.ins, wrapped.p1, wrapped.p2}, objects);
    Require(std::ranges::equal(body.Object(kMacTag), mac), sw::kWrongMac);
    body.End();

    Apdu plain{static_cast<u8>(wrapped.cla & ~Apdu::kProtectionBits), wrapped.ins, wrapped.p1, wrapped.p2};
    if (cryptogram) {
        BodyReader value(*cryptogram);
        Require(value.U8() == kPaddingIndicator, sw::kWrongData);
        plainData =
            Unpadded(Cipher(KeyType::Des, SessionKey(KeyUse::Encryption), Direction::Decrypt, value.Rest()));
        plain.data = plainData;
    }
    if (expectedLength) {
        const u16 le = ToU16(*expectedLength);
        plain.le = le != 0 ? le : Apdu::kAll;
    }
    Advance(std::move(mac));
    return plain;
}

Reply SecureMessaging::Wrap(const Reply& plain) {
    Reply wrapped{{}, plain.status};
    if (!plain.data.empty()) {
        Bytes value{kPaddingIndicator};
        Append(value,
               Cipher(KeyType::Des, SessionKey(KeyUse::Encryption), Direction::Encrypt, Padded(plain.data)));
        AppendObject(wrapped.data, kCryptogramTag, value);
    }
    AppendObject(wrapped.data, kStatusTag, BigEndian(plain.status, 2));
    Seal(wrapped.data);
    return wrapped;
}

void SecureMessaging::Seal(Bytes& objects) {
    Bytes mac = Mac({}, objects);
    AppendObject(objects, kMacTag, mac);
    Advance(std::move(mac));
}

}  // namespace valcora::sim::os
