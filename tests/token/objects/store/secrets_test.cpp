// What must reach no object file, no cache file and no log.
#include <algorithm>

#include "tests/support/between_tests.h"
#include "tests/support/log_capture.h"
#include "tests/token/objects/support/object_fixture.h"

namespace valcora::test {
namespace {

std::string AsText(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

// Upper-case hexadecimal digits only, so that no way of writing bytes hides them.
std::string DigitsOf(std::string text) {
    std::erase_if(text, [](unsigned char letter) { return std::isxdigit(letter) == 0; });
    std::ranges::transform(text, text.begin(), [](unsigned char letter) { return std::toupper(letter); });
    return text;
}

// Looks for every 8-byte piece, raw and in hexadecimal.
bool Reveals(const std::string& text, ByteView secret) {
    const std::string digits = DigitsOf(text);
    for (; secret.size() >= 8; secret = secret.subspan(8)) {
        if (Contains(text, AsText(secret.first(8))) || Contains(digits, DigitsOf(ToHex(secret.first(8))))) {
            return true;
        }
    }
    return false;
}

std::string ContentOfFiles(const sim::File& file) {
    std::string content = AsText(file.data);
    for (const sim::File& child : file.children) {
        content += ContentOfFiles(child);
    }
    return content;
}

void UseEveryKindOfSecret(sim::Host& host, ObjectClass zone, const Bytes& privateData) {
    const ObjectHandle aes = host.Create(SampleAesKey().In(zone));
    const ObjectHandle rsa = host.Create(SamplePrivateKey().In(zone));
    const ObjectHandle data = host.Create(sim::DataObject("data", privateData).In(ObjectClass::Private));
    host.Update(data, {Binary(CKA_VALUE, privateData)});
    for (const ObjectHandle object : {aes, rsa, data}) {
        host.Update(object, {Text(CKA_LABEL, "journal"), Text(CKA_LABEL, "update")});
        host.Update(object, {Text(CKA_LABEL, std::string(sim::kLabelRoom + 1, 'x'))});
    }
    host.Encrypt(aes, Bytes(16));
    host.Sign(rsa, sim::Sha256DigestInfo("text"));
}

using LoggedSecrets = testing::TestWithParam<i32>;

TEST_P(LoggedSecrets, StayOutOfFilesAndLogs) {
    IN_A_PROCESS_OF_ITS_OWN();
    const Bytes privateData = Pattern(48, 1);
    const Bytes privateCertificate = Pattern(48, 2);
    const Bytes publicCertificate = Pattern(48, 3);
    const Bytes makersCertificate = Pattern(48, 4);
    const Bytes publicData = Pattern(48, 5);
    const sim::RsaKeyParts& rsa = SampleRsaKey();

    // One capture for both cards: below level 2 a second one would not be given its file.
    const LogCapture logs{GetParam()};
    for (const sim::Profile profile : {sim::Profile::Standard, sim::Profile::Secure}) {
        Rig rig{InitialisedCard({.profile = profile})};
        rig.host.Login(CKU_USER, kUserPin);
        for (const ObjectClass zone : kZones) {
            UseEveryKindOfSecret(rig.host, zone, privateData);
        }
        const Bytes generated =
            rig.host.ObjectAt(rig.host.GenerateSecretKey(sim::NewSecretKey("", 32), CKM_AES_KEY_GEN))
                .Value(CKA_VALUE);
        rig.host.Create(sim::Certificate("", privateCertificate).In(ObjectClass::Private));
        rig.host.Create(sim::Certificate("", makersCertificate).In(ObjectClass::Sorvek));
        rig.host.Create(sim::DataObject("", publicData));
        rig.host.Create(sim::Certificate("", publicCertificate));
        UserHost{rig}.List();

        const std::string log = logs.AllText();
        const std::string onCard = ContentOfFiles(rig.card.Mf());
        std::string onDisk;
        for (const auto& file : ReadDiskCache()) {
            onDisk += file.second;
        }
        for (const ByteView key : std::initializer_list<ByteView>{
                 kSampleAesKey, generated, rsa.privateExponent, rsa.prime1, rsa.prime2, ViewOf(kUserPin)}) {
            EXPECT_FALSE(Reveals(onCard, key) || Reveals(onDisk, key) || Reveals(log, key)) << ToHex(key);
        }
        for (const Bytes& value : {privateData, privateCertificate}) {
            EXPECT_TRUE(Reveals(onCard, value));
            EXPECT_FALSE(Reveals(onDisk, value) || Reveals(log, value)) << ToHex(value);
        }
        EXPECT_FALSE(Reveals(log, makersCertificate) || Reveals(log, publicData));
        EXPECT_TRUE(Reveals(onDisk, publicCertificate) && Reveals(log, publicCertificate));
        EXPECT_TRUE(Contains(log,
                             "  ITokenBaseImp::StoreAttribute - type - 3 off - 1e length - 4 maxSize = 20"
                             " written length MSB - 0x00 LSB = 0x04 off = 33  value = 0x  ITokenBaseImp"));
    }
}

FOR_EVERY_DEBUG_LEVEL(LoggedSecrets);

}  // namespace
}  // namespace valcora::test
