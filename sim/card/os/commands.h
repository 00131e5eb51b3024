// The card's commands. Each returns its reply data or throws a Refusal, and makes all its checks before it
// changes a file.
#pragma once

#include "sim/card/os/context.h"

namespace valcora::sim::os {

// The whole reply, status word included, to any bytes at all.
Bytes Execute(CardState& state, ByteView command);

// file_commands.cpp
Bytes SelectFile(Context& card, const Apdu& apdu);
Bytes CreateFile(Context& card, const Apdu& apdu);
Bytes ActivateFile(Context& card, const Apdu& apdu);
Bytes DeleteFile(Context& card, const Apdu& apdu);
Bytes ReplaceRules(Context& card, const Apdu& apdu);

// control_information.cpp
Bytes ControlInformation(Context& card, const File& file);

// data_commands.cpp
Bytes BinaryWithPath(Context& card, const Apdu& apdu);
Bytes FileOperation(Context& card, const Apdu& apdu);
Bytes ReadRecord(Context& card, const Apdu& apdu);
Bytes AddRecord(Context& card, const Apdu& apdu);
Bytes UpdateRecord(Context& card, const Apdu& apdu);
Bytes GetData(Context& card, const Apdu& apdu);
Bytes PutData(Context& card, const Apdu& apdu);

// auth_commands.cpp
Bytes GetChallenge(Context& card, const Apdu& apdu);
Bytes Verify(Context& card, const Apdu& apdu);
Bytes ExternalAuthenticate(Context& card, const Apdu& apdu);
Bytes SecurityStatus(Context& card, const Apdu& apdu);
void VerifyPin(Context& card, const KeyRef& key, ByteView pin);
// The key that P2 names: the current one, or one of the MF by its short id.
KeyRef AddressedKey(Context& card, u8 p2);
// The key that four bytes of a body name: 00, the scope and the file id.
KeyRef ReadLongKeyRef(const Context& card, BodyReader& body);

// The commands that concern one finger have its number in the high half of P1.
inline u8 FingerOf(const Apdu& apdu) {
    return apdu.p1 >> 4;
}

// A ticket wrapped for the host key that ends a command's body. It is made ahead of the command's work, so
// that an unusable host key costs no try.
class PendingTicket {
public:
    PendingTicket(const Context& card, const KeyRef& key, BodyReader& body, bool renew);
    void Issue(Context& card) const;

private:
    u16 m_keyId;
    Bytes m_ticket;
    Bytes m_wrapped;
};

// key_commands.cpp
Bytes ChangeKey(Context& card, const Apdu& apdu);
Bytes LoadWrappedKey(Context& card, const Apdu& apdu);
Bytes UnblockKey(Context& card, const Apdu& apdu);
Bytes SetKeyAttribute(Context& card, const Apdu& apdu);
Bytes GenerateKeyPair(Context& card, const Apdu& apdu);
// Reads what follows the id in the creation of a key: the rest of the header and the value.
void ReadNewKey(const Context& card, BodyReader& fields, File& file);

// crypto_commands.cpp
Bytes AsymmetricOperation(Context& card, const Apdu& apdu);
Bytes SymmetricOperation(Context& card, const Apdu& apdu);
Bytes InternalAuthenticate(Context& card, const Apdu& apdu);
Bytes Hash(Context& card, const Apdu& apdu);

}  // namespace valcora::sim::os
