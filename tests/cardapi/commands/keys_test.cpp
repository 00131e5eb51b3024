/*
 * Holds in place the commands that create, generate, import and use keys on the card, and what a
 * caller is left with when they fail. Most tests queue replies with Script and compare Sent with
 * hex, while KeyHeaders picks the creation headers out of longer runs. The failure test first runs
 * a use of a key to count its commands, then repeats it with each of them failing in turn.
 * StoredObject supplies host objects where the API has to work out a card path from an object.
 * Wrapped values draw on queued random bytes, which have to be cleared before another test runs.
 */
#include <functional>
#include <memory>
#include <string_view>

#include "cardapi/key_wrapping.h"
#include "tests/cardapi/commands/scripted_api.h"
#include "tests/support/replacements/scripted_random.h"
#include "valcora/host_objects.h"
#include "valcora/pkcs11_types.h"

namespace valcora::test {
namespace {

using KeyCommands = ScriptedApi;

const FIDInDFPathFID kPrivateKey{0x8205, "PRIVATE"};

// A host's object that knows only where it is stored.
class StoredObject final : public IPKCSObject {
public:
    // The zone goes into the object's number, and the answers about being public, private or a
    // vendor object are read back from there. They cannot contradict one another.
    StoredObject(ObjectKind kind, u8 id, ObjectClass zone) : m_kind(kind), m_id(id, zone) {}

    bool IsPublic() override { return !m_id.IsPrivate(); }
    bool IsSorvekObject() override { return m_id.IsVendorObject(); }
    ObjectKind GetKind() override { return m_kind; }
    IObjectId* GetObjectId() override { return &m_id; }

    // From here to the end the answers are fixed and the setters do nothing, since the tests need
    // the kind and the number alone.
    PKCSAttributeEntry* FindAttribute(CK_ATTRIBUTE_TYPE) override { return nullptr; }
    void SetAttribute(PKCSAttributeEntry*, IToken*, const void*, u32, bool, bool, bool) override {}
    AttributePosition AttributesBegin() override { return {}; }
    AttributePosition AttributesEnd() override { return {}; }
    u32 GetStoredSize() override { return 0; }
    bool IsValueAvailable(const PKCSAttributeEntry*) override { return false; }
    bool IsTokenObject() override { return true; }
    void SetLoaded(bool) override {}
    void SetPublicId(bool) override {}
    bool IsPrivate() override { return m_id.IsPrivate(); }
    void SetKind(ObjectKind) override {}
    void SetObjectId(IObjectId*) override {}
    IObjectVersionData* GetVersionData() override { return nullptr; }
    void SetVersionData(IObjectVersionData*) override {}
    bool AcceptsValueLength() override { return false; }
    void SetValueLength(u32) override {}
    u32 GetValueLength() override { return 0; }

private:
    ObjectKind m_kind;
    ValcoraObjectId m_id;
};

// The eight header bytes of each key creation among the commands.
Texts KeyHeaders(const std::vector<Bytes>& commands) {
    Texts headers;
    for (const ByteView command : commands) {
        // E0 creates a file. Four header bytes and three length bytes put the outer tag at 7 and
        // its length at 8. A first length byte of 81 is followed by one more, so the content
        // starts at 10; the longer form has two more and starts at 11.
        if (command[1] == 0xE0) {
            const std::size_t start = command[8] == 0x81 ? 10 : 11;
            headers.push_back(ToHex(command.subspan(start, 8)));
        }
    }
    return headers;
}

// The simulated card gives most header bytes no meaning, so only this test holds them in place.
TEST_F(KeyCommands, KeyHeadersFollowTheCardsMode) {
    const Bytes modulus(160, 0xC3);
    const Bytes value = Pattern(16);
    const u8* e = kImportExponent.data();
    const ValcoraIEFAccessCondition rules{KeyAccess::OfficerKey, auth_mode::kPin};
    // Command 14 is answered with the modulus, because the import session needs one to wrap its
    // values. Other commands just succeed.
    card.SetResponder([&](ByteView command) { return Hex(command[1] == 0x14 ? ToHex(modulus) + kOk : kOk); });
    // Enough for the padding and session keys of every wrapped value.
    QueueRandomBytes(Pattern(4096));
    struct Case {
        bool secureMode;
        u32 flags;
        std::string pinSize, officerKind, rsaUsage;
    };
    // The two protections differ. The flags alone only lengthen the PIN from 4 bytes to the 16 of
    // its padded field, while secure mode also changes the officer's key kind and the usage byte
    // of RSA keys.
    for (const Case& row : {Case{false, 0, "04", "02", "80"}, Case{false, kProtectedFlags, "10", "02", "80"},
                            Case{true, 0, "10", "0A", "68"}}) {
        api.Configure(auth_mode::kPin, row.secureMode, row.flags, nullptr);
        Script();
        api.OpenKeyImportSession(1280, e, 3);
        api.CreatePIN(kOfficer, 5, value.data(), 4, nullptr, e, 3, modulus.data(), 160);
        api.CreatePIN(kUserPin, 5, value.data(), 4, nullptr, e, 3, modulus.data(), 160);
        api.CreateDESKey(kOfficer, 5, value.data(), 16, rules, e, 3, modulus.data(), 160);
        api.GenerateRSAKeyPair(FIDInDFPathFID{0x8101, "PUBLIC"}, kPrivateKey, 1024, e, 3);
        api.ImportDESKey(FIDInDFPathFID{0x8301, "PUBLIC"}, value.data(), 16, true);
        api.ImportAESKey(FIDInDFPathFID{0x8302, "PUBLIC"}, value.data(), 16, false);

        // The first two bytes are the file's number and the next two its size, in bits for RSA and
        // in bytes for DES, AES and PINs: 0400 is 1024 bits and 0010 is 16 bytes. The first two
        // headers come from opening the import session, whose 1280 bits appear as 0500. For PINs
        // and the officer's DES key the fifth byte carries the 5 passed by the caller. The last
        // byte of the 8301 header comes from the true passed to ImportDESKey.
        EXPECT_EQ(KeyHeaders(card.Commands()), (Texts{
                                                   "11 13 05 00 03 C0 A9 00",
                                                   "11 14 00 18 03 04 81 00",
                                                   "11 11 00 " + row.pinSize + " 05 00 00 " + row.officerKind,
                                                   "11 12 00 " + row.pinSize + " 05 00 00 02",
                                                   "11 11 00 10 05 04 C0 " + row.officerKind,
                                                   "81 01 04 00 0A C0 " + row.rsaUsage + " 00",
                                                   "82 05 04 00 0A C0 " + row.rsaUsage + " 04",
                                                   "83 01 00 10 0A 04 C0 01",
                                                   "83 02 00 10 0A C2 C0 00",
                                               }));
    }
    // Run in one process with the others, the next test starts from an empty queue.
    TakeRandomRequests();
}

TEST_F(KeyCommands, GenerationHeedsThePolicyAndActivatesEachZoneOnce) {
    const std::string activatePrivate = "00 44 04 00 00 00 07 50 52 49 56 41 54 45";
    const auto generate = [&](const IFID& publicKey, std::size_t lastCommands) {
        api.GenerateRSAKeyPair(publicKey, kPrivateKey, 1024, kImportExponent.data(), 3);
        const Texts sent = Sent();
        // Selections and file creations come first and vary from run to run, so the generation and
        // what follows it are taken from the end.
        return Texts(sent.end() - static_cast<std::ptrdiff_t>(lastCommands), sent.end());
    };

    // This is the one run whose replies include a data byte, 01, and its generation goes out with
    // P2 08; the other two runs have 00. The data names the private key first, then the public
    // one.
    Script({kOk, "6A 88", kOk, "01 90 00"});
    EXPECT_EQ(generate(FIDInDFPathFID{0x8101, "PUBLIC"}, 3),
              (Texts{"80 46 01 08 00 00 04 82 05 81 01", "00 44 04 00 00 00 06 50 55 42 4C 49 43",
                     activatePrivate}));
    Script({kOk, "6A 88", "6A 82"});
    // Both keys lie in PRIVATE, so one activation covers them. A second one would push the
    // generation out of the last two commands.
    EXPECT_EQ(generate(FIDInDFPathFID{0x8101, "PRIVATE"}, 2),
              (Texts{"80 46 01 00 00 00 04 82 05 81 01", activatePrivate}));
    Script();
    // The number 0 stands for no public key file: it is sent as 00 00, PUBLIC is not activated,
    // and one creation is expected, for the private key.
    EXPECT_EQ(generate(FIDInDFPathFID{0, "PUBLIC"}, 2),
              (Texts{"80 46 01 00 00 00 04 82 05 00 00", activatePrivate}));
    EXPECT_EQ(KeyHeaders(card.Commands()).size(), 1U);
}

TEST_F(KeyCommands, ARefusedVariantFallsBackToAPlainKey) {
    // The first reply is for the folder's selection and the second refuses the creation. The call
    // then repeats the header with its last byte cleared, succeeds, and gives the caller no sign
    // that the variant was dropped.
    Script({kOk, "6A 80"});
    api.ImportDESKey(FIDInDFPathFID{0x8301, "PUBLIC"}, Pattern(8).data(), 8, true);
    EXPECT_EQ(KeyHeaders(card.Commands()), (Texts{"83 01 00 08 0A 04 C0 01", "83 01 00 08 0A 04 C0 00"}));
}

TEST_F(KeyCommands, PrivateKeysThatCannotBeWrappedSendNothing) {
    struct Sizes {
        u32 modulus, exponent, primes;
    };
    const Bytes bytes = Pattern(600);
    api.m_secureMode = 1;
    // The rows are an exponent longer than the modulus, no exponent at all, primes one byte short
    // of the modulus and two bytes beyond it, no modulus, two odd lengths, and 520 bytes. The
    // buffer of 600 covers the largest, so the sizes alone are what gets refused.
    for (const Sizes& sizes : {Sizes{128, 129, 0}, Sizes{128, 0, 0}, Sizes{128, 3, 127}, Sizes{256, 3, 258},
                               Sizes{0, 3, 0}, Sizes{159, 159, 0}, Sizes{161, 161, 0}, Sizes{520, 520, 0}}) {
        EXPECT_CK(api.ImportRSAPrivateKey(kPrivateKey, bytes.data(), sizes.modulus, bytes.data(),
                                          sizes.exponent, bytes.data(), sizes.primes),
                  ckeKeySizeRange)
            << sizes.modulus;
    }
    EXPECT_EQ(Sent(), Texts{});
}

// The card would take each of these as an empty key, to be filled later, and answer with success.
TEST_F(KeyCommands, AnRsaKeyWithAMissingPartIsNotStored) {
    const Bytes bytes = Pattern(128);
    const u8* part = bytes.data();
    // A null pointer with a length and a valid pointer with length 0 both count as missing. Primes
    // do not make up for a missing exponent, as the third call shows.
    EXPECT_CK(api.ImportRSAPrivateKey(kPrivateKey, part, 128, nullptr, 128, nullptr, 0), ckeKeySizeRange);
    EXPECT_CK(api.ImportRSAPrivateKey(kPrivateKey, nullptr, 128, part, 128, nullptr, 0), ckeKeySizeRange);
    EXPECT_CK(api.ImportRSAPrivateKey(kPrivateKey, part, 128, part, 0, part, 128), ckeKeySizeRange);
    EXPECT_CK(api.CreateRSAPublicKey(kPrivateKey, nullptr, 128, part, 3), ckeKeySizeRange);
    EXPECT_CK(api.CreateRSAPublicKey(kPrivateKey, part, 128, part, 0), ckeKeySizeRange);
    // Secure mode wraps the key on another path, which has to make the same check.
    api.m_secureMode = 1;
    EXPECT_CK(api.ImportRSAPrivateKey(kPrivateKey, part, 128, part, 0, part, 128), ckeKeySizeRange);
    EXPECT_EQ(Sent(), Texts{});
}

TEST_F(KeyCommands, VerificationDataNamesTheGuardKey) {
    const Bytes pin = Hex("31 32 33 34");
    OutputOf([&](u8* out, u32* length) {
        api.RSAComputeWithPath(kPrivateKey, 1, 1, Hex("AB").data(), 1, out, length, pin.data(), 4);
    });
    // Tag 89 names the guard A205 of the key 8205 and 8E carries the PIN, so verification and
    // computation travel in one envelope. Tag 8F holds the inner command 80 14 with its one byte
    // AB. The parts add up to 9 + 4 + 5 + 6 + 4 + 9 = 37 bytes, or 25 hex.
    EXPECT_EQ(Sent(), Texts{"80 36 01 00 25 8A 07 50 52 49 56 41 54 45 8B 02 82 05 89 03 02 A2 05 "
                            "8E 04 31 32 33 34 90 02 00 FF 8F 81 06 80 14 00 01 01 AB FF"});
}

TEST_F(KeyCommands, DigestsGoInChainedPieces) {
    const auto digest = [&](u32 mechanism, bool more, u8 p2, u32 size) {
        Script();
        Bytes data = Pattern(size);
        return OutputOf([&](u8* out, u32* length) {
            api.DigestOnCard(kPrivateKey, mechanism, more, p2, data.data(), size, out, length);
        });
    };

    digest(CKM_SHA_1, false, 0x80, 1200);
    // 1200 bytes go as 512, 512 and 176, which is B0. Class 90 says that more follows and 80
    // closes the digest, so with more data to come even the last piece keeps 90.
    EXPECT_EQ(Sent(7), (Texts{"90 12 01 80 00 02 00", "90 12 01 80 00 02 00", "80 12 01 80 00 00 B0"}));
    digest(CKM_SHA_1, true, 0x80, 1200);
    EXPECT_EQ(Sent(7), (Texts{"90 12 01 80 00 02 00", "90 12 01 80 00 02 00", "90 12 01 80 00 00 B0"}));
    digest(CKM_SHA384, false, 0x80, 512);
    // Exactly 512 bytes make one closing command, with no empty piece after it.
    EXPECT_EQ(Sent(4), Texts{"80 12 05 80"});
    digest(0x9999, true, 0x89, 4);
    // With P2 89 the key itself is digested: its folder is selected, and the last two bytes of the
    // data are replaced by its number, so 01 02 03 04 is sent as 01 02 82 05. An algorithm number
    // without a code of its own gives P1 06.
    EXPECT_EQ(Sent(), (Texts{kSelectPrivate, "90 12 06 89 00 00 04 01 02 82 05"}));

    // An empty piece is harmless while more data is promised, but a digest cannot be closed with
    // it. Three bytes are too few for the form that carries a key's number.
    EXPECT_CK(digest(CKM_MD5, true, 0x80, 0), ckeOK);
    EXPECT_CK(digest(CKM_MD5, false, 0x80, 0), ckeDataLenRange);
    EXPECT_CK(digest(CKM_MD5, true, 0x89, 3), ckeArgumentsBad);
    const std::unique_ptr<IDigestDataChunk> empty{api.MakeDigestChunk(nullptr, 0)};
    EXPECT_CK(OutputOf([&](u8* out, u32* length) { api.DigestChunks(CKM_MD5, *empty, false, out, length); }),
              ckeDataLenRange);
    EXPECT_EQ(Sent(), Texts{});
}

// A host reads the length only after a success: whichever command of a key's use fails, and however, the
// length still gives the room that the host gave.
TEST_F(KeyCommands, AFailedUseOfAKeyLeavesTheLengthAsItWasGiven) {
    const FIDInDFPathFID secretKey{0x8301, "PUBLIC"};
    const Bytes input = Pattern(16);
    Bytes longInput = Pattern(1200);
    StoredObject key{object_kind::kPrivateKey, 5, ObjectClass::Private};
    const std::unique_ptr<IDigestDataChunk> longChunk{api.MakeDigestChunk(longInput.data(), 1200)};
    const std::unique_ptr<IDigestDataChunk> keyChunk{api.MakeObjectDigestChunk(key)};
    using Use = std::function<void(u8*, u32*)>;
    // The uses share one signature, so the loop below can run them alike whether they take one
    // command or several.
    const std::pair<const char*, Use> uses[] = {
        {"GetRSAPublicModulus",
         [&](u8* out, u32* length) { api.GetRSAPublicModulus(kPrivateKey, out, length); }},
        {"GetRSAPublicExponent",
         [&](u8* out, u32* length) { api.GetRSAPublicExponent(kPrivateKey, out, length); }},
        {"RSAComputeWithPath",
         [&](u8* out, u32* length) {
             api.RSAComputeWithPath(kPrivateKey, 0, 1, input.data(), 16, out, length, nullptr, 0);
         }},
        {"DESCompute",
         [&](u8* out, u32* length) { api.DESCompute(secretKey, 0, 0, input.data(), 16, out, length); }},
        {"AESCompute",
         [&](u8* out, u32* length) { api.AESCompute(secretKey, 2, 1, input.data(), 16, out, length); }},
        {"InternalAuthenticate",
         [&](u8* out, u32* length) {
             api.InternalAuthenticate(secretKey, input.data(), 16, nullptr, 0, out, length);
         }},
        {"DigestOnCard",
         [&](u8* out, u32* length) {
             api.DigestOnCard(kPrivateKey, CKM_SHA256, false, 0x80, longInput.data(), 1200, out, length);
         }},
        {"DigestChunks of data",
         [&](u8* out, u32* length) { api.DigestChunks(CKM_SHA256, *longChunk, false, out, length); }},
        {"DigestChunks of a key",
         [&](u8* out, u32* length) { api.DigestChunks(CKM_SHA256, *keyChunk, false, out, length); }},
    };
    // Each command in turn is answered so, and those before it with 90 00.
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"refused", [&] { card.Answer(Hex("69 82")); }},
        {"refused with data", [&] { card.Answer(Hex("01 02 69 82")); }},
        {"the card's memory failed", [&] { card.Answer(Hex("65 02")); }},
        {"a reply longer than the room",
         [&] {
             Bytes reply = Pattern(40);
             reply.insert(reply.end(), {0x90, 0x00});
             card.Answer(reply);
         }},
        {"no reply", [&] { card.Suffer(sim::Outcome::Failed); }},
        {"the card was taken out", [&] { card.Suffer(sim::Outcome::Pulled); }},
    };
    constexpr u32 kRoom = 32;
    for (const auto& [name, use] : uses) {
        Script();
        // A run without failures counts the commands. Both temporaries live until the end of this
        // statement, long enough for the call.
        use(Bytes(kRoom).data(), std::make_unique<u32>(kRoom).get());
        const std::size_t commands = card.Commands().size();
        // With no commands the loop below would pass without testing anything.
        ASSERT_GT(commands, 0u) << name;
        for (std::size_t failing = 0; failing < commands; ++failing) {
            for (const auto& [failure, answer] : failures) {
                // Only the last command's reply is the host's.
                if (std::string_view{failure} == "a reply longer than the room" && failing + 1 != commands) {
                    continue;
                }
                SCOPED_TRACE(std::string{name} + ", command " + std::to_string(failing) + ": " + failure);
                // The successes are queued first, so the failure meets exactly the command under
                // test.
                Script(Texts(failing, kOk));
                answer();
                Bytes out(kRoom);
                u32 length = kRoom;
                EXPECT_THROW(use(out.data(), &length), ckExcept);
                EXPECT_EQ(length, kRoom);
                // A pulled card would make the following rounds fail for the wrong reason, so it
                // is put back and the connection renewed.
                if (std::string_view{failure} == "the card was taken out") {
                    reader.Insert(card);
                    ASSERT_EQ(TirelReconnect(api.m_talker, TirelLib::kProtocolT1, true), TirelResult::Ok);
                }
            }
        }
    }
}

TEST_F(KeyCommands, AnObjectStandsForItsCardKey) {
    const std::pair<ObjectClass, const char*> zones[] = {
        {ObjectClass::Private, "PRIVATE"}, {ObjectClass::Public, "PUBLIC"}, {ObjectClass::Sorvek, "SORVEK"}};
    for (const auto& [zone, folder] : zones) {
        StoredObject object{object_kind::kCertificate, 3, zone};
        const std::unique_ptr<IFID> path{api.GetObjectPath(object)};
        // The kind chooses 84 for a certificate and the object's number 3 completes 8403; the zone
        // decides the folder alone.
        EXPECT_TRUE(path->IsEqual(FIDInDFPathFID{0x8403, folder})) << folder;
    }

    StoredObject key{object_kind::kPrivateKey, 5, ObjectClass::Private};
    const std::unique_ptr<IDigestDataChunk> chunk{api.MakeObjectDigestChunk(key)};
    OutputOf([&](u8* out, u32* length) { api.DigestChunks(CKM_MD5, *chunk, false, out, length); });
    // The private key with number 5 becomes 8205 in PRIVATE. The four data bytes end in that
    // number, as with P2 89 above, and the final 00 10 asks for the 16 bytes of an MD5 digest.
    EXPECT_EQ(Sent(), (Texts{kSelectPrivate, "80 12 02 89 00 00 04 36 02 82 05 00 10"}));
}

}  // namespace
}  // namespace valcora::test
