// The allocation files of the public and the maker's zones take writes from anybody, so a pending id there
// may be a stranger's. Only the object's own file, which in the maker's zone only the user writes, may have
// an object removed.
#include <algorithm>

#include "sim/host/signature.h"
#include "tests/token/objects/support/object_fixture.h"
#include "tests/token/support/card_views.h"

namespace valcora::test {
namespace {

constexpr ObjectClass kMakers = ObjectClass::Sorvek;

FIDInDFPathFID AllocationFileIn(ObjectClass zone, ObjectKind kind) {
    return {card_file::AllocationFile(kind), card_folder::Of(zone)};
}

// Another program on the reader, with nobody logged in: its connection has presented the transport key only.
class Stranger {
public:
    explicit Stranger(const Rig& rig) : m_host(rig.NewHost()) {}

    // Marks the id pending, and with `free` also says that nobody has it, as the card lets anybody do.
    void PlantMark(ObjectClass zone, ObjectKind kind, u8 id, bool free) {
        Write(zone, kind, 0, id);
        if (free) {
            Write(zone, kind, id + 1, 0);
        }
        // A change of its own moves the card's counter, and with it every copy of the allocation files goes
        // stale.
        m_host.Create(SampleData("the stranger's"));
    }

    void Write(ObjectClass zone, ObjectKind kind, u16 offset, u8 value) {
        m_host.InBracket([&](ICardAPI& card) {
            card.UpdateBinary(AllocationFileIn(zone, kind), offset, 1, &value, false);
        });
    }

    // Raw commands, without a connection of its own, as a program that does not use this library sends them.
    void WriteFile(ObjectClass zone, u16 file, ByteView bytes) {
        m_host.InBracket([&](ICardAPI& card) {
            card.UpdateBinary(FIDInDFPathFID{file, card_folder::Of(zone)}, 0, static_cast<u16>(bytes.size()),
                              bytes.data(), false);
        });
    }

    // Moves the card's counter, and with it every copy of the allocation files goes stale.
    void Change() { m_host.Create(SampleData("the stranger's")); }

private:
    sim::Host m_host;
};

const char* TargetIn(ObjectClass zone) {
    return zone == kMakers ? "target" : "public target";
}

// In the maker's zone a certificate, a private key and a secret key labelled "target", and one of each
// labelled "bystander"; in the public zone a certificate and a private key labelled "public target".
const sim::Card& CardWithTargets() {
    static const sim::Card card = [] {
        Rig rig{InitialisedCard()};
        rig.host.Login(CKU_USER, kUserPin);
        for (const char* label : {"bystander", "target"}) {
            rig.host.Create(SampleCertificate(label).In(kMakers));
            rig.host.Create(SamplePrivateKey(label).In(kMakers));
            rig.host.Create(SampleAesKey(label).In(kMakers));
        }
        rig.host.Create(SampleCertificate(TargetIn(ObjectClass::Public)).In(ObjectClass::Public));
        rig.host.Create(SamplePrivateKey(TargetIn(ObjectClass::Public)).In(ObjectClass::Public));
        return Snapshot(rig.card);
    }();
    return card;
}

Bytes& AllocationBytes(sim::Card& card, ObjectKind kind, ObjectClass zone = kMakers) {
    return FileOf(card, card_folder::Of(zone), card_file::AllocationFile(kind)).data;
}

// The maker's zone's objects of the kind, as a host that asks for that zone alone lists them: a default
// listing leaves out its public and secret keys.
std::vector<std::string> MakersLabels(sim::Host& host, ObjectKind kind) {
    std::vector<std::string> labels;
    for (const ObjectHandle handle : host.List(kind, ObjectScope::Sorvek)) {
        labels.push_back(TextOf(host.Get(handle, CKA_LABEL)));
    }
    return labels;
}

ObjectHandle FindMakers(sim::Host& host, ObjectKind kind, std::string_view label) {
    for (const ObjectHandle handle : host.List(kind, ObjectScope::Sorvek)) {
        if (TextOf(host.Get(handle, CKA_LABEL)) == label) {
            return handle;
        }
    }
    return host.Find(kind, label);
}

// Whole, listed, with its id taken and nothing pending; a key signs.
void ExpectTargetKept(Rig& rig, ObjectKind kind, u8 id, ObjectClass zone = kMakers) {
    const char* folder = card_folder::Of(zone);
    EXPECT_NE(rig.card.Find(folder, card_file::ObjectFile(kind, id)), nullptr) << "the object's file";
    if (kind == kPrivateKey || kind == kSecretKey) {
        EXPECT_NE(rig.card.Find(folder, card_file::KeyFile(kind, id)), nullptr) << "the card's key";
    }
    EXPECT_EQ(AllocationBytes(rig.card, kind, zone).at(0), 0) << "pending id";
    EXPECT_NE(AllocationBytes(rig.card, kind, zone).at(id + 1), 0) << "taken";
    UserHost user{rig};
    const std::vector<std::string> labels = zone == kMakers ? MakersLabels(user, kind) : user.Labels(kind);
    ASSERT_EQ(std::ranges::count(labels, TargetIn(zone)), 1) << testing::PrintToString(labels);
    if (kind == kPrivateKey) {
        const ObjectHandle key = user.Find(kind, TargetIn(zone));
        EXPECT_TRUE(sim::IsSignatureOf("still mine", user.Sign(key, sim::Sha256DigestInfo("still mine")),
                                       user.Get(key, CKA_MODULUS)));
    }
}

TEST(PendingMarks, TheCardTakesAStrangersWriteInThePublicAndTheMakersZones) {
    Rig rig{CardWithTargets()};
    Stranger stranger{rig};
    EXPECT_CK(stranger.Write(kMakers, kPrivateKey, 0, 1), ckeOK);
    EXPECT_CK(stranger.Write(ObjectClass::Public, kPrivateKey, 0, 1), ckeOK);
    EXPECT_CK(stranger.Write(ObjectClass::Private, kPrivateKey, 0, 1), ckeDeviceError);
}

// Every way in which the user's library reads an allocation file from the card, and so repairs it.
struct RepairPath {
    const char* name;
    ObjectKind kind;
    std::function<void(Rig&)> run;
    ObjectClass zone = kMakers;
};

const RepairPath kRepairPaths[] = {
    {"listing keys", kPrivateKey, [](Rig& rig) { rig.host.List(); }},
    {"listing keys in the public zone", kPrivateKey, [](Rig& rig) { rig.host.List(); }, ObjectClass::Public},
    {"listing certificates", kCertificate, [](Rig& rig) { rig.host.List(kCertificate); }},
    {"listing secret keys", kSecretKey, [](Rig& rig) { rig.host.List(kSecretKey, ObjectScope::Sorvek); }},
    {"listing with nobody logged in", kCertificate,
     [](Rig& rig) { rig.NewHost().List(kCertificate, ObjectScope::Public); }},
    {"refreshing before a signature", kPrivateKey,
     [](Rig& rig) {
         const ObjectHandle key = rig.host.Find(kPrivateKey, "bystander");
         rig.host.Sign(key, sim::Sha256DigestInfo("text"));
     }},
    {"creating", kCertificate, [](Rig& rig) { rig.host.Create(SampleCertificate("new").In(kMakers)); }},
    {"destroying", kPrivateKey, [](Rig& rig) { rig.host.Destroy(rig.host.Find(kPrivateKey, "bystander")); }},
    {"generating a pair", kPrivateKey,
     [](Rig& rig) {
         rig.host.GenerateKeyPair(sim::NewRsaPublicKey("new", 512), sim::NewRsaPrivateKey("new").In(kMakers));
     }},
};

TEST(PendingMarks, AStrangersMarkOnAWholeObjectDeletesNothing) {
    for (const RepairPath& path : kRepairPaths) {
        for (const bool free : {false, true}) {
            SCOPED_TRACE(std::string{path.name} + (free ? ", the id said free" : ", the id left taken"));
            Rig rig{CardWithTargets()};
            rig.host.Login(CKU_USER, kUserPin);
            const u8 id = rig.host.ObjectAt(FindMakers(rig.host, path.kind, TargetIn(path.zone))).Id().Id();
            const u8 triesLeft = KeyOf(rig.card, kUserPinKey).triesLeft;
            Stranger{rig}.PlantMark(path.zone, path.kind, id, free);

            EXPECT_CK(path.run(rig), ckeOK);
            EXPECT_EQ(KeyOf(rig.card, kUserPinKey).triesLeft, triesLeft);
            ExpectTargetKept(rig, path.kind, id, path.zone);
            if (HasFailure()) {
                return;
            }
        }
    }
}

// A mark that needs no deletion is settled in a bracket that has not verified the user, without the kept PIN.
TEST(PendingMarks, SettlesAStrangersMarkWithoutPresentingThePin) {
    for (const bool onTheTarget : {true, false}) {
        SCOPED_TRACE(onTheTarget ? "on a whole object" : "on an id without an object");
        Rig rig{CardWithTargets()};
        rig.host.Login(CKU_USER, kUserPin);
        const u8 target = rig.host.ObjectAt(rig.host.Find(kCertificate, "target")).Id().Id();
        Stranger{rig}.PlantMark(kMakers, kCertificate, onTheTarget ? target : 9, false);

        // Each command finds the user verified if one before it presented the PIN.
        bool presented = false;
        rig.card.InjectFault(
            [&](ByteView) {
                presented |= rig.card.IsVerified(kUserPinKey);
                return false;
            },
            {});
        ObjectIdList ids;
        rig.host.Token().BeginOperation(nullptr, false, true);
        EXPECT_CK(rig.host.Files().EnumerateObjects(kCertificate, &ids, ObjectScope::Sorvek), ckeOK);
        rig.host.Token().EndOperation(nullptr, false);
        rig.card.ClearFaults();

        EXPECT_FALSE(presented);
        EXPECT_EQ(AllocationBytes(rig.card, kCertificate).at(0), 0) << "pending id";
        EXPECT_EQ(ids.size(), 2u);
        ExpectAtRest(rig);
    }
}

// What a creation or a destruction that was cut off leaves in the object's files, and what an update leaves
// between its two swaps, with the id pending as the library marks it. Only the whole object stays.
struct Leftover {
    const char* name;
    bool idFree;
    std::function<void(sim::Card&, u16 objectFile)> leave;
    bool whole;
};

const Leftover kLeftovers[] = {
    // Before its first deletion a destruction is undone: the key is whole, and a bracket leaves it so too.
    {"a destruction that marked the file busy", true,
     [](sim::Card& card, u16 file) { FileOf(card, "SORVEK", file).data.at(0) = 1; }, true},
    {"a destruction that deleted the card's key", true,
     [](sim::Card& card, u16 file) {
         FileOf(card, "SORVEK", file).data.at(0) = 1;
         RemoveFile(card, "SORVEK", card_file::KeyFile(kPrivateKey, LowByte(file)));
     },
     false},
    {"a destruction that deleted the file", true,
     [](sim::Card& card, u16 file) {
         RemoveFile(card, "SORVEK", card_file::KeyFile(kPrivateKey, LowByte(file)));
         RemoveFile(card, "SORVEK", file);
     },
     false},
    {"a creation that made the file, on a card that clears new files", false,
     [](sim::Card& card, u16 file) { std::ranges::fill(FileOf(card, "SORVEK", file).data, 0); }, false},
    {"an update between the swaps", false,
     [](sim::Card& card, u16 file) {
         sim::File& object = FileOf(card, "SORVEK", file);
         sim::File& journal = FileOf(card, "SORVEK", card_file::kJournal);
         std::ranges::copy(ByteView{object.data}.subspan(4), journal.data.begin() + 4);
         std::swap(object.id, journal.id);
     },
     true},
};

TEST(PendingMarks, TheObjectsOwnFileDecidesWhatIsRemoved) {
    for (const Leftover& leftover : kLeftovers) {
        SCOPED_TRACE(leftover.name);
        Rig rig{CardWithTargets()};
        rig.host.Login(CKU_USER, kUserPin);
        const u8 id = rig.host.ObjectAt(rig.host.Find(kPrivateKey, "target")).Id().Id();
        const u16 file = card_file::ObjectFile(kPrivateKey, id);
        leftover.leave(rig.card, file);
        const auto allocation = [&]() -> Bytes& { return AllocationBytes(rig.card, kPrivateKey); };
        allocation().at(0) = id;
        allocation().at(id + 1) = leftover.idFree ? 0 : 1;
        // Another program's change moves the counter, and with it every copy of the allocation files goes
        // stale.
        rig.NewHost().Create(SampleData("another program's"));

        EXPECT_CK(rig.host.List(), ckeOK);
        if (leftover.whole) {
            ExpectTargetKept(rig, kPrivateKey, id);
            continue;
        }
        EXPECT_EQ(allocation().at(0), 0) << "pending id";
        EXPECT_EQ(allocation().at(id + 1), 0) << "taken";
        EXPECT_EQ(rig.card.Find("SORVEK", file), nullptr);
        EXPECT_EQ(rig.card.Find("SORVEK", card_file::KeyFile(kPrivateKey, id)), nullptr);
        EXPECT_EQ(UserHost{rig}.Labels(kPrivateKey),
                  (std::vector<std::string>{"bystander", "public target"}));
    }
}

// A pull or a stopped program inside the host's bracket on a whole object leaves its file busy, as a creation
// or a destruction that was cut off does. What only the user could have written tells them apart: the records
// that a creation gives the file last, after the card's key is in use, and the key, which a destruction
// deletes first. A secret key's card file says nothing of whether it holds its value.
TEST(PendingMarks, AStrangersMarkDeletesNoObjectThatABracketLeftBusy) {
    for (const ObjectKind kind : {kPrivateKey, kSecretKey, kCertificate}) {
        for (const bool free : {false, true}) {
            SCOPED_TRACE(testing::Message() << "kind " << std::hex << kind << (free ? ", said free" : ""));
            Rig rig{CardWithTargets()};
            u8 id = 0;
            {
                UserHost holder{rig};
                sim::Object& target = holder.ObjectAt(FindMakers(holder, kind, "target"));
                id = target.Id().Id();
                EXPECT_CK(holder.Token().BeginOperation(&target, true, true), ckeOK);
                rig.Reinsert();
                EXPECT_CK(holder.Token().EndOperation(&target, false), ckeDeviceError);
            }
            ASSERT_EQ(FileOf(rig.card, "SORVEK", card_file::ObjectFile(kind, id)).data.at(0), 1) << "busy";
            Stranger{rig}.PlantMark(kMakers, kind, id, free);

            rig.host.Login(CKU_USER, kUserPin);
            EXPECT_CK(rig.host.List(kind, ObjectScope::Sorvek), ckeOK);
            ExpectTargetKept(rig, kind, id);
            if (HasFailure()) {
                return;
            }
        }
    }
}

bool IsActivate(ByteView command) {
    return command.size() > 2 && command[1] == 0x44;
}

// A creation cut between a new file or key and its folder's activation leaves it where the card counts no
// rule. A program that does not use this library may then give a public key a modulus of its own before the
// next connection, or write an image of its own into the object's file while the card stays in. Neither is
// kept for the user's.
TEST(PendingMarks, NothingThatACreationLeftBeforeItsActivationIsKept) {
    struct Case {
        const char* name;
        ObjectKind kind;
        sim::Template object;
        std::size_t
            activationsBefore;  // The activation that fails: of the object's file, or of the card's key.
        bool pulled;            // Or the activation only fails, and the card stays.
    };
    const Case cases[] = {
        {"a public key pulled before its key's activation", kPublicKey, SamplePublicKey("new").In(kMakers), 1,
         true},
        {"a certificate whose file's activation failed", kCertificate,
         SampleCertificate("bystandeR").In(kMakers), 0, false},
    };
    for (const Case& test : cases) {
        for (const bool userFinds : {true, false}) {
            SCOPED_TRACE(std::string{test.name} + (userFinds ? "" : ", first found with nobody logged in"));
            Rig rig{CardWithTargets()};
            rig.host.Login(CKU_USER, kUserPin);
            const std::size_t before = MakersLabels(rig.host, test.kind).size();
            Stranger stranger{rig};
            sim::Host observer = rig.NewHost();
            observer.List(test.kind, ObjectScope::Sorvek);
            stranger.Change();

            rig.card.InjectFault(IsActivate,
                                 test.pulled ? sim::Fault::PullBefore() : sim::Fault::FailBefore(),
                                 test.activationsBefore);
            EXPECT_NE(OutcomeOf([&] { rig.host.Create(test.object); }), "ckeOK");
            rig.card.ClearFaults();
            const u8 id = AllocationBytes(rig.card, test.kind).at(0);
            ASSERT_NE(id, 0) << "pending";
            const u16 file = card_file::ObjectFile(test.kind, id);
            // The image of the bystander, which is as long, made the new file's own.
            Bytes image = FileOf(rig.card, "SORVEK", card_file::ObjectFile(kCertificate, 1)).data;
            image.at(2) = HighByte(file);
            image.at(3) = LowByte(file);
            if (test.pulled) {
                sim::File& key = FileOf(rig.card, "SORVEK", card_file::KeyFile(test.kind, id));
                key.key.rsa.n.at(key.key.rsa.n.size() - 1) ^= 0x02;
                rig.Reinsert();
            } else {
                EXPECT_CK(stranger.WriteFile(kMakers, file, image), ckeOK);
            }
            if (!userFinds) {
                stranger.Change();
                MakersLabels(observer, test.kind);
                if (!test.pulled) {
                    EXPECT_CK(stranger.WriteFile(kMakers, file, image), ckeDeviceError) << "a second try";
                }
            }

            stranger.Change();
            if (test.pulled) {
                UserHost user{rig};
                EXPECT_EQ(MakersLabels(user, test.kind).size(), before);
            } else {
                EXPECT_EQ(MakersLabels(rig.host, test.kind).size(), before);
            }
            EXPECT_EQ(AllocationBytes(rig.card, test.kind).at(0), 0) << "pending id";
            EXPECT_EQ(AllocationBytes(rig.card, test.kind).at(id + 1), 0) << "taken";
            EXPECT_EQ(rig.card.Find("SORVEK", file), nullptr);
            if (HasFailure()) {
                return;
            }
        }
    }
}

// Until the folder's activation the card counts no rule of a new key, so anybody could sign with a private
// key whose creation was pulled just before it. The next connection of this library, with nobody logged in,
// ends that.
TEST(PendingMarks, AKeyThatACreationLeftBeforeItsActivationSignsForNobodyAfterAConnection) {
    constexpr u8 kSign = 0;
    constexpr u8 kPkcs1Padding = 1;
    for (const ObjectClass zone : {ObjectClass::Private, kMakers}) {
        SCOPED_TRACE(card_folder::Of(zone));
        Rig rig{InitialisedCard()};
        rig.host.Login(CKU_USER, kUserPin);
        rig.card.InjectFault(IsActivate, sim::Fault::PullBefore(), 1);
        EXPECT_NE(OutcomeOf([&] { rig.host.Create(SamplePrivateKey("new").In(zone)); }), "ckeOK");
        rig.card.ClearFaults();
        const u8 id = AllocationBytes(rig.card, kPrivateKey, zone).at(0);
        ASSERT_NE(id, 0) << "pending";
        const u16 keyFile = card_file::KeyFile(kPrivateKey, id);
        ASSERT_EQ(FileOf(rig.card, card_folder::Of(zone), keyFile).lifeCycle, sim::LifeCycle::Creation);
        rig.Reinsert();

        sim::Host stranger = rig.NewHost();
        const Bytes digestInfo = sim::Sha256DigestInfo("not the user's");
        Bytes signature(512);
        u32 length = LengthOf(signature);
        EXPECT_CK(stranger.InBracket([&](ICardAPI& card) {
            card.RSAComputeWithPath(FIDInDFPathFID{keyFile, card_folder::Of(zone)}, kSign, kPkcs1Padding,
                                    digestInfo.data(), LengthOf(digestInfo), signature.data(), &length,
                                    nullptr, 0);
        }),
                  ckeDeviceError);
        EXPECT_FALSE(rig.card.IsVerified(kUserPinKey));
    }
}

// Where only the key's activation fails, the card stays in and no connection follows. A program already
// connected with nobody logged in, which cannot delete in the maker's zone, finds the id pending at its next
// listing: that must put the key's rules in force, or any program would sign with it until the user comes.
TEST(PendingMarks, AKeyWhoseActivationFailedYieldsToNobodyOnceAnotherProgramHasListed) {
    Rig rig{InitialisedCard()};
    sim::Host observer = rig.NewHost();
    observer.List(kPrivateKey, ObjectScope::Sorvek);
    rig.host.Login(CKU_USER, kUserPin);
    rig.card.ClearLog();
    // The object file's activation, then the key's.
    rig.card.InjectFault(IsActivate, sim::Fault::FailBefore(), 1);
    EXPECT_NE(OutcomeOf([&] { rig.host.Create(SamplePrivateKey("new").In(kMakers)); }), "ckeOK");
    rig.card.ClearFaults();
    const u8 id = AllocationBytes(rig.card, kPrivateKey, kMakers).at(0);
    ASSERT_NE(id, 0) << "pending";
    const u16 keyFile = card_file::KeyFile(kPrivateKey, id);
    ASSERT_EQ(FileOf(rig.card, "SORVEK", keyFile).lifeCycle, sim::LifeCycle::Creation);

    std::ignore = OutcomeOf([&] { observer.List(kPrivateKey, ObjectScope::Sorvek); });
    const sim::File* key = rig.card.Find("SORVEK", keyFile);
    EXPECT_TRUE(key == nullptr || key->lifeCycle != sim::LifeCycle::Creation) << "no rule counts";
    // Sign with it, change it, delete it: the card's own check, with nothing verified.
    for (const u8 operation : {u8{0xA0}, u8{0x82}, u8{0x40}}) {
        EXPECT_TRUE(key == nullptr || !rig.card.Allows("SORVEK", keyFile, operation, {}))
            << "operation " << int{operation};
    }
}

}  // namespace
}  // namespace valcora::test
