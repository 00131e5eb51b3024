// Computing with keys. The library only stores them: the host runs them through the card API.
#include "sim/host/host.h"

namespace valcora::sim {
namespace {

constexpr u8 kPkcs1Padding = 1;
constexpr u8 kRsaRecover = 1;
constexpr u32 kLargestModulusSize = 256;

u32 SizeOf(ByteView bytes) {
    return static_cast<u32>(bytes.size());
}

}  // namespace

void Host::WithKey(ObjectHandle handle, const std::function<void(ICardAPI&, Object&, const IFID&)>& work) {
    const auto hold = HoldObjects();
    Object& key = Visible(handle);
    Bracket(nullptr, [&] {
        m_token->RefreshObject(&key, false);
        ICardAPI& card = *m_token->GetCardAPI();
        const std::unique_ptr<IFID> path{card.GetObjectPath(key)};
        work(card, key, *path);
    });
}

Bytes Host::Compute(ObjectHandle key, KeyUse use, ByteView data, ByteView initialValue) {
    Bytes input(initialValue.begin(), initialValue.end());
    input.insert(input.end(), data.begin(), data.end());
    Bytes output(input.size() + kLargestModulusSize);
    u32 length = SizeOf(output);

    WithKey(key, [&](ICardAPI& card, Object& object, const IFID& path) {
        const auto operation = static_cast<u8>(use);
        if (object.GetKind() != object_kind::kSecretKey) {
            card.RSAComputeWithPath(path, operation, kPkcs1Padding, input.data(), SizeOf(input),
                                    output.data(), &length, nullptr, 0);
            return;
        }
        const auto run =
            object.NumberOf(CKA_KEY_TYPE) == CKK_AES ? &ICardAPI::AESCompute : &ICardAPI::DESCompute;
        const bool chaining = use == KeyUse::Mac || !initialValue.empty();
        (card.*run)(path, operation, u8{chaining}, input.data(), SizeOf(input), output.data(), &length);
    });
    output.resize(length);
    return output;
}

// To the card, signing is encrypting with the private key.
Bytes Host::Sign(ObjectHandle privateKey, ByteView data) {
    return Compute(privateKey, KeyUse::Encrypt, data, {});
}

void Host::Verify(ObjectHandle publicKey, ByteView data, ByteView signature) {
    WithKey(publicKey, [&](ICardAPI& card, Object&, const IFID& path) {
        card.RSAComputeWithPath2(path, kRsaRecover, kPkcs1Padding, data.data(), SizeOf(data),
                                 signature.data(), SizeOf(signature));
    });
}

Bytes Host::Encrypt(ObjectHandle key, ByteView data, ByteView initialValue) {
    return Compute(key, KeyUse::Encrypt, data, initialValue);
}

Bytes Host::Decrypt(ObjectHandle key, ByteView data, ByteView initialValue) {
    return Compute(key, KeyUse::Decrypt, data, initialValue);
}

Bytes Host::Mac(ObjectHandle secretKey, ByteView data) {
    return Compute(secretKey, KeyUse::Mac, data, {});
}

}  // namespace valcora::sim
