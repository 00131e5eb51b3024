// The flat commands against the simulated card, with OpenSSL as the judge of what comes back.
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <algorithm>

#include "../connected.h"
#include "core/crypto/crypto_rsa.h"
#include "sim/card/card.h"

namespace valcora::test {
namespace {

using namespace rule_set_kind;

template <auto Free>
struct Freeing {
    void operator()(auto* object) const { Free(object); }
};
template <class T, auto Free>
using Owned = std::unique_ptr<T, Freeing<Free>>;

// One shot, without padding; `iv` is empty for ECB.
Bytes Cipher(const EVP_CIPHER* cipher, ByteView key, ByteView iv, ByteView input, bool encrypt = true) {
    const Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> context{EVP_CIPHER_CTX_new()};
    EXPECT_EQ(EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encrypt), 1);
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    Bytes output(input.size());
    int size = 0;
    EXPECT_EQ(
        EVP_CipherUpdate(context.get(), output.data(), &size, input.data(), static_cast<int>(input.size())),
        1);
    return output;
}

bool SignatureHolds(ByteView modulus, ByteView exponent, ByteView data, ByteView signature) {
    const Owned<BIGNUM, BN_free> n{BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr)};
    const Owned<BIGNUM, BN_free> e{BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr)};
    const Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free> builder{OSSL_PARAM_BLD_new()};
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, n.get());
    OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, e.get());
    const Owned<OSSL_PARAM, OSSL_PARAM_free> numbers{OSSL_PARAM_BLD_to_param(builder.get())};
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> maker{EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr)};
    EVP_PKEY* made = nullptr;
    EVP_PKEY_fromdata_init(maker.get());
    EXPECT_EQ(EVP_PKEY_fromdata(maker.get(), &made, EVP_PKEY_PUBLIC_KEY, numbers.get()), 1);
    const Owned<EVP_PKEY, EVP_PKEY_free> key{made};
    const Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free> check{EVP_PKEY_CTX_new(key.get(), nullptr)};
    EVP_PKEY_verify_init(check.get());
    return EVP_PKEY_verify(check.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// No period that divides a block or a piece.
Bytes Pattern(std::size_t size, u32 seed) {
    Bytes bytes(size);
    for (u8& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<u8>(seed >> 16);
    }
    return bytes;
}

#define ASSERT_ACCEPTED(call) \
    ASSERT_EQ(call, kOk);     \
    ASSERT_EQ(sw, 0x9000)

class FlatOnCard : public Connected<sim::Card> {
protected:
    FlatOnCard() : Connected(sim::Card{{.profile = sim::Profile::Biometric, .readyMadeRsaKeys = true}}) {}

    void SetUp() override {
        const std::string pin = sim::CardSettings{}.transportPin;
        ASSERT_ACCEPTED(TirelVerify(talker, 1, ViewOf(pin).data(), 8, &sw));
    }

    // The reply of a call that takes a buffer and its count.
    template <class Call>
    Bytes Fetch(Call call, u16 expectedSw = 0x9000) {
        Bytes reply(4096);
        u32 length = LengthOf(reply);
        EXPECT_EQ(call(reply.data(), &length), kOk);
        EXPECT_EQ(sw, expectedSw);
        reply.resize(length);
        return reply;
    }

    void CreatePin(u16 id) { ASSERT_ACCEPTED(TirelCreatePIN(talker, id, 3, kPin, 4, nullptr, &sw)); }
    void Verify(u16 id) { ASSERT_ACCEPTED(TirelVAndEVerify(talker, nullptr, 0, id, 0, 0, kPin, 4, &sw)); }
    void Unverify(u16 id) {
        const u8 key[] = {0, 0, HighByte(id), LowByte(id)};
        ASSERT_ACCEPTED(TirelClearSecurityStatus(talker, 1, key, 4, &sw));
    }
    u16 TryRead(u16 id) {
        const u8 path[] = {0x8B, 0x02, HighByte(id), LowByte(id)};
        u8 byte = 0;
        u32 length = 1;
        EXPECT_EQ(TirelReadBinaryWithPath(talker, 1, path, 4, &byte, &length, &sw), kOk);
        return sw;
    }
    void CreateActiveFile(u16 id, const Object& rules) {
        ASSERT_ACCEPTED(TirelCreateEF(talker, 1, id, 8, 0, rules.get(), &sw));
        ASSERT_ACCEPTED(TirelActivateFile(talker, 0, 0, nullptr, 0, &sw));
    }

    static constexpr u8 kPin[] = {'1', '2', '3', '4'};
};

TEST_F(FlatOnCard, RuleOfTwoExpressionsIsEnforcedReadBackAndResolved) {
    for (const u16 id : std::array<u16, 4>{0x0A01, 0x0A02, 0x0B01, 0x0B02}) {
        CreatePin(id);
    }
    const Bytes any = Hex("000A01 000A02");
    const Bytes all = Hex("000B01 000B02");
    TirelObjectHandle attribute = nullptr;
    ASSERT_EQ(TirelNewTwoExpressionAttrib(&attribute, expression_type::kOr, any.data(), 6,
                                          expression_type::kAnd, all.data(), 6, 0),
              kOk);
    CreateActiveFile(0x0401, RuleSet(kEF, 0x01, Object{attribute}));

    Verify(0x0A02);
    Verify(0x0B01);
    EXPECT_EQ(TryRead(0x0401), 0x6982);
    Verify(0x0B02);
    EXPECT_EQ(TryRead(0x0401), 0x9000);
    Unverify(0x0A02);
    EXPECT_EQ(TryRead(0x0401), 0x6982);

    TirelEFInfo info{};
    ASSERT_ACCEPTED(TirelSelectEF(talker, 0x0401, &info, &sw));
    ASSERT_EQ(info.ruleCount, 1U);
    const TirelAccessRule& rule = info.rules[0];
    EXPECT_EQ(rule.accessMode, 0x01);
    EXPECT_EQ(rule.kind, rule_kind::kTwoExpressions);
    EXPECT_EQ(rule.expr1Type, expression_type::kOr);
    EXPECT_EQ(rule.expr2Type, expression_type::kAnd);
    const auto keyFiles = [&](const u8* map) {
        return ToHex(Fetch([&](u8* reply, u32* length) {
            return TirelGetAuthKeyFileID(talker, 0, map, kKeyMapSize, reply, length, &sw);
        }));
    };
    EXPECT_EQ(keyFiles(rule.keyMap1), "00 00 0A 01 00 00 0A 02");
    EXPECT_EQ(keyFiles(rule.keyMap2), "00 00 0B 01 00 00 0B 02");
}

// The address sanitizer is the judge of leaks and double frees.
TEST_F(FlatOnCard, SharedAttributeSurvivesAnyOrderOfReleasesAndFailedCreations) {
    CreatePin(0x0A01);
    const Bytes key = Hex("000A01");
    u16 nextId = 0x0400;
    std::array order{0, 1, 2};
    do {
        TirelObjectHandle attribute = nullptr;
        ASSERT_EQ(TirelNewExpressionAttrib(&attribute, expression_type::kOr, key.data(), 3, 0), kOk);
        Object handles[3] = {Object{attribute}};
        handles[1] = RuleSet(kEF, 0x01, handles[0]);
        handles[2] = RuleSet(kEF, 0x03, handles[0]);
        for (const int released : order) {
            handles[released].reset();
            for (const Object& set : std::span{handles}.subspan(1)) {
                if (set == nullptr) {
                    continue;
                }
                EXPECT_EQ(TirelCreateEF(talker, 3, 0x0300, 8, 0, set.get(), &sw),
                          TirelResult::InvalidParameters);
                card.InjectFault(0, sim::Fault::FailBefore());
                EXPECT_EQ(TirelCreateEF(talker, 1, 0x0300, 8, 0, set.get(), &sw), TirelResult::NotExchanged);
                CreateActiveFile(++nextId, set);
                EXPECT_EQ(TryRead(nextId), 0x6982);
            }
        }
    } while (std::ranges::next_permutation(order).found);
}

TEST_F(FlatOnCard, LongCipherCallsEqualOneShot) {
    const struct {
        decltype(&TirelCreateDESKey) create;
        decltype(&TirelDes) run;
        const EVP_CIPHER* ecb;
        const EVP_CIPHER* cbc;
        u16 id;
        std::size_t keySize;
        std::size_t block;
    } ciphers[] = {{TirelCreateDESKey, TirelDes, EVP_des_ede3_ecb(), EVP_des_ede3_cbc(), 0x0401, 24, 8},
                   {TirelCreateAESKey, TirelAes, EVP_aes_256_ecb(), EVP_aes_256_cbc(), 0x0402, 32, 16}};
    Bytes& capabilities = card.State().storage.systemObjects.at(0x0118);

    for (const auto& cipher : ciphers) {
        const Bytes key = Pattern(cipher.keySize, 1);
        ASSERT_ACCEPTED(cipher.create(talker, cipher.id, 10, 0, 0xC0, key.data(), LengthOf(key),
                                      RuleSet(kKey, 0xE0, Always()).get(), &sw));
        const Bytes input = Pattern(cipher.block + 2000, 2);
        const ByteView iv = ByteView{input}.first(cipher.block);
        const ByteView text = ByteView{input}.subspan(cipher.block);
        const Bytes chained = Cipher(cipher.cbc, key, iv, text);
        const auto run = [&](u8 operation, u8 chaining, ByteView data) {
            return Fetch([&](u8* reply, u32* length) {
                return cipher.run(talker, operation, chaining, data.data(), LengthOf(data), reply, length,
                                  &sw);
            });
        };

        for (const u32 transmitSize : {600, 150}) {
            for (const std::string pieceSize : {"", "97020060", "97020400"}) {
                SCOPED_TRACE(testing::Message() << cipher.block << " " << transmitSize << " " << pieceSize);
                ASSERT_EQ(TirelSetMaxTransmitSizes(talker, transmitSize, transmitSize), kOk);
                capabilities = Hex(pieceSize + "9108 0C2444000000F2E0");
                EXPECT_EQ(run(0, 0, text), Cipher(cipher.ecb, key, {}, text));
                EXPECT_EQ(run(1, 0, text), Cipher(cipher.ecb, key, {}, text, false));
                EXPECT_EQ(run(0, 1, input), chained);
                EXPECT_EQ(run(1, 1, input), Cipher(cipher.cbc, key, iv, text, false));
                EXPECT_EQ(ToHex(run(2, 1, input)), ToHex(ByteView{chained}.last(cipher.block)));
            }
        }
    }
}

TEST_F(FlatOnCard, SignatureOfAGeneratedKeyVerifies) {
    const u8 folder[] = {'K', 'E', 'Y', 'S'};
    const Bytes exponent = Hex("010001");
    ASSERT_ACCEPTED(TirelCreateDFJicsap(talker, folder, 4, 0, nullptr, &sw));
    ASSERT_ACCEPTED(TirelSelectDFByName(talker, 0, folder, 4, nullptr, &sw));
    const Object usable = RuleSet(kKey, 0xE0, Always());
    ASSERT_ACCEPTED(TirelCreatePrivateRSAKey(talker, 0, 0x0401, 2048, 10, 0x80, 4, exponent.data(), 3,
                                             nullptr, 0, usable.get(), &sw));
    ASSERT_ACCEPTED(TirelCreatePublicRSAKey(talker, 0x0402, 2048, 10, 0x80, 0, exponent.data(), 3, nullptr, 0,
                                            usable.get(), &sw));
    ASSERT_ACCEPTED(TirelGenKeyPair(talker, 0, 0x0401, 0x0402, &sw));
    const Bytes modulus = Fetch(
        [&](u8* reply, u32* length) { return TirelGetRsaKeyData(talker, 0x91, 0x0402, reply, length, &sw); });
    ASSERT_EQ(modulus.size(), 256U);

    // One size for the short form of the envelope and one for the extended.
    for (const std::size_t size : {35, 245}) {
        const Bytes data = Pattern(size, 3);
        Bytes signature = Fetch([&](u8* reply, u32* length) {
            return TirelRsaWithPath(talker, folder, 4, 0, 2, 1, nullptr, 0, 1, 1, 0x0401, data.data(),
                                    LengthOf(data), reply, length, &sw);
        });
        EXPECT_TRUE(SignatureHolds(modulus, exponent, data, signature));

        for (const int verdict : {0x9000, 0x6300}) {
            EXPECT_EQ(TirelRsaWithPath2(talker, folder, 4, 0, 2, 1, nullptr, 0, 0, 1, 0x0402, data.data(),
                                        LengthOf(data), signature.data(), LengthOf(signature), &sw),
                      kOk);
            EXPECT_EQ(sw, verdict);
            signature.back() ^= 1;
        }
    }
}

TEST_F(FlatOnCard, FingerIsEnrolledEarnsATicketAndIsDeleted) {
    constexpr u16 kFingers = 0x1122;
    const ByteView matcher = ViewOf("Test matcher");
    const Bytes finger = Pattern(1500, 4);
    const Bytes publicTemplate = Pattern(300, 5);
    ASSERT_ACCEPTED(TirelCreateBiometricKey(talker, kFingers, 5, 2, matcher.data(), LengthOf(matcher),
                                            finger.data(), LengthOf(finger), publicTemplate.data(),
                                            LengthOf(publicTemplate), nullptr, &sw));
    const Bytes stored = Fetch([&](u8* reply, u32* length) {
        return TirelGetBiometricKeyData(talker, 0x82, kFingers, 0, reply, length, &sw);
    });
    ASSERT_GT(stored.size(), publicTemplate.size());
    EXPECT_EQ(ToHex(ByteView{stored}.last(publicTemplate.size())), ToHex(publicTemplate));

    CryptoServices::CCryptoRSA hostKey;
    hostKey.GenerateKeyPair(1024);
    Bytes modulus(128);
    Bytes exponent(4);
    u32 length = LengthOf(modulus);
    hostKey.GetModulus(modulus.data(), &length);
    length = LengthOf(exponent);
    hostKey.GetPublicExponent(exponent.data(), &length);
    const auto present = [&](ByteView data) {
        EXPECT_EQ(
            TirelVerifyWithTicket(talker, 1, 0, 0, kFingers, 0, data.data(), LengthOf(data), modulus.data(),
                                  LengthOf(modulus), exponent.data(), LengthOf(exponent), &sw),
            kOk);
        return sw;
    };
    EXPECT_EQ(present(Pattern(1500, 6)), 0x63C4);
    ASSERT_EQ(present(finger), 0x9000);
    Bytes ticket =
        Fetch([&](u8* reply, u32* room) { return TirelGetVerificationTicket(talker, reply, room, &sw); });
    length = LengthOf(ticket);
    hostKey.Decrypt(ticket.data(), &length);
    ASSERT_EQ(length, 16U);

    Unverify(kFingers);
    u8 challenge[8] = {};
    length = sizeof challenge;
    ASSERT_ACCEPTED(TirelGetChallenge(talker, challenge, &length, &sw));
    const Bytes proof = Cipher(EVP_des_ede_ecb(), ticket, {}, challenge);
    ASSERT_ACCEPTED(TirelExternalAuthWithLongFIDAndVerTicket(talker, 4, 0, kFingers, proof.data(), 8, &sw));
    EXPECT_TRUE(card.IsVerified(kFingers));

    ASSERT_ACCEPTED(TirelDeleteBiometricFinger(talker, 0, 0, matcher.data(), LengthOf(matcher), &sw));
    EXPECT_TRUE(card.Find("", kFingers)->key.fingers.empty());
    EXPECT_NE(present(finger), 0x9000);
}

}  // namespace
}  // namespace valcora::test
