#include "core/crypto/crypto_rsa.h"

#include <gtest/gtest.h>

#include "core/crypto/rsa.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::CryptoServices {
namespace {

using test::Hex;
using test::ToHex;

constexpr u32 kModulusSize = 128;

class HostKey : public testing::Test {
protected:
    HostKey() {
        key.GenerateKeyPair(8 * kModulusSize);
        u32 length = LengthOf(modulus);
        key.GetModulus(modulus.data(), &length);
        length = LengthOf(exponent);
        key.GetPublicExponent(exponent.data(), &length);
    }

    // As the card does it, and without the service that holds the key.
    Bytes Encrypt(ByteView message, u8 blockType = 2) const {
        ByteWriter block;
        block.U8(0).U8(blockType).Fill(kModulusSize - 3 - message.size(), 0xFF).U8(0).Append(message);
        Bytes cryptogram(kModulusSize);
        RsaPublicOperation(MakeRsaPublicKey(exponent, modulus), BigInteger::FromBytes(block.View()))
            .ToBytes(cryptogram);
        return cryptogram;
    }

    static std::string Decrypt(CCryptoRSA& decrypting, Bytes block) {
        u32 length = LengthOf(block);
        decrypting.Decrypt(block.data(), &length);
        return ToHex(ByteView{block}.first(length));
    }

    CCryptoRSA key;
    Bytes modulus = Bytes(kModulusSize);
    Bytes exponent = Bytes(4);
};

TEST_F(HostKey, DecryptsWhatWasEncryptedUnderItsPublicPart) {
    EXPECT_EQ(ToHex(exponent), "00 01 00 01");
    for (const Bytes& message : {Hex("00 01 02 03 04 05 06 00"), Bytes(kModulusSize - 11, 0x5A)}) {
        EXPECT_EQ(Decrypt(key, Encrypt(message)), ToHex(message));
    }
}

TEST_F(HostKey, RefusesOtherBlocks) {
    EXPECT_CK(Decrypt(key, Encrypt(Hex("01 02"), 1)), ckeGeneralError);
    for (const std::size_t size : {0U, kModulusSize - 1, kModulusSize + 1}) {
        EXPECT_CK(Decrypt(key, Bytes(size, 1)), ckeGeneralError) << size;
    }
}

TEST_F(HostKey, TheNextKeyIsAnotherOne) {
    CCryptoRSA next;
    next.GenerateKeyPair(8 * kModulusSize);
    Bytes nextModulus(kModulusSize);
    u32 length = kModulusSize;
    next.GetModulus(nextModulus.data(), &length);
    EXPECT_NE(nextModulus, modulus);
}

TEST_F(HostKey, ReportsTheSizesOfItsPublicPart) {
    for (const auto& [get, size] :
         {std::pair{&CCryptoRSA::GetModulus, 128U}, {&CCryptoRSA::GetPublicExponent, 4U}}) {
        const auto query = [this, member = get](u32* length) { (key.*member)(nullptr, length); };
        u32 length = size - 1;
        EXPECT_CK(query(&length), ckeBufferTooSmall);
        EXPECT_EQ(length, size);
        length = 1000;
        query(&length);
        EXPECT_EQ(length, size);
        EXPECT_CK(query(nullptr), ckeGeneralError);
    }
}

TEST_F(HostKey, IsEmptyAfterAFailedGeneration) {
    const Bytes block = Encrypt(Hex("01"));
    EXPECT_CK(key.GenerateKeyPair(16), ckeGeneralError);
    u32 length = kModulusSize;
    EXPECT_CK(key.GetModulus(nullptr, &length), ckeGeneralError);
    EXPECT_CK(key.GetPublicExponent(nullptr, &length), ckeGeneralError);
    EXPECT_CK(Decrypt(key, block), ckeGeneralError);
}

}  // namespace
}  // namespace valcora::CryptoServices
