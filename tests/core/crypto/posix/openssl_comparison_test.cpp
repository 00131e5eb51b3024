#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <random>

#include "core/crypto/des_engine.h"
#include "core/crypto/md5.h"
#include "core/crypto/rsa.h"
#include "core/crypto/sha1.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

Number NumberOf(ByteView bytes = {}) {
    return {BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free};
}

std::string TextOf(const Number& number) {
    Bytes bytes(BN_num_bytes(number.get()));
    BN_bn2bin(number.get(), bytes.data());
    return ToHex(bytes);
}

std::string TextOf(const BigInteger& number) {
    Bytes bytes((number.BitLength() + 7) / 8);
    number.ToBytes(bytes);
    return ToHex(bytes);
}

std::string DigestOf(const EVP_MD* digest, ByteView data) {
    Bytes out(EVP_MD_get_size(digest));
    EXPECT_EQ(EVP_Digest(data.data(), data.size(), out.data(), nullptr, digest, nullptr), 1);
    return ToHex(out);
}

// Single DES is a legacy cipher in OpenSSL, so all three forms are compared with its three-key form.
std::string TripleDesOf(ByteView k1, ByteView k2, ByteView k3, ByteView data) {
    const SecureBytes key = ByteWriter{}.Append(k1).Append(k2).Append(k3).Take();
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context{EVP_CIPHER_CTX_new(),
                                                                                  EVP_CIPHER_CTX_free};
    Bytes out(data.size());
    int size = 0;
    EXPECT_EQ(EVP_EncryptInit(context.get(), EVP_des_ede3_ecb(), key.data(), nullptr), 1);
    EXPECT_EQ(EVP_EncryptUpdate(context.get(), out.data(), &size, data.data(), static_cast<int>(data.size())),
              1);
    return ToHex(out);
}

class AgainstOpenSsl : public testing::Test {
protected:
    Bytes Random(std::size_t size) {
        Bytes bytes(size);
        for (u8& byte : bytes) {
            byte = static_cast<u8>(m_random());
        }
        return bytes;
    }

    // Random bytes almost never cause the long carries and wrong quotient estimates that these words do.
    Bytes Awkward(std::size_t maxWords) {
        const char* const awkward[]{"0000000000000000", "0000000000000001", "7FFFFFFFFFFFFFFF",
                                    "8000000000000000", "FFFFFFFFFFFFFFFE", "FFFFFFFFFFFFFFFF"};
        Bytes bytes;
        for (std::size_t count = 1 + m_random() % maxWords; count > 0; --count) {
            const std::size_t pick = m_random() % (std::size(awkward) + 2);
            const Bytes word = pick < std::size(awkward) ? Hex(awkward[pick]) : Random(8);
            bytes.insert(bytes.end(), word.begin(), word.end());
        }
        return bytes;
    }

    void ExpectSamePower(const Bytes& base, const Bytes& exponent, Bytes modulus) {
        modulus.back() |= 3;
        const Number expected = NumberOf();
        ASSERT_EQ(BN_mod_exp(expected.get(), NumberOf(base).get(), NumberOf(exponent).get(),
                             NumberOf(modulus).get(), m_context.get()),
                  1);
        EXPECT_EQ(
            TextOf(RsaPublicOperation(MakeRsaPublicKey(exponent, modulus), BigInteger::FromBytes(base))),
            TextOf(expected))
            << ToHex(base) << " ^ " << ToHex(exponent) << " mod " << ToHex(modulus);
    }

    std::mt19937 m_random{1};
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> m_context{BN_CTX_new(), BN_CTX_free};
};

TEST_F(AgainstOpenSsl, DesInAllThreeForms) {
    for (int round = 0; round < 200; ++round) {
        const Bytes keys = Random(24);
        const auto k1 = ByteView{keys}.first<8>();
        const auto k2 = ByteView{keys}.subspan<8, 8>();
        const auto k3 = ByteView{keys}.last<8>();
        const Bytes data = Random(8 * (1 + round % 5));
        const auto block = ByteView{data}.first<8>();

        std::array<u8, 8> outBlock{};
        DesEncryptBlock(k1, block, outBlock);
        ASSERT_EQ(ToHex(outBlock), TripleDesOf(k1, k1, k1, block));
        TripleDesEncryptBlock(k1, k2, block, outBlock);
        ASSERT_EQ(ToHex(outBlock), TripleDesOf(k1, k2, k1, block));
        Bytes out(data.size());
        TripleDes3KeyEncryptEcb(k1, k2, k3, data, out);
        ASSERT_EQ(ToHex(out), TripleDesOf(k1, k2, k3, data));
    }
}

TEST_F(AgainstOpenSsl, DigestsOfEveryLengthOverFourBlocks) {
    for (std::size_t size = 0; size <= 260; ++size) {
        const Bytes data = Random(size);
        ASSERT_EQ(ToHex(Sha1Digest(data)), DigestOf(EVP_sha1(), data)) << size;
        ASSERT_EQ(ToHex(Md5Digest(data)), DigestOf(EVP_md5(), data)) << size;
    }
}

TEST_F(AgainstOpenSsl, KeyedSha1ForEveryKeyLength) {
    for (u8 size = 0; size <= 64; ++size) {
        const Bytes key = Random(size);
        const Bytes challenge = Random(8);
        Bytes hmacKey = key;
        hmacKey.push_back(size);
        hmacKey.resize(64);
        Bytes expected(kSha1Size);
        HMAC(EVP_sha1(), hmacKey.data(), 64, challenge.data(), challenge.size(), expected.data(), nullptr);
        ASSERT_EQ(ToHex(HmacSha1Challenge(ByteView{challenge}.first<8>(), key)), ToHex(expected))
            << int{size};
    }
}

TEST_F(AgainstOpenSsl, RsaPublicOperation) {
    for (const std::size_t size : {1, 7, 8, 9, 64, 127, 128, 160, 161, 256, 512}) {
        ExpectSamePower(Random(size), Hex("01 00 01"), Random(size));
        ExpectSamePower(Random(size), Random(8), Random(size));
    }
    for (int round = 0; round < 1000 && !HasFailure(); ++round) {
        ExpectSamePower(Awkward(5), Random(1), Awkward(4));
    }
}

TEST_F(AgainstOpenSsl, Arithmetic) {
    for (int round = 0; round < 2000; ++round) {
        const Bytes aBytes = Awkward(6);
        const Bytes bBytes = Awkward(4);
        SCOPED_TRACE(ToHex(aBytes) + " and " + ToHex(bBytes));
        const BigInteger a = BigInteger::FromBytes(aBytes);
        const BigInteger b = BigInteger::FromBytes(bBytes);
        const Number theirA = NumberOf(aBytes);
        const Number theirB = NumberOf(bBytes);
        const Number result = NumberOf();
        const Number remainder = NumberOf();

        BN_add(result.get(), theirA.get(), theirB.get());
        ASSERT_EQ(TextOf(a + b), TextOf(result));
        BN_sub(result.get(), theirA.get(), theirB.get());
        ASSERT_EQ(TextOf(a - b), TextOf(result));
        ASSERT_EQ((a - b).IsNegative(), BN_is_negative(result.get()) != 0);
        BN_mul(result.get(), theirA.get(), theirB.get(), m_context.get());
        ASSERT_EQ(TextOf(a * b), TextOf(result));
        BN_lshift(result.get(), theirA.get(), round % 200);
        ASSERT_EQ(TextOf(a << (round % 200)), TextOf(result));
        BN_rshift(result.get(), theirA.get(), round % 200);
        ASSERT_EQ(TextOf(a >> (round % 200)), TextOf(result));
        if (!b.IsZero()) {
            BN_div(result.get(), remainder.get(), theirA.get(), theirB.get(), m_context.get());
            ASSERT_EQ(TextOf(a / b), TextOf(result));
            ASSERT_EQ(TextOf(a % b), TextOf(remainder));
        }
    }
}

}  // namespace
}  // namespace valcora::test
