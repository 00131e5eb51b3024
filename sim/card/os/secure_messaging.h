// The card's half of secure messaging: enciphered data, and a MAC that chains from each message to the next.
#pragma once

#include "sim/card/os/wire.h"
#include "sim/card/state.h"

namespace valcora::sim::os {

class SecureMessaging {
public:
    static constexpr std::size_t kKeySize = 16;

    SecureMessaging(SecureChannel& channel, bool oldCard) : m_channel(channel), m_oldCard(oldCard) {}

    // The plain command, whose data is kept in `plainData`. A refused command leaves the channel as it was.
    Apdu Unwrap(const Apdu& wrapped, Bytes& plainData);
    Reply Wrap(const Reply& plain);
    // The last step of Wrap: appends the MAC of a reply's data objects, which must not be empty.
    void Seal(Bytes& objects);

private:
    enum class KeyUse : u8 { Encryption, Mac };

    Bytes SessionKey(KeyUse use) const;
    Bytes Mac(ByteView header, ByteView objects) const;
    void Advance(Bytes mac);

    SecureChannel& m_channel;
    bool m_oldCard;
};

}  // namespace valcora::sim::os
