/*
 * Supplies fixed contents for test objects as templates that a host can create. Certificates and
 * data objects take their values from Pattern, while the public and the private key are built from
 * the same RSA parts and so form a pair.
 */
#include "tests/token/support/samples.h"

#include <random>

#include "tests/support/hex.h"

namespace valcora::test {

Bytes Pattern(std::size_t size, u32 seed) {
    // The C++ standard fixes the output of mt19937 for a given seed, so the bytes are the same
    // with every standard library.
    std::mt19937 generator{seed};
    Bytes bytes(size);
    // One generator step makes one byte, so with equal seeds a short pattern is the start of a
    // longer one: Pattern(40) equals the first 40 bytes of Pattern(700).
    for (u8& byte : bytes) {
        byte = LowByte(static_cast<u32>(generator()));
    }
    return bytes;
}

// Made for these tests, and protecting nothing.
const sim::RsaKeyParts& SampleRsaKey() {
    // Parsed once, on the first call; the returned reference stays valid until the program ends.
    static const sim::RsaKeyParts key{
        .modulus = Hex("C82830D7244C9D111E6019A6BF11FF71FD3EB9FD2CE871115BBA67DCAAAF58AB"
                       "DD741F67ABE9C97D92C992321D3C6CE28DB7D93FF51C8DFDD17B28E919501A9A"
                       "80025876EEE1296C943663952CD0FB04743AFCA3361B6E00BDC616A4A63EB72D"
                       "25A46B9A76C36EB927F5D3DC09FE30B3CBB90549EA8CAF90D7AEC71B81312CEF"),
        .publicExponent = Hex("010001"),
        .privateExponent = Hex("477F23C315F25000B76AF87EB9ADC22383A48E67434D5C6628EFF2FDBDF298A7"
                               "FB98E946ECFFBBBBA15D635D8757F8450CFE691A11823BAE38CFD7933C3982E6"
                               "9FAF87846B73347341D8E63D6B79B43DCFD8AEBBEAAAF3CE26259A52B0841FFA"
                               "879EF40AE4DEFC09DCDE44A95AB0CBF330474CAE3E8D64F80EC073F863D09ED1"),
        .prime1 = Hex("E2975CC4CCBFB229F840DAC9603E3B41409A5960FB34C8DC09322438C49132C3"
                      "6B6612BF53CDF1F224655A0F19BE7744EB9B296A8E86F2E0A07FDCAE1678E793"),
        .prime2 = Hex("E222888613166C0EA3F6521D77F12B5450944BCFD9EFF4FB7AA4F51BBCAF5EF0"
                      "D9D4B6BFF679833DF04036E121EA92D4B9E7155ABDFC8E7584511201339806B5")};
    return key;
}

sim::Template SampleCertificate(std::string_view label, std::size_t size) {
    // The seed stays 0, so certificates of one size have equal values whatever their labels. Vary
    // the size to tell them apart by value.
    return sim::Certificate(label, Pattern(size));
}

sim::Template SampleData(std::string_view label, std::size_t size) {
    return sim::DataObject(label, Pattern(size));
}

sim::Template SamplePublicKey(std::string_view label) {
    return sim::RsaPublicKey(label, SampleRsaKey());
}

sim::Template SamplePrivateKey(std::string_view label) {
    return sim::RsaPrivateKey(label, SampleRsaKey());
}

sim::Template SampleAesKey(std::string_view label) {
    // The 16 bytes make this an AES-128 key.
    return sim::SecretKey(label, CKK_AES, kSampleAesKey);
}

}  // namespace valcora::test
