// Ready-made objects. Each is in its usual zone; move it with .In(ObjectClass::...).
#pragma once

#include "sim/host/signature.h"
#include "sim/host/templates.h"

namespace valcora::test {

// Bytes that look random, are the same in every run, and differ for every seed.
sim::Bytes Pattern(std::size_t size, u32 seed = 0);

// 1024 bits, so that every profile takes it.
const sim::RsaKeyParts& SampleRsaKey();
inline constexpr u8 kSampleAesKey[] = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                                       0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};

// The values of the first two are Pattern(size).
sim::Template SampleCertificate(std::string_view label = "certificate", std::size_t size = 700);
sim::Template SampleData(std::string_view label = "data", std::size_t size = 40);
sim::Template SamplePublicKey(std::string_view label = "public key");
sim::Template SamplePrivateKey(std::string_view label = "private key");
sim::Template SampleAesKey(std::string_view label = "AES key");

}  // namespace valcora::test
