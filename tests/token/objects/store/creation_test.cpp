// Creating, generating and destroying objects.
#include <algorithm>
#include <functional>
#include <span>

#include "core/error_handling.h"
#include "tests/token/objects/support/object_fixture.h"

namespace valcora::test {
namespace {

using Creation = ObjectsTest;

// Creates, generates and destroys objects through a host and compares the simulated card's files
// with what should be there. A creation takes the lowest free id from its kind's allocation file
// in the zone, marks it as pending, writes the object's file and any key file, and then leaves the
// id marked as taken. Tests of failure compare the card's storage or an inventory from before and
// after, and tests of success often load the objects through a second host, which knows nothing
// but the card. Several tests edit the card's files directly to stage damage or a cut-off change.
bool Signs(sim::Host& host, ObjectHandle privateKey, const Bytes& modulus) {
    return sim::IsSignatureOf("text", host.Sign(privateKey, sim::Sha256DigestInfo("text")), modulus);
}

TEST_F(Creation, WritesTheFileFormatOfStoredCards) {
    // The counter is two 16-bit numbers, low byte first, and a creation raises both by one. FFFF
    // becomes 0000 without a carry into the second, and 0300 becomes 0400. The next creation makes
    // them 0100 and 0500, as the end of the second file below shows.
    SetChangeCounter("FFFF 0300");
    // Byte n + 1 of an allocation file stands for id n. With id 1 taken, the object gets id 2 and
    // so the file 0x0502.
    FileAt("PUBLIC", 0x4500).data[2] = 1;
    host.Create(sim::DataObject("ab", Hex("C0FFEE")).With(Text(CKA_LABEL, "ab", 4)));

    // The header holds the kind in its second byte, then the file's id, a length and the number of
    // records. The length covers the header and the records but not the version: 7 + 43 = 50,
    // which is 0x32. The last four bytes are the change counter as this creation left it.
    EXPECT_EQ(ToHex(FileAt("PUBLIC", 0x0502).data),
              ToHex(Hex("00 05 0502 0032 06  0000 00 0004 00000000  0001 00 0001 01  0002 00 0001 00"
                        "0003 00 0002 6162FFFF  0010 00 0000  0011 00 0003 C0FFEE  00000400")));
    EXPECT_EQ(ChangeCounter(), "00 00 04 00");
    EXPECT_EQ(ToHex(ByteView{FileAt("PUBLIC", 0x4500).data}.first(5)), "00 00 01 01 00");

    // None of these types is ever stored, so the file is a header of seven bytes with no records,
    // followed by the version.
    sim::Object bare{kOther, {CKA_ALWAYS_AUTHENTICATE, 0x80000012, 0x80000013}};
    Store(kOther, bare);
    EXPECT_EQ(ToHex(FileAt("PUBLIC", 0x0601).data), "00 06 06 01 00 07 00 01 00 05 00");
}

TEST_F(Creation, GivesEachZoneItsAccessRules) {
    for (const ObjectClass zone : kZones) {
        const ObjectHandle object = host.Create(SampleData().In(zone));
        const char* folder = card_folder::Of(zone);
        // Each zone counts its own ids, so the object is number 1 in every folder.
        EXPECT_EQ(FileAt(folder, 0x0501).rules, FileAt(folder, card_file::kJournal).rules) << folder;
        EXPECT_EQ(FileAt(folder, 0x0501).lifeCycle, sim::LifeCycle::Operational);
        EXPECT_EQ(FileAt(folder, 0x0501).data.size(), host.Files().GetObjectFileSize(&host.ObjectAt(object)));
    }
}

TEST(CreationOnEveryCard, KeysWorkAfterAReload) {
    for (const sim::Profile profile : kAllProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        Rig rig{InitialisedCard({.profile = profile})};
        rig.host.Login(CKU_USER, kUserPin);
        rig.host.Create(SamplePublicKey());
        rig.host.Create(SamplePrivateKey("by primes"));
        // The template leaves the public exponent empty, yet the reloaded key must report 01 00 01
        // like the other one.
        rig.host.Create(SamplePrivateKey("by exponent").With({CKA_PUBLIC_EXPONENT}));
        rig.host.GenerateKeyPair("generated", 1024);
        // Encrypted before the reload and decrypted after it, which works only if the card kept
        // the very key that was generated.
        const Bytes encrypted = rig.host.Encrypt(
            rig.host.GenerateSecretKey(sim::NewSecretKey("3DES"), CKM_DES3_KEY_GEN), Pattern(16));

        UserHost other{rig};
        for (const char* label : {"by primes", "by exponent"}) {
            const ObjectHandle key = other.Find(kPrivateKey, label);
            EXPECT_TRUE(Signs(other, key, SampleRsaKey().modulus)) << label;
            EXPECT_EQ(ToHex(other.Get(key, CKA_PUBLIC_EXPONENT)), "01 00 01") << label;
        }
        const ObjectHandle publicKey = other.Find(kPublicKey, "generated");
        const ObjectHandle privateKey = other.Find(kPrivateKey, "generated");
        EXPECT_TRUE(Signs(other, privateKey, other.Get(publicKey, CKA_MODULUS)));
        EXPECT_EQ(other.Get(privateKey, CKA_MODULUS), other.Get(publicKey, CKA_MODULUS));
        EXPECT_EQ(other.Decrypt(privateKey, other.Encrypt(publicKey, Pattern(20))), Pattern(20));
        EXPECT_EQ(other.ObjectAt(other.Find(kPublicKey, "public key")).NumberOf(CKA_MODULUS_BITS), 1024u);
        EXPECT_EQ(other.Decrypt(other.Find(kSecretKey, "3DES"), encrypted), Pattern(16));
    }
}

TEST_F(Creation, RefusesABadTemplateBeforeItTouchesTheCard) {
    const sim::Template privateKey = SamplePrivateKey();
    // Many sizes are one byte over: 129 for a modulus of 1024 bits, which is 128 bytes; 65 for its
    // prime, which is half of that; 9 for an exponent, which has room for 8; 33 for an AES key of
    // at most 32.
    const std::pair<sim::Template, const char*> cases[] = {
        {SamplePublicKey().With(Binary(CKA_MODULUS, Pattern(129))), "ckeKeySizeRange"},
        {SamplePublicKey().With(Binary(CKA_MODULUS, Pattern(8192))), "ckeKeySizeRange"},
        {SamplePublicKey().With(Binary(CKA_PUBLIC_EXPONENT, Pattern(9))), "ckeKeySizeRange"},
        {SamplePublicKey().With({CKA_MODULUS}), "ckeGeneralError"},
        {SamplePublicKey().With({CKA_PUBLIC_EXPONENT}), "ckeGeneralError"},
        {privateKey.With(Binary(CKA_PUBLIC_EXPONENT, Pattern(9))), "ckeKeySizeRange"},
        {privateKey.With(Binary(CKA_PRIME_2, Pattern(65))), "ckeKeySizeRange"},
        {privateKey.With({CKA_PRIME_1}).With(Binary(CKA_MODULUS, Pattern(120))), "ckeKeySizeRange"},
        {privateKey.With({CKA_PRIVATE_EXPONENT}), "ckeGeneralError"},
        {sim::SecretKey("", CKK_AES, Pattern(33)), "ckeKeySizeRange"},
        {sim::SecretKey("", CKK_DES3, {}), "ckeGeneralError"},
        {{0, SampleData().attributes}, "ckeArgumentsBad"},
        {{0x105, SampleData().attributes}, "ckeArgumentsBad"},
        {{0x800, SampleData().attributes}, "ckeArgumentsBad"},
    };
    const sim::Storage before = card.State().storage;
    for (const auto& refused : cases) {
        EXPECT_EQ(OutcomeOf([&] { host.Create(refused.first); }), refused.second) << &refused - cases;
    }
    // The size must be checked before it is narrowed: in 16 bits 0x10000 would be 0, and 0x10400
    // would be 0x400, a valid 1024.
    for (const u32 bits : {0u, 1000u, 0x10000u, 0x10400u}) {
        EXPECT_CK(host.GenerateKeyPair("", bits), ckeKeySizeRange) << bits;
    }
    const auto generate = [&](const sim::Attribute& attribute) {
        host.GenerateKeyPair(sim::NewRsaPublicKey("", 1024).With(attribute), sim::NewRsaPrivateKey(""));
    };
    // This reads as 1024, but it has eight bytes, and the number of bits is refused for its
    // length.
    EXPECT_CK(generate(Binary(CKA_MODULUS_BITS, Hex("00040000 00000000"))), ckeGeneralError);
    EXPECT_CK(generate({CKA_PUBLIC_EXPONENT}), ckeGeneralError);
    EXPECT_CK(generate(Binary(CKA_PUBLIC_EXPONENT, Pattern(9))), ckeKeySizeRange);
    EXPECT_CK(host.GenerateKeyPair(sim::NewRsaPublicKey("", 1024), SampleData()), ckeGeneralError);
    EXPECT_CK(host.GenerateSecretKey(sim::NewSecretKey("", 33), CKM_AES_KEY_GEN), ckeKeySizeRange);
    EXPECT_CK(host.GenerateSecretKey(SampleData(), CKM_DES_KEY_GEN), ckeGeneralError);
    // Goes past the host's template and hands over an object that has no entry for the number of
    // bits at all.
    sim::Object withoutBits{kPublicKey, {CKA_MODULUS, CKA_PUBLIC_EXPONENT}};
    withoutBits.Set(Binary(CKA_MODULUS, SampleRsaKey().modulus));
    withoutBits.Set(Binary(CKA_PUBLIC_EXPONENT, Hex("010001")));
    EXPECT_CK(Store(kPublicKey, withoutBits), ckeGeneralError);
    // The whole storage is compared, so a refusal may not even have taken an id or moved the
    // change counter.
    EXPECT_TRUE(card.State().storage == before);
    ExpectAtRest(*this);
}

TEST(CreationOnARestrictedCard, TakesModuliInStepsOf256Bits) {
    Rig rig{InitialisedCard({.profile = sim::Profile::Secure})};
    rig.host.Login(CKU_USER, kUserPin);
    // 1152 is four and a half steps of 256. The modulus of 144 bytes on the next line has the same
    // number of bits, so import and generation keep the same rule.
    EXPECT_CK(rig.host.GenerateKeyPair("", 1152), ckeKeySizeRange);
    EXPECT_CK(rig.host.Create(SamplePublicKey().With(Binary(CKA_MODULUS, Pattern(144)))), ckeKeySizeRange);
}

TEST_F(Creation, OfAnObjectTooLargeForAFileLeavesNothing) {
    // The value leaves 50 bytes below 0xFFFF, which is not enough for the header, the other
    // records and the version.
    EXPECT_CK(host.Create(SampleData("large", 0xFFFF - 50)), ckeGeneralError);
    EXPECT_EQ(TakeInventory(host, card), Inventory{});
}

TEST_F(Creation, TakesTheLowestFreeIdUntilThereIsNone) {
    sim::ObjectHandles keys;
    for (int count = 0; count < 32; ++count) {
        keys.push_back(host.Create(SamplePublicKey()));
    }
    const Bytes full = FileAt("PUBLIC", 0x4100).data;
    EXPECT_CK(host.Create(SamplePublicKey()), ckeDeviceMemory);
    // The private key's ids are all free, but the pair needs one of each kind. It must fail
    // without leaving a private key or a taken id behind, which the 32 objects here and the
    // private id 1 below confirm.
    EXPECT_CK(host.GenerateKeyPair("", 512), ckeDeviceMemory);
    EXPECT_EQ(FileAt("PUBLIC", 0x4100).data, full);
    EXPECT_EQ(TakeInventory(host, card).size(), 32u);

    // Ids start at 1, so these are 21 and 7. The higher one is freed first, to show that the
    // lowest free id is taken and not the first one freed.
    host.Destroy(keys[20]);
    host.Destroy(keys[6]);
    const sim::KeyPair pair = host.GenerateKeyPair("", 512);
    EXPECT_EQ(host.ObjectAt(pair.publicKey).Id().Id(), 7);
    EXPECT_EQ(host.ObjectAt(pair.privateKey).Id().Id(), 1);
}

TEST_F(Creation, ThatFindsItsFileAlreadyThereLeavesThatObjectAlone) {
    host.Create(SamplePrivateKey("kept"));
    host.Create(SampleCertificate("kept"));
    host.GenerateKeyPair("kept", 512);
    const Inventory before = TakeInventory(host, card);
    const auto createKey = [&] { host.Create(SamplePrivateKey("new")); };
    const auto generatePair = [&] { host.GenerateKeyPair("new", 512); };
    // The allocation files say that id 1 is free, as another program or a damaged card may leave them. The
    // creation finds the file of the first. The others are mended after it, to leave only what it did.
    using File = std::pair<const char*, u16>;
    const struct {
        std::vector<File> forgotten;
        std::function<void()> creation;
    } cases[] = {
        {{{"PRIVATE", 0x4200}}, createKey},
        {{{"PUBLIC", 0x4400}}, [&] { host.Create(SampleCertificate("new")); }},
        {{{"PUBLIC", 0x4100}, {"PRIVATE", 0x4200}}, generatePair},
        {{{"PRIVATE", 0x4200}}, generatePair},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string{each.forgotten.front().first} + " " +
                     std::to_string(each.forgotten.front().second));
        // Sets the byte of id 1 to free while the files of id 1 stay on the card.
        for (const auto& [folder, file] : each.forgotten) {
            FileAt(folder, file).data[2] = 0;
        }
        EXPECT_CK(each.creation(), ckeDeviceError);
        // The first entry is left out because the creation itself has marked that id as taken
        // again.
        for (const auto& [folder, file] : std::span{each.forgotten}.subspan(1)) {
            FileAt(folder, file).data[2] = 1;
        }
        UserHost other{*this};
        // In the last case the public key finds a free id and only the private key meets a file in
        // its way. The public key must then be undone too, or it would show up here.
        EXPECT_EQ(TakeInventory(other, card), before);
    }
    // The ids stay taken, so that the next try takes others.
    for (const auto& each : cases) {
        EXPECT_CK(each.creation(), ckeOK);
    }
    // Four were there: a private key, a certificate and a pair. The second tries add six: a
    // private key, a certificate and two pairs.
    std::vector<std::string> expected(4, "kept");
    expected.resize(10, "new");
    EXPECT_EQ(host.Labels(), expected);
}

TEST_F(Creation, ThatFindsItsFileAlreadyThereCanLoseToAFailureOnlyThatObject) {
    host.Create(SamplePrivateKey("kept"));
    host.GenerateKeyPair("kept", 512);
    const Inventory before = TakeInventory(host, card);
    // Public id 1 now looks free although the first pair's public key has its file.
    FileAt("PUBLIC", 0x4100).data[2] = 0;
    // While id 1 is pending its object is at stake: the mark is on the card before the file is found.
    const std::string atStake = "PUBLIC 01 01";
    bool keptAtStake = false;
    const std::size_t faults =
        SweepFaults(Snapshot(card), sim::Fault::FailBefore(),
                    {.prepare = [](Rig& rig) { rig.host.Login(CKU_USER, kUserPin); },
                     .operation =
                         [](Rig& rig) {
                             // The first try fails even without a fault, because it finds the file
                             // of id 1. The second then takes the next id. The faults are swept
                             // through both, so they also hit the work that follows the first
                             // failure.
                             IgnoringCardErrors([&] { rig.host.GenerateKeyPair("new", 512); });
                             rig.host.GenerateKeyPair("new", 512);
                         },
                     .check =
                         [&](Rig& rig, const std::string&) {
                             UserHost other{rig};
                             Inventory after = TakeInventory(other, rig.card);
                             // Overwritten in each run, so after the sweep it tells of the last
                             // one.
                             keptAtStake = after[atStake] == before.at(atStake);
                             for (const auto& [file, what] : before) {
                                 // A fault may cost the object at stake, but the other kept
                                 // objects must come through each run unchanged.
                                 if (file != atStake) {
                                     EXPECT_EQ(after[file], what) << file;
                                 }
                             }
                             for (const auto& [file, what] : after) {
                                 EXPECT_TRUE(what.starts_with("kept #") || what.starts_with("new #"))
                                     << file << ": " << what;
                             }
                         }});
    // Guards against a sweep that ended early and so tested next to nothing.
    EXPECT_GT(faults, 20u);
    // The last run met no fault.
    EXPECT_TRUE(keptAtStake);
}

TEST_F(Creation, OfAnUnlistedKindUsesTheIdsOfTheSecretKeys) {
    host.Create(SampleAesKey().In(ObjectClass::Public));
    // The AES key has taken id 1 of file 0x4300, so this object gets id 2: its file is 0x0250 with
    // the id, 0x0252, and its byte in the allocation file is the one at 3.
    host.Create({0x250, SampleData().attributes});
    EXPECT_NE(card.Find("PUBLIC", 0x0252), nullptr);
    EXPECT_EQ(FileAt("PUBLIC", 0x4300).data[3], 1);
}

TEST_F(Creation, OfAPrivateKeyKeepsTheCallersExponentWhenTheCardTellsNone) {
    host.Create(SamplePrivateKey());
    // The command isn't spelled out but found by its answer, the exponent 01 00 01 and the status
    // 90 00. Searching from the end gives the latest one.
    const Bytes askForExponent = std::find_if(card.Log().rbegin(), card.Log().rend(), [](const auto& entry) {
                                     return entry.response.reply == Hex("010001 9000");
                                 })->command;
    // The first four bytes, the command's header, are enough to meet the same question for another
    // key.
    const auto asksForExponent = sim::StartsWith({askForExponent.begin(), askForExponent.begin() + 4});
    sim::Object key{SamplePrivateKey("second")};

    card.InjectFault(asksForExponent, sim::Fault::FailBefore());
    EXPECT_CK(Store(kPrivateKey, key), ckeDeviceError);
    // Until the card has told it, the exponent's record holds room for the longest, and no number.
    const u32 record = key.Entry(CKA_PUBLIC_EXPONENT).recordOffset;
    // Type 0x0122, no flags and a length of 8, with FF in place of the number: 5 + 8 = 13 bytes. A
    // cut here must not leave a number that the card hasn't confirmed.
    EXPECT_EQ(ToHex(ByteView{FileAt("PRIVATE", 0x0202).data}.subspan(record, 13)),
              "01 22 00 00 08 FF FF FF FF FF FF FF FF");
    EXPECT_EQ(ToHex(key.Value(CKA_PUBLIC_EXPONENT)), "01 00 01");
    // Now the card reports success but sends no exponent, so the caller's own has to be stored.
    card.InjectFault(asksForExponent, sim::Fault::Status(0x9000));
    Store(kPrivateKey, key);

    UserHost other{*this};
    const ObjectHandle loaded = other.Find(kPrivateKey, "second");
    EXPECT_EQ(ToHex(other.Get(loaded, CKA_PUBLIC_EXPONENT)), "01 00 01");
    EXPECT_TRUE(Signs(other, loaded, SampleRsaKey().modulus));
}

TEST_F(Creation, OfAPairWithASessionPublicKeyStoresOnlyThePrivateKey) {
    // The session's public key gets no object on the card and so no id, but the modulus must still
    // be put into it. The signature below is checked against that modulus.
    sim::Object publicKey{sim::NewRsaPublicKey("", 1024).ForSessionOnly()};
    sim::Object privateKey{sim::NewRsaPrivateKey("alone")};
    const u8 keyFileData = 0;
    host.InBracket([&](ICardAPI&) {
        host.Files().GenerateKeyPairObjects(nullptr, nullptr, &publicKey, &privateKey, &keyFileData, 1);
    });
    EXPECT_TRUE(privateKey.ownKeyFile);
    EXPECT_EQ(publicKey.GetObjectId(), nullptr);
    EXPECT_TRUE(Signs(host, host.Find(kPrivateKey, "alone"), publicKey.Value(CKA_MODULUS)));
    EXPECT_EQ(TakeInventory(host, card).size(), 1u);
}

TEST_F(Creation, OfASecretKeyFollowsTheMechanism) {
    // The templates ask for 32 bytes each time, but a DES mechanism sets its own size, and 0x350,
    // which has no key type of its own here, gives an AES key of 24. Only AES generation keeps the
    // 32.
    const std::tuple<CK_MECHANISM_TYPE, CK_KEY_TYPE, u32> cases[] = {{CKM_DES_KEY_GEN, CKK_DES, 8},
                                                                     {CKM_DES2_KEY_GEN, CKK_DES2, 16},
                                                                     {CKM_DES3_KEY_GEN, CKK_DES3, 24},
                                                                     {CKM_AES_KEY_GEN, CKK_AES, 32},
                                                                     {0x350, CKK_AES, 24}};
    for (const auto& [mechanism, type, size] : cases) {
        sim::Object& key = host.ObjectAt(host.GenerateSecretKey(sim::NewSecretKey("", 32), mechanism));
        EXPECT_EQ(key.NumberOf(CKA_KEY_TYPE), type);
        EXPECT_EQ(key.Value(CKA_VALUE).size(), size);
        EXPECT_EQ(FileAt("PRIVATE", 0x8300 | key.Id().Id()).key.secret, key.Value(CKA_VALUE));
    }
    UserHost other{*this};
    // The fifth key is the one made with 0x350. The stored length must be what was generated and
    // not the 32 that was asked for.
    EXPECT_EQ(other.ObjectAt(other.List(kSecretKey).at(4)).NumberOf(CKA_VALUE_LEN), 24u);

    // Whatever the host calls the object, a generated key takes its id and its file from the secret keys.
    const Bytes dataIds = FileAt("PRIVATE", 0x4500).data;
    sim::Object filed{kData, sim::AttributeTypesOf(kSecretKey)};
    for (const sim::Attribute& attribute : sim::NewSecretKey("", 32).attributes) {
        filed.Set(attribute);
    }
    // Called below the host's templates, since the object comes in as a data object and must leave
    // as a secret key.
    host.InBracket([&](ICardAPI&) { host.Files().GenerateSecretKey(&filed, CKM_DES3_KEY_GEN); });
    EXPECT_EQ(filed.GetKind(), kSecretKey);
    EXPECT_EQ(FileAt("PRIVATE", 0x4300).data[filed.Id().Id() + 1], 1);
    EXPECT_EQ(FileAt("PRIVATE", 0x8300 | filed.Id().Id()).key.secret, filed.Value(CKA_VALUE));
    EXPECT_EQ(FileAt("PRIVATE", 0x4500).data, dataIds);

    const sim::Storage before = card.State().storage;
    card.ClearLog();
    const ObjectHandle session =
        host.GenerateSecretKey(sim::NewSecretKey("").ForSessionOnly(), CKM_DES_KEY_GEN);
    // A key for the session leaves no trace on the card, not even a taken id.
    EXPECT_TRUE(card.State().storage == before);
    // The key is the card's random number, not one of the library's.
    const auto challenge = std::ranges::find_if(card.Log(), [](const sim::LogEntry& entry) {
        return sim::StartsWith({0x00, 0x84})(entry.command);
    });
    // The next line reads through the iterator, so the test has to stop here if no such command
    // was sent.
    ASSERT_NE(challenge, card.Log().end());
    EXPECT_EQ(ToHex(challenge->response.reply), ToHex(host.ObjectAt(session).Value(CKA_VALUE)) + " 90 00");
}

using Destruction = ObjectsTest;

TEST_F(Destruction, TakesTheGuardKeyAlongAndMindsNoMissingFile) {
    const ObjectHandle key = host.Create(SamplePrivateKey());
    std::vector<sim::File>& files = card.FindDf("PRIVATE")->children;
    // The object's file goes and a file 0xA201 is added, so the destruction meets one file fewer
    // and one more than the creation made. Neither may stop it.
    std::erase_if(files, [](const sim::File& file) { return file.id == 0x0201; });
    files.push_back({.kind = sim::FileKind::Key, .id = 0xA201});
    host.Destroy(key);
    EXPECT_EQ(card.Find("PRIVATE", 0xA201), nullptr);
    EXPECT_EQ(TakeInventory(host, card), Inventory{});
}

TEST_F(Destruction, ThatTheCardNeverAllowsIsAnErrorAndTheKeyStays) {
    const ObjectHandle key = host.Create(SamplePrivateKey());
    const Inventory before = TakeInventory(host, card);
    // This rule forbids the deletion of the key file, which is the step that has to fail.
    FileAt("PRIVATE", 0x8201).rules.push_back({.mode = 0x40, .conditions = {{sim::Condition::Kind::Never}}});

    EXPECT_CK(host.Destroy(key), ckeDeviceError);
    // The first byte of an allocation file holds the pending id, and it stays on 1 after the
    // failure. The key must still be listed, and the creation below must still work.
    EXPECT_EQ(FileAt("PRIVATE", 0x4200).data[0], 1);
    EXPECT_EQ(TakeInventory(host, card), before);
    EXPECT_CK(host.Create(SamplePrivateKey()), ckeOK);
}

// The host goes by the object's flag to tell a stored object from one of the session's.
TEST_F(Destruction, TellsTheHostsObjectThatItHasGoneOnlyOnceItHas) {
    const ObjectHandle key = host.Create(SamplePrivateKey());
    sim::Object& object = host.ObjectAt(key);
    const auto destroy = [&] {
        host.InBracket([&](ICardAPI&) {
            // The object is refreshed before it is destroyed, in the same bracket, as these calls
            // go straight to the files and not through the host's Destroy.
            host.Files().RefreshObject(&object, false);
            host.Files().DestroyObject(nullptr, nullptr, &object);
        });
    };
    std::vector<sim::Rule>& rules = FileAt("PRIVATE", 0x8201).rules;
    const std::vector<sim::Rule> kept = rules;
    rules.push_back({.mode = 0x40, .conditions = {{sim::Condition::Kind::Never}}});
    EXPECT_CK(destroy(), ckeDeviceError);
    EXPECT_TRUE(object.onToken);

    // With the rule taken back, the same object can be destroyed, which shows that the failed try
    // left it usable.
    rules = kept;
    destroy();
    EXPECT_FALSE(object.onToken);
}

TEST_F(Destruction, InTheMakersZoneWithoutTheUserLosesNothing) {
    host.Create(SampleCertificate().In(ObjectClass::Sorvek));
    const Inventory before = TakeInventory(host, card);
    // Without a login this host can still find the certificate, so the refusal comes from the
    // destruction and not from the search.
    sim::Host anybody = NewHost();
    EXPECT_CK(anybody.Destroy(anybody.Find(kCertificate, "certificate")), ckeDeviceError);
    EXPECT_EQ(TakeInventory(host, card), before);
}

TEST_F(Destruction, FinishesAnInterruptedUpdateFirst) {
    const ObjectHandle object = host.Create(SampleData());
    // An update cut off between the swaps: the journal holds the object's file from its length on, and the
    // two files have changed places.
    const Bytes& file = FileAt("PUBLIC", 0x0501).data;
    // The length starts at byte 4 of the header, after the kind and the file's id. The journal's
    // own first four bytes stay as they are, so it isn't marked as anything but what it was.
    std::ranges::copy(ByteView{file}.subspan(4), FileAt("PUBLIC", 0xD000).data.begin() + 4);
    std::swap(FileAt("PUBLIC", 0x0501).data, FileAt("PUBLIC", 0xD000).data);
    host.Destroy(object);
    // The sizes tell the two files apart. Had the object been deleted while they were swapped, the
    // journal's long file would have gone and the short one stayed in its place.
    EXPECT_EQ(FileAt("PUBLIC", 0xD000).data.size(), 2248u);
    EXPECT_EQ(TakeInventory(host, card), Inventory{});
}

}  // namespace
}  // namespace valcora::test
