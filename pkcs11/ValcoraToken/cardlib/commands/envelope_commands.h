// The commands that travel in the verify-and-execute envelope.
#pragma once

#include <bit>

#include "cardlib/commands/auth_commands.h"
#include "cardlib/commands/change_key_commands.h"
#include "cardlib/commands/create_key_commands.h"
#include "cardlib/commands/crypto_commands.h"
#include "cardlib/commands/data_commands.h"
#include "cardlib/commands/envelope.h"
#include "cardlib/commands/file_commands.h"
#include "cardlib/commands/key_state_commands.h"
#include "cardlib/commands/record_commands.h"

namespace valcora::TirelLib {

// Envelopes around exactly what the plain class builds from the same arguments.

template <CommandName Name, class Plain, WithoutData Form = WithoutData::ShortLength>
class Enveloped final : public EnvelopeApdu {
public:
    template <class... Arguments>
    explicit Enveloped(const Envelope& envelope, const Arguments&... arguments)
        : EnvelopeApdu{Name, envelope, Plain{arguments...}, Form} {}
};

template <CommandName Name, class Plain>
class EnvelopedQuery final : public EnvelopeQueryApdu {
public:
    template <class... Arguments>
    explicit EnvelopedQuery(const Envelope& envelope, const Arguments&... arguments)
        : EnvelopeQueryApdu{Name, envelope, Plain{arguments...}} {}
};

using VAndECreateEFApdu = Enveloped<"V&E Create EF\r\n", CreateEFApdu>;
using VAndECreateDFApdu = Enveloped<"V&E Create DF\r\n", CreateDFJicsapApdu>;
using VAndECreateDOApdu = Enveloped<"V&E Create DO\r\n", CreateDOApdu>;
using VAndECreatePINApdu = Enveloped<"V&E Create PIN\r\n", CreatePINApdu>;
using VAndECreateDESKeyApdu = Enveloped<"V&E Create DES Key\r\n", CreateDESKeyApdu>;
using VAndECreatePublicRSAKeyApdu = Enveloped<"V&E Create Public RSA Key\r\n", CreatePublicRSAKeyApdu>;
using VAndECreatePrivateRSAKeyApdu = Enveloped<"V&E Create Private RSA Key\r\n", CreatePrivateRSAKeyApdu>;
// Built from both exponents and the modulus.
using VAndECreatePrivateRSAKey2Apdu = VAndECreatePrivateRSAKeyApdu;
using VAndEManageFileAttribApdu = Enveloped<"V&E Manage File Attrib\r\n", ManageFileAttribApdu>;
using VAndEManageDOAttribApdu = Enveloped<"V&E Manage DO Attrib\r\n", ManageDOAttribApdu>;
using VAndEManageDirAttribApdu = Enveloped<"V&E Manage Dir Attrib\r\n", ManageDirAttribApdu>;
using VAndEManageKeyAttribApdu = Enveloped<"V&E Manage Key Attrib\r\n", ManageKeyAttribApdu>;
using VAndEActivateFileApdu = Enveloped<"V&E Activate File\r\n", ActivateFileApdu>;
using VAndEDeleteFileApdu = Enveloped<"V&E Delete File\r\n", DeleteFileApdu>;
using VAndEFileOperationApdu = Enveloped<"V&E File Operation\r\n", FileOperationApdu>;
using VAndEPutDataApdu = Enveloped<"V&E Put Data\r\n", PutDataApdu>;
using VAndEGenKeyPairApdu = Enveloped<"V&E Generate Key Pair\r\n", GenKeyPairApdu>;
using VAndEChangePINApdu = Enveloped<"V&E Change PIN\r\n", ChangePINApdu>;
using VAndEChangeDESKeyApdu = Enveloped<"V&E Change DES Key\r\n", ChangeDESKeyApdu>;
using VAndESetKeyAttributesApdu = Enveloped<"V&E Set Key Attributes\r\n", SetKeyAttributesApdu>;
using VAndEUnlockAndInvalidateKeyApdu =
    Enveloped<"V&E Unlock and Invalidate Key\r\n", UnlockAndInvalidateKeyApdu>;
using VAndEClearSecurityStatusApdu =
    Enveloped<"V&E Clear Security Status\r\n", ClearSecurityStatusApdu, WithoutData::LongLength>;
using VAndEWriteBinaryWithPathApdu =
    Enveloped<"V&E Write Binary with Path\r\n", WriteBinaryWithPathApdu, WithoutData::EmptyLc>;

using VAndEGetDataApdu = EnvelopedQuery<"V&E Get Data\r\n", GetDataApdu>;
using VAndERsaGetKeyDataApdu = EnvelopedQuery<"V&E Get RSA Key Data\r\n", GetRsaKeyDataApdu>;
using VAndEGetKeyAttributesApdu = EnvelopedQuery<"V&E Get Key Attributes\r\n", GetKeyAttributesApdu>;

// Records. Unlike the plain commands these may be sent without data.

class ReadRecordWithPathApdu final : public EnvelopeQueryApdu {
public:
    ReadRecordWithPathApdu(const Envelope& envelope, u8 sfi, u8 mode, u8 record, u16 le)
        : EnvelopeQueryApdu{"Read Record with Path\r\n", envelope, ReadRecordApdu{sfi, mode, record, le},
                            le} {}
};

template <CommandName Name, u8 Ins, u8 DefaultMode = 0>
class StoreRecordWithPathApdu final : public EnvelopeApdu {
public:
    StoreRecordWithPathApdu(const Envelope& envelope, Input data, u8 sfi, u8 mode = DefaultMode,
                            u8 record = 0)
        : EnvelopeApdu{Name, envelope, Inner(RecordHeader(Ins, sfi, mode, record), data.Optional()),
                       WithoutData::LongLength} {}
};

using WriteRecordWithPathApdu =
    StoreRecordWithPathApdu<"Write Record with Path\r\n", ins::kWriteRecord, kPreviousRecord>;
using UpdateRecordWithPathApdu = StoreRecordWithPathApdu<"Update Record with Path\r\n", ins::kUpdateRecord>;
using AppendRecordWithPathApdu = StoreRecordWithPathApdu<"Append Record with Path\r\n", ins::kAppendRecord>;

// Transparent files. The path of a read or an update is part of its data, so the envelope's own is ignored.

inline constexpr ReplyLength kLongestShortReply{0xFF, 0xFF};
inline constexpr ReplyLength kLongestReply{0xFFFF, 0xFFFF};

class VAndEReadBinaryWithPathApdu final : public EnvelopeApdu {
public:
    VAndEReadBinaryWithPathApdu(const Envelope& envelope, u16 le, Input data)
        : EnvelopeApdu{"V&E Read Binary with Path\r\n", envelope.WithoutPath(),
                       Inner(BinaryWithPathHeader(ins::kReadBinary), data.Required()), Expecting(le)} {}

private:
    static ExpectedReply Expecting(u16 le) {
        const ReplyLength length = le == 0 ? kLongestReply : ReplyLength{le, le};
        return {length.le <= kLongestShortReply.le ? std::optional{length} : std::nullopt, length};
    }
};

class VAndEUpdateBinaryWithPathApdu final : public EnvelopeApdu {
public:
    VAndEUpdateBinaryWithPathApdu(const Envelope& envelope, u8 p2, Input data)
        : EnvelopeApdu{"V&E Update Binary with Path\r\n", envelope.WithoutPath(),
                       UpdateBinaryWithPathApdu{p2, data}, WithoutData::EmptyLc} {}
};

// Verification. Inside the envelope it is never chained, and the key number is left for the card to judge.

class VAndEVerifyApdu final : public EnvelopeApdu {
public:
    VAndEVerifyApdu(Input path, u16 targetFileId, u8 keyId, u8 scope, u8 p1Nibble, Input data)
        : EnvelopeApdu{"V&E Verify\r\n", Envelope{path, targetFileId},
                       Inner(VerifyHeader(p1Nibble, KeyByte(keyId, scope)), data.Optional()),
                       WithoutData::LongLength} {}
};

class VAndEGetAuthKeyFileIDApdu final : public EnvelopeApdu {
public:
    VAndEGetAuthKeyFileIDApdu(const Envelope& envelope, u8 mode, Input data)
        : EnvelopeApdu{"V&E Get Auth Key File ID\r\n", envelope, GetAuthKeyFileIDApdu{mode, data},
                       Expecting(mode, data.Optional())} {}

private:
    // Mode 0 names the keys by a bit map, every other mode by one byte each.
    static ExpectedReply Expecting(u8 mode, ByteView keys) {
        constexpr std::size_t kBytesPerKey = 4;
        constexpr std::size_t kMaxShortLe = 256;
        std::size_t length = 0;
        for (const u8 byte : keys) {
            length += kBytesPerKey * (mode == 0 ? std::popcount(byte) : 1);
        }
        if (length > kMaxShortLe) {
            return {std::nullopt, kLongestReply};
        }
        const auto le = static_cast<u16>(length);
        return {ReplyLength{LowByte(le), le}, kLongestReply};
    }
};

// Key operations, signatures and hashes.

class RsaWithPathApdu final : public EnvelopeApdu {
public:
    RsaWithPathApdu(const Envelope& envelope, u8 p1, u8 p2, Input data)
        : EnvelopeApdu{"RSA With Path Operation\r\n", envelope.WithoutDefaultPath(),
                       Inner(KeyOperationHeader(p1, p2), data.Optional()),
                       ExpectedReply{kLongestShortReply, kLongestReply}} {}
};

class RsaWithPathApdu2 final : public EnvelopeApdu {
public:
    RsaWithPathApdu2(const Envelope& envelope, u8 p1, u8 p2, Input data, Input signature)
        : EnvelopeApdu{"RSA With Path Operation 2\r\n", envelope,
                       Inner(KeyOperationHeader(p1, p2), EncodeSignedData(data, signature))} {}
};

class VAndEComputeDigitalSignatureApdu final : public EnvelopeApdu {
public:
    VAndEComputeDigitalSignatureApdu(const Envelope& envelope, Input data)
        : EnvelopeApdu{"V&E Compute DS\r\n", envelope,
                       Inner(ComputeSignatureHeader(cla::kCard), data.Optional()),
                       Expecting(data.Optional())} {}

private:
    // The signature is as long as the data. Data that a byte cannot count never take the short form.
    static ExpectedReply Expecting(ByteView data) {
        const u8 length = LowByte(LengthOf(data));
        return {ReplyLength{length, length}, kLongestReply};
    }
};

class VAndEVerifyDigitalSignatureApdu final : public EnvelopeApdu {
public:
    VAndEVerifyDigitalSignatureApdu(const Envelope& envelope, Input data, Input signature)
        : EnvelopeApdu{"V&E Verify DS\r\n", envelope,
                       Inner(VerifySignatureHeader(cla::kCard), EncodeSignedData(data, signature))} {}
};

class VAndEHashWithAlgorithmApdu final : public EnvelopeApdu {
public:
    VAndEHashWithAlgorithmApdu(const Envelope& envelope, u8 algorithm, u8 chain, u8 p2, Input data)
        : EnvelopeApdu{"V&E Hash With Algorithm\r\n", envelope,
                       HashWithAlgorithmApdu{algorithm, chain, p2, data}, Expecting(algorithm, chain)} {}

private:
    // The inner length is that of SHA-1 whatever the algorithm; only the Le follows the digest.
    static std::optional<ExpectedReply> Expecting(u8 algorithm, u8 chain) {
        if (chain != 0) {
            return std::nullopt;
        }
        const ReplyLength length{kSha1Size, DigestLength(algorithm)};
        return ExpectedReply{length, length};
    }
};

}  // namespace valcora::TirelLib
