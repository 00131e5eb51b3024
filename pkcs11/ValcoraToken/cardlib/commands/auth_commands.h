// Proving knowledge of a PIN or key, and the security state that results.
#pragma once

#include "cardlib/commands/apdu.h"
#include "cardlib/commands/chained_apdu.h"

namespace valcora::TirelLib {

// `data` behind the four bytes that name a key by its file instead of by P2.
inline SecureBytes WithKeyFile(u8 keyRef, u16 keyFileId, ByteView data) {
    return ByteWriter{}.U8(0).U8(keyRef).U16(keyFileId).Append(data).Take();
}

// The P1 bit that announces such a body.
inline constexpr u8 kKeyFileInBody = 0x02;

class GetChallengeApdu final : public Apdu {
public:
    explicit GetChallengeApdu(u8 length) : Apdu{"Get Challenge\r\n", {cla::kIso, ins::kGetChallenge, 0, 0}} {
        SetLe(length);
    }
};

// The second part is sent only when `withData2` is exactly 1.
inline SecureBytes AuthenticationData(Input data, u8 withData2, Input data2) {
    return ByteWriter{}.Append(data.Optional()).Append(withData2 == 1 ? data2.Optional() : ByteView{}).Take();
}

class InternalAuthApdu final : public QueryApdu {
public:
    InternalAuthApdu(u8 keyId, u8 scope, u8 p1, Input data, Input data2)
        : QueryApdu{"Internal Authenticate\r\n",
                    {cla::kIso, ins::kInternalAuthenticate, p1, CheckedKeyByte(keyId, scope)},
                    AuthenticationData(data, p1, data2)} {}
};

class ExternalAuthenticateApdu : public Apdu {
protected:
    ExternalAuthenticateApdu(u8 p1, u8 p2, ByteView data)
        : Apdu{"External Authenticate\r\n", {cla::kIso, ins::kExternalAuthenticate, p1, p2}, data} {}
};

class ExternalAuthApdu final : public ExternalAuthenticateApdu {
public:
    ExternalAuthApdu(u8 keyId, u8 scope, u8 p1, Input data, Input data2)
        : ExternalAuthenticateApdu{p1, CheckedKeyByte(keyId, scope), AuthenticationData(data, p1, data2)} {}
};

class ExternalAuthWithVerTicketApdu final : public ExternalAuthenticateApdu {
public:
    ExternalAuthWithVerTicketApdu(u8 p1, u8 keyId, u8 scope, u8 withData2, Input data, Input data2)
        : ExternalAuthenticateApdu{LowByte(p1 | withData2), CheckedKeyByte(keyId, scope),
                                   AuthenticationData(data, withData2, data2)} {}
};

class ExternalAuthWithLongFIDAndVerTicketApdu final : public ExternalAuthenticateApdu {
public:
    ExternalAuthWithLongFIDAndVerTicketApdu(u8 p1, u8 keyRef, u16 keyFileId, Input data)
        : ExternalAuthenticateApdu{LowByte(p1 | kKeyFileInBody), 0,
                                   WithKeyFile(keyRef, keyFileId, data.Optional())} {}
};

class GetSessionKeyApdu final : public QueryApdu {
public:
    explicit GetSessionKeyApdu(Input data)
        : QueryApdu{"Get Session Key\r\n", {cla::kCard, ins::kGetSessionKey, 0, 0}, data.Required()} {}
};

constexpr ApduHeader VerifyHeader(u8 p1Nibble, u8 keyByte) {
    return {cla::kIso, ins::kVerify, FingerByte(p1Nibble), keyByte};
}

using OneChunkVerifyApdu = ChunkApdu<"Verify Key\r\n">;

// Without data it costs no try, and the card answers with the number of tries left.
class VerifyApdu final : public ChainedApdu<OneChunkVerifyApdu> {
public:
    VerifyApdu(u8 keyId, u8 scope, u8 p1Nibble, Input data)
        : ChainedApdu{VerifyHeader(p1Nibble, CheckedKeyByte(keyId, scope))} {
        SetData(data.Optional());
    }
};

class ClearSecurityStatusApdu final : public Apdu {
public:
    ClearSecurityStatusApdu(u8 p1, Input data)
        : Apdu{"Clear Security Status\r\n", {cla::kCard, ins::kSecurityStatus, p1, 0}, data.Optional()} {}
};

class GetAuthKeyFileIDApdu final : public QueryApdu {
public:
    GetAuthKeyFileIDApdu(u8 p1, Input data)
        : QueryApdu{"Get Authentication Key File ID\r\n",
                    {cla::kCard, ins::kSecurityStatus, p1, kKeyFileIds},
                    data.Required()} {}

private:
    static constexpr u8 kKeyFileIds = 0x01;
};

}  // namespace valcora::TirelLib
