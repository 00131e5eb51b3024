/*
 * Checks RSA, DES and AES keys and digests on simulated cards, with OpenSSL as the independent
 * judge of the results. Keys reach the card by import or are generated there, are used through
 * their path, and the output is compared with the reference functions. Many tests run once for
 * each transfer profile, because the way a secret travels differs: the command log may show it in
 * the clear on the standard profile only. Access is checked by dropping the verified state and
 * using the same keys again.
 */
#include <memory>

#include "cardapi/key_wrapping.h"
#include "tests/cardapi/card/issued_card.h"
#include "tests/cardapi/card/reference_crypto.h"
#include "valcora/pkcs11_types.h"

namespace valcora::test {
namespace {

// These are directions more than purposes: kSign with a public key encrypts, and kRecover with the
// private key gets the message back.
constexpr u8 kSign = 0;
constexpr u8 kRecover = 1;
constexpr u8 kPkcs1 = 1;

// 65537, the same public exponent that MakeRsaTestKey and SignatureVerifies work with.
const Bytes kPublicExponent = Hex("01 00 01");
const Bytes kMessage = Pattern(35);

Bytes Rsa(ICardAPI& api, const IFID& key, u8 operation, ByteView input) {
    return OutputOf([&](u8* out, u32* length) {
        api.RSAComputeWithPath(key, operation, kPkcs1, input.data(), LengthOf(input), out, length, nullptr,
                               0);
    });
}

// Also takes the path of a private key, which is how the modulus of a pair without a named public
// file is read.
Bytes ModulusOf(ICardAPI& api, const IFID& key) {
    return OutputOf([&](u8* out, u32* length) { api.GetRSAPublicModulus(key, out, length); });
}

TEST(RsaKeys, ImportedKeysSign) {
    for (const sim::Profile profile : kTransferProfiles) {
        IssuedCard issued{profile};
        // Raised before each use, so the six keys of a profile get the files 0x8201 to 0x8206.
        u16 file = 0x8200;
        for (const int bits : {1024, 2048}) {
            const RsaTestKey key = MakeRsaTestKey(bits);
            // Three ways to give the same private key: the public exponent with both primes, a
            // private exponent as long as the modulus, and one that is shorter. The last two come
            // without primes. The views point into `key`, which must outlive them.
            const std::pair<ByteView, ByteView> forms[] = {
                {kPublicExponent, key.primes}, {key.fullExponent, {}}, {key.shortExponent, {}}};
            for (const auto& [exponent, primes] : forms) {
                const FIDInDFPathFID path{++file, "PRIVATE"};
                SCOPED_TRACE(testing::Message()
                             << "profile " << static_cast<int>(profile) << ", key " << file % 256);
                issued.api.ImportRSAPrivateKey(path, key.modulus.data(), LengthOf(key.modulus),
                                               exponent.data(), LengthOf(exponent), primes.data(),
                                               LengthOf(primes));

                EXPECT_TRUE(SignatureVerifies(key.modulus, kMessage, Rsa(issued.api, path, kSign, kMessage)));
                // With primes the exponent is the public one, so the primes are the secret to look
                // for. The last 16 bytes are enough, and taking them from the end keeps the check
                // clear of any filling in front of a short exponent.
                const ByteView secret = primes.empty() ? exponent : primes;
                EXPECT_EQ(issued.Saw(secret.last(16)), profile == sim::Profile::Standard);
            }
        }
    }
}

TEST(RsaKeys, AGeneratedPairSignsAndVerifiesAndItsZoneDecidesWhoMay) {
    for (const sim::Profile profile : kTransferProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        IssuedCard issued{profile};
        ValcoraCardAPI& api = issued.api;
        const FIDInDFPathFID publicKey{0x8101, "PUBLIC"};
        const FIDInDFPathFID privateKey{0x8201, "PRIVATE"};
        const FIDInDFPathFID sorvekKey{0x8201, "SORVEK"};
        api.GenerateRSAKeyPair(publicKey, privateKey, 2048, kPublicExponent.data(), 3);
        api.GenerateRSAKeyPair(FIDInDFPathFID{0, "PUBLIC"}, sorvekKey, 1024, kPublicExponent.data(), 3);

        // The signature has to be made while the user is still verified, since the private key
        // refuses once the status is cleared below.
        Bytes signature = Rsa(api, privateKey, kSign, kMessage);
        EXPECT_TRUE(SignatureVerifies(ModulusOf(api, publicKey), kMessage, signature));
        EXPECT_TRUE(
            SignatureVerifies(ModulusOf(api, sorvekKey), kMessage, Rsa(api, sorvekKey, kSign, kMessage)));
        EXPECT_EQ(OutputOf([&](u8* out, u32* length) { api.GetRSAPublicExponent(publicKey, out, length); }),
                  kPublicExponent);

        api.ClearUserSecurityStatus(1);
        EXPECT_CK(Rsa(api, privateKey, kSign, kMessage), ckeDeviceError);
        EXPECT_CK(Rsa(api, sorvekKey, kSign, kMessage), ckeDeviceError);
        // Passes the expected message along with the signature, so the outcome is only a code. The
        // lambda holds `signature` by reference and therefore sees the bit changed before the
        // second call.
        const auto verify = [&] {
            api.RSAComputeWithPath2(publicKey, kRecover, kPkcs1, kMessage.data(), 35, signature.data(), 256);
        };
        EXPECT_CK(verify(), ckeOK);
        signature.back() ^= 1;
        EXPECT_CK(verify(), ckeDeviceError);
    }
}

TEST(RsaKeys, AStoredPublicKeyEncryptsForItsPrivateKey) {
    IssuedCard issued;
    const RsaTestKey key = MakeRsaTestKey(1024);
    const FIDInDFPathFID publicKey{0x8101, "PUBLIC"};
    const FIDInDFPathFID privateKey{0x8201, "PRIVATE"};
    issued.api.CreateRSAPublicKey(publicKey, key.modulus.data(), 128, kPublicExponent.data(), 3);
    issued.api.ImportRSAPrivateKey(privateKey, key.modulus.data(), 128, key.fullExponent.data(), 128, nullptr,
                                   0);

    // The inner call encrypts with the public key, the outer one decrypts with the private key.
    EXPECT_EQ(Rsa(issued.api, privateKey, kRecover, Rsa(issued.api, publicKey, kSign, kMessage)), kMessage);
    // The modulus takes 1024 / 8 = 128 bytes. With room for 127 the call must fail and not hand
    // out a shortened modulus.
    EXPECT_CK(
        OutputOf([&](u8* out, u32* length) { issued.api.GetRSAPublicModulus(publicKey, out, length); }, 127U),
        ckeDeviceError);
}

TEST(ImportKeys, LandInTheMasterFileAndGetAFreshSessionKeyForEachImport) {
    IssuedCard issued{sim::Profile::Protected};
    // The fixture has already opened a session, so both import keys are removed to make the next
    // call create them again.
    issued.api.DeleteFile(FIDInMFPathFID{card_key::kImportRsa});
    issued.api.DeleteFile(FIDInMFPathFID{card_key::kImportDes});
    issued.api.OpenKeyImportSession(1280, kPublicExponent.data(), 3);
    ASSERT_NE(issued.card.Find("", card_key::kImportDes), nullptr);
    // A copy is needed here, because the import below puts a new session key in the same place.
    const Bytes first = issued.card.Find("", card_key::kImportDes)->key.secret;

    const RsaTestKey key = MakeRsaTestKey(2048);
    issued.api.ImportRSAPrivateKey(FIDInDFPathFID{0x8201, "PRIVATE"}, key.modulus.data(), 256,
                                   kPublicExponent.data(), 3, key.primes.data(), 256);
    const Bytes second = issued.card.Find("", card_key::kImportDes)->key.secret;

    EXPECT_NE(first, second);
    for (const Bytes& sessionKey : {first, second}) {
        // A session key may hold no zero byte, and it must never appear in the clear in a command.
        EXPECT_EQ(std::ranges::count(sessionKey, 0), 0);
        EXPECT_FALSE(issued.Saw(sessionKey));
    }
}

TEST(SecretKeys, ComputeAsOpenSslDoes) {
    // Holds pointers to member functions, so one test body serves DES and AES. This works only
    // while both families share the same signatures.
    struct Family {
        decltype(&ICardAPI::ImportDESKey) store;
        decltype(&ICardAPI::DESCompute) compute;
        const char *ecb, *cbc;
        std::size_t blockSize;
        u16 file;
    };
    const Family families[] = {
        {&ICardAPI::ImportDESKey, &ICardAPI::DESCompute, "des-ede3-ecb", "des-ede3-cbc", 8, 0x8301},
        {&ICardAPI::ImportAESKey, &ICardAPI::AESCompute, "aes-192-ecb", "aes-192-cbc", 16, 0x8302},
    };
    // 24 bytes, which suit triple DES with three keys as well as AES-192.
    const Bytes key = Hex("0123456789ABCDEF 23456789ABCDEF01 456789ABCDEF0123");
    // 640 is a multiple of both block sizes, 8 and 16, as Encrypted needs whole blocks.
    const Bytes data = Pattern(640);
    for (const sim::Profile profile : kTransferProfiles) {
        IssuedCard issued{profile};
        ICardAPI& api = issued.api;
        for (const Family& family : families) {
            SCOPED_TRACE(family.ecb);
            const FIDInDFPathFID path{family.file, "PRIVATE"};
            // Mode 0 encrypts, 1 decrypts and 2 gives only the last block of a chained encryption.
            // Chaining 0 is ECB, 1 is CBC.
            const auto compute = [&](u8 mode, u8 chaining, ByteView input) {
                return OutputOf([&](u8* out, u32* length) {
                    (api.*family.compute)(path, mode, chaining, input.data(), LengthOf(input), out, length);
                });
            };
            (api.*family.store)(path, key.data(), 24, true);

            const Bytes encrypted = Encrypted(family.ecb, key, data);
            EXPECT_EQ(compute(0, 0, data), encrypted);
            EXPECT_EQ(compute(1, 0, encrypted), data);
            // In CBC mode the card takes the first block of the input as the IV and encrypts the
            // rest: for DES, 8 bytes of IV and 632 bytes of output.
            const ByteView iv = ByteView{data}.first(family.blockSize);
            EXPECT_EQ(compute(0, 1, data), Encrypted(family.cbc, key, ByteView{data}.subspan(iv.size()), iv));
            // Mode 2 starts from a zero IV instead, so here the first block is data like the
            // others.
            const Bytes chained = Encrypted(family.cbc, key, data, Bytes(family.blockSize));
            EXPECT_EQ(ToHex(compute(2, 1, data)), ToHex(ByteView{chained}.last(family.blockSize)));
        }

        // Uses the DES key that the first family left in 0x8301; the answer is the plain ECB
        // encryption of the 8-byte challenge.
        const Bytes answer = OutputOf([&](u8* out, u32* length) {
            api.InternalAuthenticate(FIDInDFPathFID{0x8301, "PRIVATE"}, data.data(), 8, nullptr, 0, out,
                                     length);
        });
        EXPECT_EQ(answer, Encrypted("des-ede3-ecb", key, ByteView{data}.first(8)));
        EXPECT_EQ(issued.Saw(key), profile == sim::Profile::Standard);
    }
}

TEST(Digests, SpanCallsAndTakeInKeys) {
    IssuedCard issued;
    const FIDInDFPathFID keyPath{0x8301, "PUBLIC"};
    const Bytes data = Pattern(1216);
    // The key is the tail of the data, bytes 1200 to 1215. Hashing the first 1200 bytes and then
    // the key on the card must therefore equal the digest of all 1216.
    const ByteView key = ByteView{data}.last(16);
    issued.api.ImportAESKey(keyPath, key.data(), 16, false);

    const std::pair<u32, const char*> algorithms[] = {{CKM_MD5, "MD5"},
                                                      {CKM_SHA_1, "SHA1"},
                                                      {CKM_SHA256, "SHA256"},
                                                      {CKM_SHA384, "SHA384"},
                                                      {CKM_SHA512, "SHA512"}};
    for (const auto& algorithm : algorithms) {
        const std::unique_ptr<IDigestDataChunk> chunk{issued.api.MakeDigestChunk(data.data(), 1200)};
        // The output is dropped; the call matters because DigestOnCard, which is given no data,
        // goes on from the state it leaves.
        OutputOf([&](u8* out, u32* length) {
            issued.api.DigestChunks(algorithm.first, *chunk, true, out, length);
        });
        Bytes reference = Hex("36 02 00 00");
        const Bytes digest = OutputOf([&](u8* out, u32* length) {
            issued.api.DigestOnCard(keyPath, algorithm.first, false, 0x89, reference.data(), 4, out, length);
        });
        EXPECT_EQ(digest, DigestOf(algorithm.second, data)) << algorithm.second;
    }
}

}  // namespace
}  // namespace valcora::test
