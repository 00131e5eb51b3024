// Unblocking keys, loading them in bulk or under encryption, and their attributes.
#pragma once

#include "cardlib/commands/apdu.h"
#include "cardlib/commands/auth_commands.h"
#include "cardlib/commands/body.h"

namespace valcora::TirelLib {

template <CommandName Name, u8 P1>
class ResetRetryCounterApdu final : public Apdu {
public:
    ResetRetryCounterApdu(u8 keyId, u8 scope)
        : Apdu{Name, {cla::kIso, ins::kResetRetryCounter, P1, CheckedKeyByte(keyId, scope)}} {}
};

using UnlockKeyApdu = ResetRetryCounterApdu<"Unlock Key\r\n", unblock::kKeepingValue>;
using UnlockAndInvalidateKeyApdu =
    ResetRetryCounterApdu<"Unlock and Invalidate Key\r\n", unblock::kInvalidating>;

class LoadEncryptedKeyApdu final : public Apdu {
public:
    LoadEncryptedKeyApdu(u8 keyRef, u16 keyFileId, u8 p1, u8 p2, Input data)
        : Apdu{"Load Encrypted Key\r\n", {cla::kCard, ins::kChangeReferenceData, p1, p2}} {
        if ((p2 & kNamesKeyFile) != 0) {
            SetData(WithKeyFile(keyRef, keyFileId, data.Required()));
        } else {
            SetData(data.Required());
        }
    }

private:
    static constexpr u8 kNamesKeyFile = 0x01;
};

// Gives one value to several keys. P1 counts their two-byte references.
class ChangeMultipleKeys final : public Apdu {
public:
    ChangeMultipleKeys(Input refs, Input value)
        : Apdu{"Change Multiple Keys\r\n",
               {cla::kCard, ins::kChangeReferenceData, LowByte(LengthOf(refs.Optional()) / 2), 0},
               ByteWriter{}.Append(refs.Optional()).Append(ShortObject(kValueTag, value.Optional())).View()} {
    }

private:
    static constexpr u8 kValueTag = 0x80;
};

class SetKeyAttributesApdu final : public Apdu {
public:
    // The card takes the low 16 bits of `attributes`.
    SetKeyAttributesApdu(u8 keyId, u32 attributes)
        : Apdu{"Set Key Attributes\r\n",
               {cla::kCard, ins::kKeyAttributes, kSet, 0},
               ShortObject(keyId, ByteWriter{}.U16(static_cast<u16>(attributes)).View())} {}

private:
    static constexpr u8 kSet = 0x01;
};

class GetKeyAttributesApdu final : public QueryApdu {
public:
    GetKeyAttributesApdu()
        : QueryApdu{"Get Key Attributes\r\n", {cla::kCard, ins::kKeyAttributes, kGet, 0}} {}

private:
    static constexpr u8 kGet = 0x02;
};

}  // namespace valcora::TirelLib
