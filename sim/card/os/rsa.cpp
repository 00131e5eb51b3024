#include "sim/card/os/rsa.h"

#include <openssl/bn.h>
#include <openssl/err.h>

#include <algorithm>
#include <memory>

#include "sim/card/os/crypto.h"
#include "sim/card/os/ready_made_primes.h"
#include "sim/card/os/wire.h"

namespace valcora::sim::os {
namespace {

using Number = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
using Scratch = std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)>;

constexpr BN_ULONG kDefaultExponent = 65537;
constexpr BN_ULONG kUsualExponents[] = {kDefaultExponent, 3, 17};
constexpr std::size_t kMinPadding = 8;
constexpr std::size_t kBlockFraming = 3;  // 00, the type, and the 00 before the payload.

Number Own(BIGNUM* number) {
    CheckOpenSsl(number != nullptr);
    return {number, BN_free};
}

Scratch NewScratch() {
    Scratch scratch(BN_CTX_new(), BN_CTX_free);
    CheckOpenSsl(scratch != nullptr);
    return scratch;
}

Number FromBytes(ByteView bytes) {
    return Own(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
}

Number FromWord(BN_ULONG word) {
    return FromBytes(BigEndian(word, sizeof word));
}

Number FromHex(const char* digits) {
    BIGNUM* number = nullptr;
    BN_hex2bn(&number, digits);
    return Own(number);
}

Bytes Encode(const Number& number, std::size_t minSize = 0) {
    Bytes bytes(std::max<std::size_t>(minSize, BN_num_bytes(number.get())));
    BN_bn2binpad(number.get(), bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

Number Product(const Number& a, const Number& b) {
    Number product = Own(BN_new());
    CheckOpenSsl(BN_mul(product.get(), a.get(), b.get(), NewScratch().get()) == 1);
    return product;
}

Number Predecessor(const Number& number) {
    Number result = Own(BN_dup(number.get()));
    CheckOpenSsl(BN_sub_word(result.get(), 1) == 1);
    return result;
}

Number Power(const Number& base, const Number& exponent, const Number& modulus) {
    Require(BN_is_odd(modulus.get()) == 1, sw::kWrongData);
    Number result = Own(BN_new());
    CheckOpenSsl(BN_mod_exp(result.get(), base.get(), exponent.get(), modulus.get(), NewScratch().get()) ==
                 1);
    return result;
}

// None if the exponent does not suit these primes.
std::optional<RsaKey> Assemble(const Number& p, const Number& q, const Number& e) {
    const Number totient = Product(Predecessor(p), Predecessor(q));
    const Number d = Own(BN_new());
    if (BN_mod_inverse(d.get(), e.get(), totient.get(), NewScratch().get()) == nullptr) {
        ERR_clear_error();
        return std::nullopt;
    }
    return RsaKey{true, Encode(Product(p, q)), Encode(e), Encode(d)};
}

// OpenSSL sets the two top bits, so the product of two has the full length.
Number NewPrime(u32 bits) {
    Number prime = Own(BN_new());
    CheckOpenSsl(BN_generate_prime_ex(prime.get(), static_cast<int>(bits), 0, nullptr, nullptr, nullptr) ==
                 1);
    return prime;
}

Bytes Exponentiate(ByteView block, ByteView exponent, ByteView modulus) {
    Require(!modulus.empty() && !exponent.empty(), sw::kWrongState);
    Require(block.size() == modulus.size(), sw::kWrongLength);
    const Number base = FromBytes(block);
    const Number n = FromBytes(modulus);
    Require(BN_cmp(base.get(), n.get()) < 0, sw::kWrongData);
    return Encode(Power(base, FromBytes(exponent), n), modulus.size());
}

}  // namespace

RsaKey PublicRsaKey(ByteView modulus, ByteView exponent) {
    return {false, Encode(FromBytes(modulus)), Encode(FromBytes(exponent)), {}};
}

RsaKey RsaKeyFromPrimes(ByteView primes, ByteView publicExponent, ByteView privateExponent) {
    Require(primes.size() % 2 == 0, sw::kWrongData);
    const Number p = FromBytes(primes.first(primes.size() / 2));
    const Number q = FromBytes(primes.last(primes.size() / 2));
    if (!privateExponent.empty()) {
        return RsaKeyFromPrivateExponent(Encode(Product(p, q)), privateExponent);
    }
    const std::optional<RsaKey> key = Assemble(p, q, FromBytes(publicExponent));
    Require(key.has_value(), sw::kWrongData);
    return *key;
}

RsaKey RsaKeyFromPrivateExponent(ByteView modulus, ByteView privateExponent) {
    const Number n = FromBytes(modulus);
    const Number d = FromBytes(privateExponent);
    Require(BN_is_zero(d.get()) == 0, sw::kWrongData);

    const Number sample = FromWord(2);
    const Number signature = Power(sample, d, n);
    const auto* found = std::ranges::find_if(kUsualExponents, [&](BN_ULONG e) {
        return BN_cmp(Power(signature, FromWord(e), n).get(), sample.get()) == 0;
    });
    const BN_ULONG e = found != std::end(kUsualExponents) ? *found : kDefaultExponent;
    return {true, Encode(n), Encode(FromWord(e)), Encode(d)};
}

RsaKey GenerateRsaKey(u32 bits, ByteView publicExponent, std::optional<u32> readyMadeIndex) {
    const Number e = publicExponent.empty() ? FromWord(kDefaultExponent) : FromBytes(publicExponent);
    Require(BN_is_odd(e.get()) == 1 && BN_is_one(e.get()) == 0, sw::kWrongData);

    std::optional<RsaKey> key;
    if (const auto primes = readyMadeIndex ? ReadyMadePrimes(bits, *readyMadeIndex) : std::nullopt) {
        key = Assemble(FromHex(primes->p), FromHex(primes->q), e);
    }
    while (!key) {
        key = Assemble(NewPrime(bits / 2), NewPrime(bits / 2), e);
    }
    return *key;
}

Bytes RsaPublicOperation(const RsaKey& key, ByteView block) {
    return Exponentiate(block, key.e, key.n);
}

Bytes RsaPrivateOperation(const RsaKey& key, ByteView block) {
    return Exponentiate(block, key.d, key.n);
}

Bytes PadBlock(BlockType type, ByteView payload, std::size_t blockSize) {
    Require(payload.size() + kBlockFraming + kMinPadding <= blockSize, sw::kWrongLength);
    const std::size_t paddingSize = blockSize - kBlockFraming - payload.size();
    Bytes padding = type == BlockType::Encryption ? RandomBytes(paddingSize) : Bytes(paddingSize, 0xFF);
    std::ranges::replace(padding, u8{0}, u8{0xFF});

    Bytes block{0, static_cast<u8>(type)};
    Append(block, padding);
    block.push_back(0);
    Append(block, payload);
    return block;
}

std::optional<Bytes> UnpadBlock(BlockType type, ByteView block) {
    if (block.size() < kBlockFraming || block[0] != 0 || block[1] != static_cast<u8>(type)) {
        return std::nullopt;
    }
    const auto separator = std::find(block.begin() + 2, block.end(), 0);
    const ByteView padding(block.begin() + 2, separator);
    const bool wellPadded =
        type == BlockType::Encryption || std::ranges::all_of(padding, [](u8 byte) { return byte == 0xFF; });
    if (separator == block.end() || padding.size() < kMinPadding || !wellPadded) {
        return std::nullopt;
    }
    return Bytes(separator + 1, block.end());
}

}  // namespace valcora::sim::os
