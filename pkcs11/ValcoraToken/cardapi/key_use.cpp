// ValcoraCardAPI: computing with the keys on the card.
#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/crypto/des_cipher.h"

namespace valcora {
namespace {

constexpr u8 kModulusPart = 0x91;
constexpr u8 kPublicExponentPart = 0x90;

constexpr u8 kGuardKeyReference = 2;
constexpr u8 kRsaEnvelope = 1;

constexpr u8 kMacMode = 2;
constexpr std::size_t kAesBlockSize = 16;

// The caller's length, which a flat call may change whether or not it succeeds: the caller sees it change
// only with a result, so that after any failure it still gives the room that was given.
class ReplyLength {
public:
    explicit ReplyLength(u32* length) : m_callers(length), m_length(length != nullptr ? *length : 0) {}

    // For the flat call. Null stays null, for the call to refuse.
    u32* ForCall() { return m_callers != nullptr ? &m_length : nullptr; }
    void Deliver() const { *m_callers = m_length; }

private:
    u32* m_callers;
    u32 m_length;
};

// The card numbers the two RSA operations the other way round.
u8 CardRsaOperation(u8 operation) {
    return operation == 0 ? 1 : 0;
}

}  // namespace

void ValcoraCardAPI::GetRSAPublicModulus(const IFID& path, u8* out, u32* outLength) {
    ReadRsaKeyPart(kModulusPart, path, out, outLength);
}

void ValcoraCardAPI::GetRSAPublicExponent(const IFID& path, u8* out, u32* outLength) {
    ReadRsaKeyPart(kPublicExponentPart, path, out, outLength);
}

void ValcoraCardAPI::ReadRsaKeyPart(u8 part, const IFID& path, u8* out, u32* outLength) {
    const auto [folder, key] = SplitPath(path);
    SelectDF(folder);
    ReplyLength length{outLength};
    Check(TirelGetRsaKeyData(m_talker, part, key.Id(), out, length.ForCall(), &m_lastSW));
    length.Deliver();
}

void ValcoraCardAPI::RSAComputeWithPath(const IFID& path, u8 operation, u8 mode, const u8* input,
                                        u32 inputLength, u8* out, u32* outLength, const u8* verification,
                                        u32 verificationLength) {
    const auto [folder, key] = SplitPath(path);
    const ByteView name = NameOf(folder);
    const bool isGuarded = !ViewOf(verification, verificationLength).empty();
    const u16 guardKey = isGuarded ? card_file::GuardKeyFile(key.Id()) : 0;
    ReplyLength length{outLength};
    Check(TirelRsaWithPath(m_talker, name.data(), LengthOf(name), guardKey, kGuardKeyReference, kRsaEnvelope,
                           verification, verificationLength, CardRsaOperation(operation), mode, key.Id(),
                           input, inputLength, out, length.ForCall(), &m_lastSW));
    length.Deliver();
}

void ValcoraCardAPI::RSAComputeWithPath2(const IFID& path, u8 operation, u8 mode, const u8* data,
                                         u32 dataLength, const u8* signature, u32 signatureLength) {
    const auto [folder, key] = SplitPath(path);
    const ByteView name = NameOf(folder);
    Check(TirelRsaWithPath2(m_talker, name.data(), LengthOf(name), 0, kGuardKeyReference, kRsaEnvelope,
                            nullptr, 0, CardRsaOperation(operation), mode, key.Id(), data, dataLength,
                            signature, signatureLength, &m_lastSW));
}

void ValcoraCardAPI::DESCompute(const IFID& path, u8 mode, u8 chaining, const u8* input, u32 inputLength,
                                u8* out, u32* outLength) {
    RunCipher(Cipher::Des, path, mode, chaining, RequiredBytes(input, inputLength), out, outLength);
}

void ValcoraCardAPI::AESCompute(const IFID& path, u8 mode, u8 chaining, const u8* input, u32 inputLength,
                                u8* out, u32* outLength) {
    RunCipher(Cipher::Aes, path, mode, chaining, RequiredBytes(input, inputLength), out, outLength);
}

void ValcoraCardAPI::RunCipher(Cipher cipher, const IFID& path, u8 mode, u8 chaining, ByteView input, u8* out,
                               u32* outLength) {
    const auto compute = cipher == Cipher::Des ? TirelDes : TirelAes;
    const std::size_t blockSize = cipher == Cipher::Des ? kDesBlockSize : kAesBlockSize;
    const std::size_t zeroVectorSize = mode == kMacMode ? blockSize : 0;
    const SecureBytes data = ByteWriter{}.Fill(zeroVectorSize, 0).Append(input).Take();
    SelectPath(path);
    ReplyLength length{outLength};
    Check(compute(m_talker, mode, chaining, data.data(), LengthOf(data), out, length.ForCall(), &m_lastSW));
    length.Deliver();
}

void ValcoraCardAPI::InternalAuthenticate(const IFID& path, const u8* data, u32 dataLength, const u8* second,
                                          u32 secondLength, u8* out, u32* outLength) {
    SelectPath(path);
    ReplyLength length{outLength};
    Check(TirelInternalAuth(m_talker, kSelectedKey, kCurrentFolderScope, data, dataLength, second,
                            secondLength, out, length.ForCall(), &m_lastSW));
    length.Deliver();
}

}  // namespace valcora
