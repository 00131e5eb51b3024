/*
 * Makes RSA test keys and computes reference signatures checks, ciphertexts and digests with
 * OpenSSL, apart from the code under test. Own ties each OpenSSL object to its release function,
 * and Number and BytesOf convert between big-endian bytes and big numbers. Failed OpenSSL calls in
 * the cipher and digest helpers show as failed expectations of the running test.
 */
#include "tests/cardapi/card/reference_crypto.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include <memory>

#include "tests/support/hex.h"

namespace valcora::test {
namespace {

// p, then q; chosen so that the smallest private exponent is a byte short.
constexpr const char* kPrimes1024 =
    "F9471CBA952E1987C3978B8DFB2BDF39D4E3C64134EFE6270D50470B54AA3C17F77543674827B69C5ED9FB437257A406"
    "3DCCAEDA569A88D564623C1579BCAD2DE8F8277855E74D86C49FE10635425EC4FAA50570EBE3E1FFBD9B311B0DA17A61"
    "B47BD24CA3EC2AE267B50229D270CE2D033EA800514B5C749206176CF71E6031";
constexpr const char* kPrimes2048 =
    "DE49870C80D1D0DEFF049034B91BD20841267BD01859C88FF9F4BA0A3B77CA321EFB0107CB833A62E843EAA02C0A8683"
    "D0C9886C52F9877A2D56C95C88CE69C8508D81F34F54EC719CD6BEA334B6C5CA77E744CACED05B0274E28856A19A0613"
    "5056D1B1965A280AE80DD36503E65AAD9103240FDC57CE574FB4A0D1FC11217DC508A678359742389E1A2DA1A6A54D2D"
    "D4396825E5F59E72E2A535C4F995F66EE43E18762CAFBA56A6AAFFE4AA6D23635DBC4A66081308055BCEBF8E2191E316"
    "663E56A158CC3F659896EBE3441D12EC29A15B3DA63EDBAC34C99ABDB2CAE7FAD24B23B1FC2E33AAC95493ACC05E3254"
    "608DF48674D2E5E16838871F7572F4C9";

template <class Object>
std::unique_ptr<Object, void (*)(Object*)> Own(Object* object, void (*release)(Object*)) {
    return {object, release};
}

// Without bytes this gives a new number of value 0, which serves as the place for a result.
auto Number(ByteView bytes = {}) {
    return Own(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr), BN_free);
}

// Writes no leading zeros, so a small number gives fewer bytes. The short exponent depends on
// this.
Bytes BytesOf(const BIGNUM* number) {
    Bytes bytes(static_cast<std::size_t>(BN_num_bytes(number)));
    BN_bn2bin(number, bytes.data());
    return bytes;
}

}  // namespace

// Any `bits` other than 1024 gives the 2048-bit key.
RsaTestKey MakeRsaTestKey(int bits) {
    RsaTestKey key;
    key.primes = Hex(bits == 1024 ? kPrimes1024 : kPrimes2048);
    const auto context = Own(BN_CTX_new(), BN_CTX_free);
    const auto p = Number(ByteView{key.primes}.first(key.primes.size() / 2));
    const auto q = Number(ByteView{key.primes}.last(key.primes.size() / 2));
    const auto product = Number();
    BN_mul(product.get(), p.get(), q.get(), context.get());
    // Must be taken before p and q are lowered by 1 below, as `product` is then used again for (p
    // - 1)(q - 1).
    key.modulus = BytesOf(product.get());

    const auto divisor = Number();
    const auto order = Number();
    BN_sub_word(p.get(), 1);
    BN_sub_word(q.get(), 1);
    BN_mul(product.get(), p.get(), q.get(), context.get());
    BN_gcd(divisor.get(), p.get(), q.get(), context.get());
    // The least common multiple of p - 1 and q - 1. With p = 7 and q = 13 it is 72 / 6 = 12.
    BN_div(order.get(), nullptr, product.get(), divisor.get(), context.get());

    const auto d = Number();
    BN_mod_inverse(d.get(), Number(Hex("01 00 01")).get(), order.get(), context.get());
    key.shortExponent = BytesOf(d.get());
    // Adding the order gives another exponent that works equally well. With order 12 and public
    // exponent 5, both 5 and 5 + 12 = 17 fit, as 25 and 85 leave 1 when divided by 12. The sum
    // stays below the modulus, so it is never longer.
    BN_add(d.get(), d.get(), order.get());
    key.fullExponent = BytesOf(d.get());

    // Guards the choice of primes: other primes could give exponents of other lengths, and the
    // short and full forms would no longer be tested.
    EXPECT_LT(key.shortExponent.size(), key.modulus.size());
    EXPECT_EQ(key.fullExponent.size(), key.modulus.size());
    return key;
}

// No digest is set, so the padded block must hold `data` itself and not a hash of it.
bool SignatureVerifies(ByteView modulus, ByteView data, ByteView signature) {
    const auto n = Number(modulus);
    const auto builder = Own(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // The builder refers to `n` until the parameters are made, so `n` has to live that long.
    OSSL_PARAM_BLD_push_BN(builder.get(), "n", n.get());
    OSSL_PARAM_BLD_push_uint(builder.get(), "e", 65537);
    const auto parameters = Own(OSSL_PARAM_BLD_to_param(builder.get()), OSSL_PARAM_free);

    const auto maker = Own(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    EVP_PKEY_fromdata_init(maker.get());
    EVP_PKEY_fromdata(maker.get(), &made, EVP_PKEY_PUBLIC_KEY, parameters.get());
    const auto key = Own(made, EVP_PKEY_free);

    const auto verifier = Own(EVP_PKEY_CTX_new(key.get(), nullptr), EVP_PKEY_CTX_free);
    // EVP_PKEY_verify gives 0 for a wrong signature and a negative value for other errors;
    // comparing with 1 turns both into false.
    return EVP_PKEY_verify_init(verifier.get()) == 1 &&
           EVP_PKEY_verify(verifier.get(), signature.data(), signature.size(), data.data(), data.size()) == 1;
}

// There is no final call, so no padding comes out and `data` must be whole blocks. The key's
// length is not checked and must be the one the cipher takes; ECB ignores `iv`.
Bytes Encrypted(const char* cipher, ByteView key, ByteView data, ByteView iv) {
    const auto context = Own(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    Bytes out(data.size());
    int size = 0;
    EXPECT_EQ(EVP_EncryptInit(context.get(), EVP_get_cipherbyname(cipher), key.data(), iv.data()), 1);
    EXPECT_EQ(EVP_EncryptUpdate(context.get(), out.data(), &size, data.data(), static_cast<int>(data.size())),
              1);
    return out;
}

Bytes DigestOf(const char* algorithm, ByteView data) {
    // Starts with room for the longest digest and is then cut to the real size, such as 20 bytes
    // for SHA1.
    Bytes digest(EVP_MAX_MD_SIZE);
    std::size_t size = 0;
    EXPECT_EQ(EVP_Q_digest(nullptr, algorithm, nullptr, data.data(), data.size(), digest.data(), &size), 1);
    digest.resize(size);
    return digest;
}

}  // namespace valcora::test
