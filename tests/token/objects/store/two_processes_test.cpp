// Hosts that share a reader, and cards that share a host.
#include <algorithm>

#include "cardapi/admin_file_state.h"
#include "cardapi/valcora_card_api.h"
#include "sim/host/signature.h"
#include "tests/support/child_process.h"
#include "tests/token/objects/support/object_fixture.h"
#include "tests/token/support/card_views.h"
#include "token/cache/shared_memory.h"

namespace valcora::test {
namespace {

using Labels = std::vector<std::string>;

// Any program of the session may write the reader's shared memory. This one claims that no id is taken,
// under the counter that the block itself gives.
CHILD_ROLE(ForgeAllocationCopies) {
    const CFSValcoraSharedMemory view{arguments.at(0).c_str()};
    SharedMemoryImage& shared = view.Image();
    for (AdminFileSharedState& slot : shared.slots) {
        slot.valid = 0;
        std::ranges::fill(slot.entries, 0);
        slot.counter = shared.objectChangeCounter;
        slot.valid = 1;
    }
    return 0;
}

// This one puts a counter back that a host saw before others changed the card, and calls it valid: the
// object-change counter from its four bytes on the card, or the PIN-change counter from its one.
CHILD_ROLE(ForgeCounterCopy) {
    const CFSValcoraSharedMemory view{arguments.at(0).c_str()};
    SharedMemoryImage& shared = view.Image();
    const Bytes value = Hex(arguments.at(2));
    if (arguments.at(1) == "objects") {
        shared.objectChangeCounter = ByteReader{value}.U32Le();
        shared.objectChangeCounterValid = 1;
    } else {
        shared.pinChangeCounter = value.at(0);
        shared.pinChangeCounterValid = 1;
    }
    return 0;
}

// What a program without the PIN does while a holder keeps a handle to a key that the user replaces.
enum class Stranger {
    Nothing,
    PutsTheCopyBack,   // The counter that the holder saw goes back into the reader's copy.
    WindsTheCardBack,  // The card's counter goes back to where it was before the key was made, so that its
                       // replacement is made with the same version.
};

// How the holder came by its handle, and what the stranger does meanwhile.
struct StaleKeyCase {
    const char* name;
    sim::HostOptions options;
    ObjectClass zone;
    // With nobody logged in, the holder lists the key under a copy forged ahead to the counter that the
    // replacement will leave on the card, and only then logs in. Otherwise it makes the key itself.
    bool listedWithoutLogin;
    Stranger stranger;
};

class TwoProcesses : public ObjectsTest {
protected:
    static void ForgeCounterCopy(const sim::Reader& where, const char* counter, const std::string& value) {
        ASSERT_EQ(StartRole("ForgeCounterCopy", {where.Name(), counter, value}).Wait(), 0);
    }

    // The card's object-change counter as it will be after `changes` more changes.
    std::string ChangeCounterAfter(int changes) {
        u32 counter = ByteReader{Hex(ChangeCounter())}.U32Le();
        for (int change = 0; change < changes; ++change) {
            counter = NextObjectChangeCounter(counter);
        }
        return ToHex(ByteWriter{}.U32Le(counter).View());
    }

    // The counter file takes writes under the transport key, which every connection presents.
    void WindCardCounterTo(const std::string& value) {
        sim::Host stranger = NewHost();
        const Bytes bytes = Hex(value);
        // The transport PIN is in the machine's settings, for any program to present.
        stranger.InBracket([&](ICardAPI& api) {
            auto& raw = dynamic_cast<ValcoraCardAPI&>(api);
            raw.VerifyTransportationKey();
            api.UpdateBinary(FIDInDFPathFID{card_file::kCardModFile, "QENCARDMOD"}, 4, 4, bytes.data(),
                             false);
            raw.ClearTransportKeyStatus();
        });
        ASSERT_EQ(ChangeCounter(), value);
    }

    static bool IsStaleFor(sim::Host& holder, sim::Object& object) {
        bool stale = false;
        holder.InBracket([&](ICardAPI&) { stale = holder.Files().IsObjectStale(&object); });
        return stale;
    }

    bool IsStale(sim::Object& object) { return IsStaleFor(host, object); }

    void Refresh(sim::Object& object) {
        host.InBracket([&](ICardAPI&) { host.Files().RefreshObject(&object, false); });
    }

    // A holder has a pair; the fixture's host destroys it and generates one that gets the same ids. Whatever
    // the holder then does through its handle, the card must show it that the id names another key now.
    void ExpectEveryUseOfAStaleHandleRefused(const StaleKeyCase& stale);
};

void TwoProcesses::ExpectEveryUseOfAStaleHandleRefused(const StaleKeyCase& stale) {
    SCOPED_TRACE(stale.name);
    const sim::Bytes digest = sim::Sha256DigestInfo("a message");
    // Each is given the holder, its stale handle, and a secret encrypted for the new key.
    using Use = std::function<void(sim::Host&, ObjectHandle, const sim::Bytes&)>;
    const std::pair<const char*, Use> uses[] = {
        {"sign", [&](sim::Host& holder, ObjectHandle key, const sim::Bytes&) { holder.Sign(key, digest); }},
        {"decrypt",
         [](sim::Host& holder, ObjectHandle key, const sim::Bytes& secret) { holder.Decrypt(key, secret); }},
        {"destroy", [](sim::Host& holder, ObjectHandle key, const sim::Bytes&) { holder.Destroy(key); }},
        {"destroy without a refresh",
         [](sim::Host& holder, ObjectHandle key, const sim::Bytes&) {
             holder.InBracket(
                 [&](ICardAPI&) { holder.Files().DestroyObject(nullptr, nullptr, &holder.ObjectAt(key)); });
         }},
        {"update", [](sim::Host& holder, ObjectHandle key,
                      const sim::Bytes&) { holder.Update(key, {Text(CKA_LABEL, "renamed")}); }},
        // As the host contract has it, with the write of the attributes to follow in the same bracket.
        {"refresh for an update",
         [](sim::Host& holder, ObjectHandle key, const sim::Bytes&) {
             holder.InBracket([&](ICardAPI&) { holder.Files().RefreshObject(&holder.ObjectAt(key), true); });
         }},
    };
    // The public half stays in the public zone, where every listing finds it.
    const auto newPair = [&](sim::Host& maker, std::string_view label) {
        return maker.GenerateKeyPair(sim::NewRsaPublicKey(label, 512),
                                     sim::NewRsaPrivateKey(label).In(stale.zone));
    };
    for (const auto& [use, step] : uses) {
        SCOPED_TRACE(use);
        const Use& run = step;
        sim::Host holder = NewHost(stale.options);
        const std::string beforeTheKey = ChangeCounter();
        ObjectHandle handle{};
        if (stale.listedWithoutLogin) {
            newPair(host, "old");
            ForgeCounterCopy(reader, "objects", ChangeCounterAfter(4));
            const sim::ObjectHandles listed = holder.List(kPrivateKey, ObjectScope::Sorvek);
            ASSERT_EQ(listed.size(), 1u);
            handle = listed.front();
            holder.Login(CKU_USER, kUserPin);
        } else {
            holder.Login(CKU_USER, kUserPin);
            handle = newPair(holder, "old").privateKey;
        }
        const std::string seen = ChangeCounter();
        host.Destroy(host.Find(kPrivateKey, "old"));
        host.Destroy(host.Find(kPublicKey, "old"));
        if (stale.stranger == Stranger::WindsTheCardBack) {
            WindCardCounterTo(beforeTheKey);
        }
        const sim::KeyPair current = newPair(host, "the only copy");
        ASSERT_TRUE(host.ObjectAt(current.privateKey).Id().IsEqual(holder.ObjectAt(handle).Id()));
        const sim::Bytes secret = host.Encrypt(current.publicKey, Pattern(20));
        if (stale.stranger == Stranger::PutsTheCopyBack) {
            ForgeCounterCopy(reader, "objects", seen);
        }
        const sim::Storage before = card.State().storage;

        EXPECT_CK(run(holder, handle, secret), ckeObjectHandleInvalid);
        EXPECT_FALSE(holder.ObjectAt(handle).onToken);
        EXPECT_TRUE(card.State().storage == before);
        sim::Bytes decrypted;
        EXPECT_CK(decrypted = host.Decrypt(current.privateKey, secret), ckeOK);
        EXPECT_EQ(decrypted, Pattern(20));
        EXPECT_CK(host.Destroy(current.privateKey), ckeOK);
        EXPECT_CK(host.Destroy(current.publicKey), ckeOK);
    }
}

TEST_F(TwoProcesses, CreateAndDestroyInTurnThoughOneKeepsItsOwnCounter) {
    SetChangeCounter("0000 0000");
    UserHost cached{*this, {.cachedChangeCounter = true}};
    std::map<std::string, ObjectHandle> handles;
    for (int round = 0; round < 12; ++round) {
        for (sim::Host* each : {&host, static_cast<sim::Host*>(&cached)}) {
            const std::string owner = each == &host ? "first " : "cached ";
            each->List();
            handles[owner + std::to_string(round)] =
                each->Create(SampleCertificate(owner + std::to_string(round)));
            if (round % 3 == 2) {
                each->Destroy(handles.extract(owner + std::to_string(round - 1)).mapped());
            }
        }
    }
    Labels expected;
    for (const auto& entry : handles) {
        expected.push_back(entry.first);
    }
    EXPECT_EQ(host.Labels(), expected);
    EXPECT_EQ(cached.Labels(), expected);
    EXPECT_EQ(TakeInventory(host, card).size(), expected.size());
    // 24 creations and 8 destructions.
    EXPECT_EQ(ChangeCounter(), "20 00 20 00");
}

TEST_F(TwoProcesses, EveryChangeAdvancesTheCardsCounterWhateverTheCopiesSay) {
    SetChangeCounter("1000 2000");
    const ObjectHandle object = host.Create(SampleData());
    EXPECT_EQ(ChangeCounter(), "11 00 21 00");
    SetChangeCounter("FFFF 0100");
    host.Update(object, {Text(CKA_LABEL, "renamed")});
    EXPECT_EQ(ChangeCounter(), "00 00 02 00");
    SetChangeCounter("0100 FFFF");
    host.Destroy(object);
    EXPECT_EQ(ChangeCounter(), "02 00 00 00");
    // Two changes in one bracket, the second from where the first left the card.
    host.GenerateKeyPair("pair", 512);
    EXPECT_EQ(ChangeCounter(), "04 00 02 00");
}

// With nobody logged in, no bracket has read the card's counters before the refresh that advances them.
TEST_F(TwoProcesses, ABumpWithNobodyLoggedInAdvancesTheCardsCounterWhateverTheCopySays) {
    host.Create(SampleData());
    sim::Host outsider = NewHost();
    sim::Object& object = outsider.ObjectAt(outsider.Find(kData, "data"));
    SetChangeCounter("1000 2000");
    ForgeCounterCopy(reader, "objects", "0500 0500");
    outsider.InBracket([&](ICardAPI&) { outsider.Files().RefreshObject(&object, true); });
    EXPECT_EQ(ChangeCounter(), "11 00 21 00");
}

TEST_F(TwoProcesses, AnUpdateByOneWhoKeepsItsOwnCounterBuildsOnTheOthers) {
    const ObjectHandle mine = host.Create(SampleCertificate());
    UserHost cached{*this, {.cachedChangeCounter = true}};
    const ObjectHandle theirs = cached.Find(kCertificate, "certificate");

    host.Update(mine, {Text(CKA_ID, "moves the records after it")});
    cached.Update(theirs, {Binary(CKA_VALUE, Pattern(700, 1))});
    EXPECT_EQ(host.Get(mine, CKA_VALUE), Pattern(700, 1));
    EXPECT_EQ(host.Get(mine, CKA_ID).size(), 26u);
}

TEST_F(TwoProcesses, AnObjectIsStaleFromAnyChangeToItsRefresh) {
    UserHost other{*this};
    sim::Object& object = host.ObjectAt(host.Create(SampleData()));
    EXPECT_FALSE(IsStale(object));
    card.ClearLog();
    Refresh(object);
    // The card's counters, once for the bracket, and for an object that is current the version at the end of
    // its file, which alone tells that its id still names it. No allocation file.
    EXPECT_EQ(ReadsOf(0x4500), 0u);
    EXPECT_EQ(ReadsOf(0x0501), 1u);
    EXPECT_EQ(ReadsOf(0x4001), 1u);

    other.Update(other.Find(kData, "data"), {Text(CKA_LABEL, "renamed")});
    EXPECT_TRUE(IsStale(object));
    Refresh(object);
    EXPECT_FALSE(IsStale(object));
    EXPECT_EQ(object.Value(CKA_LABEL).size(), 7u);

    other.Destroy(other.Find(kData, "renamed"));
    EXPECT_CK(Refresh(object), ckeObjectHandleInvalid);
    EXPECT_FALSE(object.onToken);
    EXPECT_CK(IsStale(object), ckeObjectHandleInvalid);
    EXPECT_CK(IsStale(host.ObjectAt(host.Create(SampleData().ForSessionOnly()))), ckeObjectHandleInvalid);
}

// A host with nobody logged in loads an object in a bracket that has not read the card's counters, so the
// object's stamp comes from a copy: the shared one, or the host's own, which misses the changes of others.
// The card's counter must say whether it is current: loaded again, it is, until another program changes it.
TEST_F(TwoProcesses, AnObjectLoadedFromACopyOfTheCounterIsStaleOnlyWhileTheCardHasMovedOn) {
    for (const bool ownCounter : {false, true}) {
        SCOPED_TRACE(ownCounter ? "a host that keeps its own counter" : "a host that takes the shared copy");
        const ObjectHandle made = host.Create(SampleData());
        sim::Host outsider = NewHost({.cachedChangeCounter = ownCounter});
        sim::Object& object = outsider.ObjectAt(outsider.Find(kData, "data"));
        const auto load = [&] {
            outsider.InBracket(
                [&](ICardAPI&) { outsider.Files().LoadObject(&object, kData, object.GetObjectId()); });
        };

        load();
        EXPECT_FALSE(IsStaleFor(outsider, object));
        EXPECT_FALSE(IsStaleFor(outsider, object));
        host.Update(made, {Text(CKA_LABEL, "atad")});
        EXPECT_TRUE(IsStaleFor(outsider, object));
        outsider.InBracket([&](ICardAPI&) { outsider.Files().RefreshObject(&object, false); });
        EXPECT_EQ(object.Value(CKA_LABEL), Hex("61746164"));
        EXPECT_FALSE(IsStaleFor(outsider, object));
        load();
        EXPECT_FALSE(IsStaleFor(outsider, object));
        host.Destroy(made);
    }
}

// A holder with nobody logged in has loaded a data object when the user renames it in place, and a forger
// puts a counter into the shared copy: one ahead of the card before the load, which the user's change then
// gives the card, or the holder's own after the change. Neither may keep the change from the holder's next
// refresh.
TEST_F(TwoProcesses, ARefreshWithNobodyLoggedInLoadsAChangeInPlaceThatACopyHides) {
    for (const bool forgedAhead : {true, false}) {
        SCOPED_TRACE(forgedAhead ? "a copy forged ahead before the load" : "the holder's counter put back");
        const ObjectHandle made = host.Create(SampleData());
        sim::Host holder = NewHost();
        const std::string ahead = ChangeCounterAfter(1);
        if (forgedAhead) {
            ForgeCounterCopy(reader, "objects", ahead);
        }
        // A connection drops the shared copies, so the holder's first listing reads the card's counters,
        // unless a forger has put a copy back.
        sim::Object& object = holder.ObjectAt(holder.Find(kData, "data"));
        const std::string seen = ChangeCounter();
        host.Update(made, {Text(CKA_LABEL, "atad")});
        ASSERT_EQ(ChangeCounter(), ahead);
        if (!forgedAhead) {
            ForgeCounterCopy(reader, "objects", seen);
        }

        EXPECT_EQ(holder.Label(object.handle), "atad");
        host.Destroy(made);
    }
}

// The user changes a certificate that a holder has loaded, so that its value outgrows its room, and nothing
// shows the holder that the counter moved: with nobody logged in it took its stamp from a copy forged ahead
// to the counter that the change will leave, or a stranger winds the card's counter back to the holder's
// stamp. The values and the places of the records must still be loaded again, or the holder's own update
// would write by the old places.
TEST_F(TwoProcesses, AnObjectIsLoadedAgainAfterAChangeThoughTheCounterSeemsToStand) {
    for (const bool forgedAhead : {true, false}) {
        SCOPED_TRACE(forgedAhead ? "a copy forged ahead" : "the card's counter wound back");
        host.Create(SampleCertificate("old"));
        sim::Host holder = NewHost();
        const std::string ahead = ChangeCounterAfter(1);
        if (forgedAhead) {
            ForgeCounterCopy(reader, "objects", ahead);
        } else {
            holder.Login(CKU_USER, kUserPin);
        }
        const ObjectHandle handle = holder.Find(kCertificate, "old");
        const std::string seen = ChangeCounter();
        if (forgedAhead) {
            holder.Login(CKU_USER, kUserPin);
        }
        host.Update(host.Find(kCertificate, "old"), {Binary(CKA_VALUE, Pattern(900, 3))});
        if (forgedAhead) {
            ASSERT_EQ(ChangeCounter(), ahead);
        } else {
            WindCardCounterTo(seen);
        }

        EXPECT_EQ(holder.Get(handle, CKA_VALUE), Pattern(900, 3));
        holder.Update(handle, {Text(CKA_LABEL, "renamed")});
        UserHost fresh{*this};
        const ObjectHandle reloaded = fresh.Find(kCertificate, "renamed");
        EXPECT_EQ(fresh.Get(reloaded, CKA_VALUE), Pattern(900, 3));
        fresh.Destroy(reloaded);
    }
}

TEST_F(TwoProcesses, AHandleNeverPassesToTheObjectThatGotItsId) {
    UserHost other{*this};
    const ObjectHandle handle = host.Create(SamplePrivateKey("old"));
    other.Destroy(other.Find(kPrivateKey, "old"));
    other.GenerateKeyPair("the only copy", 512);

    sim::Object& object = host.ObjectAt(handle);
    EXPECT_CK(host.Destroy(handle), ckeObjectHandleInvalid);
    EXPECT_CK(Refresh(object), ckeObjectHandleInvalid);
    EXPECT_EQ(object.Value(CKA_MODULUS), SampleRsaKey().modulus);
    EXPECT_EQ(other.Labels(kPrivateKey), Labels{"the only copy"});
}

TEST_F(TwoProcesses, OneWhoKeepsItsOwnCounterNeverDestroysTheObjectThatGotTheId) {
    host.Create(SamplePrivateKey("old"));
    UserHost cached{*this, {.cachedChangeCounter = true}};
    const ObjectHandle handle = cached.Find(kPrivateKey, "old");
    host.Destroy(host.Find(kPrivateKey, "old"));
    host.GenerateKeyPair("the only copy", 512);
    const sim::Storage before = card.State().storage;

    EXPECT_CK(cached.Destroy(handle), ckeObjectHandleInvalid);
    EXPECT_FALSE(cached.ObjectAt(handle).onToken);
    EXPECT_TRUE(card.State().storage == before);
    EXPECT_EQ(host.Labels(kPrivateKey), Labels{"the only copy"});

    // An object that has only lost its file still gives up its key and its id.
    const ObjectHandle damaged = cached.Find(kPublicKey, "the only copy");
    host.Create(SampleData());
    std::erase_if(card.FindDf("PUBLIC")->children, [](const sim::File& file) { return file.id == 0x0101; });
    EXPECT_CK(cached.Destroy(damaged), ckeOK);
    EXPECT_EQ(TakeInventory(host, card).size(), 2u);
}

TEST_F(TwoProcesses, AHandleNeverReachesTheKeyThatGotItsIdThoughAForgedCopySaysNothingChanged) {
    ExpectEveryUseOfAStaleHandleRefused({.name = "the holder's counter put back into the copy",
                                         .options = {.cachedChangeCounter = false},
                                         .zone = ObjectClass::Private,
                                         .listedWithoutLogin = false,
                                         .stranger = Stranger::PutsTheCopyBack});
}

TEST_F(TwoProcesses, AHandleNeverReachesTheKeyThatGotItsIdThoughTheHostKeepsItsOwnCounter) {
    ExpectEveryUseOfAStaleHandleRefused({.name = "a holder that keeps its own counter",
                                         .options = {.cachedChangeCounter = true},
                                         .zone = ObjectClass::Private,
                                         .listedWithoutLogin = false,
                                         .stranger = Stranger::Nothing});
}

// Listed with nobody logged in, a key of the maker's zone gets its stamp from the copy.
TEST_F(TwoProcesses, AHandleNeverReachesTheKeyThatGotItsIdThoughItWasListedWithoutALogin) {
    ExpectEveryUseOfAStaleHandleRefused({.name = "a maker's key listed under a copy forged ahead",
                                         .options = {},
                                         .zone = ObjectClass::Sorvek,
                                         .listedWithoutLogin = true,
                                         .stranger = Stranger::Nothing});
}

// The replacement then carries the old key's version, and the card's counter the holder's stamp.
TEST_F(TwoProcesses, AHandleNeverReachesTheKeyThatGotItsIdThoughAStrangerWoundTheCardsCounterBack) {
    for (const ObjectClass zone : {ObjectClass::Private, ObjectClass::Sorvek}) {
        ExpectEveryUseOfAStaleHandleRefused({.name = card_folder::Of(zone),
                                             .options = {},
                                             .zone = zone,
                                             .listedWithoutLogin = false,
                                             .stranger = Stranger::WindsTheCardBack});
    }
}

// A holder keeps a handle to a secret key, certificate or data object in a zone that only the user writes.
// The user destroys it and makes another of the same size at the same id, after a stranger wound the card's
// counter back to where it stood before the first was made. The card's counter then stands where the holder
// saw it, or, in the second way, moves on. Whatever the holder does through its handle, the card must show it
// that the id names another object now.
TEST_F(TwoProcesses, AHandleNeverReachesTheObjectThatGotItsIdHoweverTheCounterWasWound) {
    const sim::Bytes block = Pattern(16, 7);
    using Use = std::function<sim::Bytes(sim::Host&, ObjectHandle)>;
    const Use encrypt = [&](sim::Host& holder, ObjectHandle key) { return holder.Encrypt(key, block); };
    const Use value = [](sim::Host& holder, ObjectHandle object) { return holder.Get(object, CKA_VALUE); };
    // Each with a replacement of the same size, and what the object gives: the key's cipher of a block, or
    // the value.
    const std::tuple<ObjectKind, sim::Template, sim::Template, Use> kinds[] = {
        {kSecretKey, SampleAesKey("old"), sim::SecretKey("new", CKK_AES, Pattern(16, 1)), encrypt},
        {kCertificate, SampleCertificate("old"), sim::Certificate("new", Pattern(700, 1)), value},
        {kData, SampleData("old"), sim::DataObject("new", Pattern(40, 1)), value},
    };
    using Step = std::function<void(sim::Host&, ObjectHandle, const Use&)>;
    const std::pair<const char*, Step> steps[] = {
        {"use", [](sim::Host& holder, ObjectHandle handle, const Use& use) { use(holder, handle); }},
        {"destroy", [](sim::Host& holder, ObjectHandle handle, const Use&) { holder.Destroy(handle); }},
        {"destroy without a refresh",
         [](sim::Host& holder, ObjectHandle handle, const Use&) {
             holder.InBracket([&](ICardAPI&) {
                 holder.Files().DestroyObject(nullptr, nullptr, &holder.ObjectAt(handle));
             });
         }},
        {"update", [](sim::Host& holder, ObjectHandle handle,
                      const Use&) { holder.Update(handle, {Text(CKA_LABEL, "renamed")}); }},
        {"refresh for an update",
         [](sim::Host& holder, ObjectHandle handle, const Use&) {
             holder.InBracket(
                 [&](ICardAPI&) { holder.Files().RefreshObject(&holder.ObjectAt(handle), true); });
         }},
    };
    u32 fresh = 0;
    for (const auto& [kind, old, replacement, use] : kinds) {
        for (const ObjectClass zone : {ObjectClass::Private, ObjectClass::Sorvek}) {
            for (const bool movesOn : {false, true}) {
                for (const auto& [name, step] : steps) {
                    SCOPED_TRACE(std::string{card_folder::Of(zone)} + ", kind " + std::to_string(kind) +
                                 (movesOn ? ", the counter moving on, " : ", ") + name);
                    // Each round starts at a counter that no earlier one saw: a counter that comes back
                    // passes a host's copies of the allocation files for current.
                    fresh += 0x00100010;
                    SetChangeCounter(ToHex(ByteWriter{}.U32Le(fresh).View()));
                    sim::Host holder = NewHost();
                    holder.Login(CKU_USER, kUserPin);
                    const std::string beforeTheObject = ChangeCounter();
                    const ObjectHandle handle = holder.Create(old.In(zone));
                    const std::string seen = ChangeCounter();
                    // A listing of every zone takes in the maker's only for private keys and certificates.
                    const ObjectScope scope =
                        zone == ObjectClass::Sorvek ? ObjectScope::Sorvek : ObjectScope::All;
                    host.Destroy(host.List(kind, scope).at(0));
                    WindCardCounterTo(beforeTheObject);
                    const ObjectHandle current = host.Create(replacement.In(zone));
                    ASSERT_TRUE(host.ObjectAt(current).Id().IsEqual(holder.ObjectAt(handle).Id()));
                    const sim::Bytes given = use(host, current);
                    ASSERT_EQ(ChangeCounter(), seen);
                    if (movesOn) {
                        WindCardCounterTo(ChangeCounterAfter(1));
                    }
                    const sim::Storage before = card.State().storage;

                    const std::string outcome = OutcomeOf([&] { step(holder, handle, use); });
                    EXPECT_EQ(outcome, "ckeObjectHandleInvalid");
                    EXPECT_TRUE(card.State().storage == before);
                    if (outcome == "ckeObjectHandleInvalid") {
                        EXPECT_FALSE(holder.ObjectAt(handle).onToken);
                    }
                    sim::Bytes still;
                    EXPECT_CK(still = use(host, current), ckeOK);
                    EXPECT_EQ(still, given);
                    for (const ObjectHandle left : host.List(kind, scope)) {
                        host.Destroy(left);
                    }
                }
            }
        }
    }
}

// A holder with nobody logged in lists a certificate under a copy forged ahead to the counter that the user's
// replacement of it will leave on the card. Logged in later, it must not take the replacement for its own.
TEST_F(TwoProcesses, ACertificateListedUnderACounterForgedAheadIsNeverTakenForItsReplacement) {
    using Use = std::function<void(sim::Host&, ObjectHandle)>;
    const std::pair<const char*, Use> uses[] = {
        {"read", [](sim::Host& holder, ObjectHandle handle) { holder.Get(handle, CKA_VALUE); }},
        {"destroy", [](sim::Host& holder, ObjectHandle handle) { holder.Destroy(handle); }},
        {"destroy without a refresh",
         [](sim::Host& holder, ObjectHandle handle) {
             holder.InBracket([&](ICardAPI&) {
                 holder.Files().DestroyObject(nullptr, nullptr, &holder.ObjectAt(handle));
             });
         }},
        {"update",
         [](sim::Host& holder, ObjectHandle handle) { holder.Update(handle, {Text(CKA_LABEL, "renamed")}); }},
    };
    for (const ObjectClass zone : {ObjectClass::Public, ObjectClass::Sorvek}) {
        for (const auto& [use, step] : uses) {
            SCOPED_TRACE(std::string{card_folder::Of(zone)} + ", " + use);
            const Use& run = step;
            host.Create(SampleCertificate("old").In(zone));
            sim::Host holder = NewHost();
            ForgeCounterCopy(reader, "objects", ChangeCounterAfter(2));
            const ObjectHandle handle = holder.Find(kCertificate, "old");
            holder.Login(CKU_USER, kUserPin);
            host.Destroy(host.Find(kCertificate, "old"));
            const ObjectHandle current = host.Create(SampleCertificate("the only copy", 600).In(zone));
            ASSERT_TRUE(host.ObjectAt(current).Id().IsEqual(holder.ObjectAt(handle).Id()));
            const sim::Storage before = card.State().storage;

            EXPECT_CK(run(holder, handle), ckeObjectHandleInvalid);
            EXPECT_FALSE(holder.ObjectAt(handle).onToken);
            EXPECT_TRUE(card.State().storage == before);
            EXPECT_EQ(host.Label(current), "the only copy");
            host.Destroy(current);
        }
    }
}

// One host keeps the user's PIN, and another program changes it. Wherever a forger has put a PIN-change
// counter into the block, the keeper's next bracket must cost no try: a forged copy must not hide the change
// from the check before the kept PIN, nor give the keeper's login or the change a counter that the card
// lacks.
TEST_F(TwoProcesses, AKeptPinIsNeverPresentedAfterAChangeWhateverTheCopySays) {
    enum class Forged { AfterTheChange, DuringTheLogin, BeforeTheChange };
    const std::pair<Forged, const char*> cases[] = {
        {Forged::AfterTheChange, "the old counter, after the change"},
        {Forged::DuringTheLogin, "the counter that the change will give, during the login"},
        {Forged::BeforeTheChange, "one less than the card's, before the change"},
    };
    for (const auto& [when, name] : cases) {
        SCOPED_TRACE(name);
        const Forged forged = when;
        Rig rig{InitialisedCard()};
        const u8 seen = PinChangeCounterOf(rig.card);
        const auto forgeIf = [&](Forged at, int value) {
            const u8 counter = static_cast<u8>(value);
            if (forged == at) {
                ForgeCounterCopy(rig.reader, "pins", ToHex({&counter, 1}));
            }
        };
        sim::Host changer = rig.NewHost();

        forgeIf(Forged::DuringTheLogin, seen + 1);
        rig.host.Login(CKU_USER, kUserPin);
        // The true value again, for the change to start from.
        forgeIf(Forged::DuringTheLogin, seen);
        forgeIf(Forged::BeforeTheChange, seen - 1);
        changer.SetPin(kUserPin, kNewPin);
        forgeIf(Forged::AfterTheChange, seen);
        EXPECT_EQ(PinChangeCounterOf(rig.card), static_cast<u8>(seen + 1));

        const int tries = rig.card.TriesLeft(kUserPinKey);
        EXPECT_CK(rig.host.List(), ckeQenPinHasChanged);
        EXPECT_EQ(rig.card.TriesLeft(kUserPinKey), tries);
    }
}

TEST_F(TwoProcesses, OneThatForgesTheSharedCopiesCostsTheUserNoObject) {
    const ObjectHandle doomed = host.Create(SampleCertificate("a").In(ObjectClass::Private));
    host.Create(SampleCertificate("a"));
    host.Create(SamplePrivateKey("a"));
    host.GenerateKeyPair("a", 512);
    host.Create(SampleAesKey("a"));
    UserHost other{*this};
    const auto forge = [&] { ASSERT_EQ(StartRole("ForgeAllocationCopies", {reader.Name()}).Wait(), 0); };

    forge();
    EXPECT_CK(host.Create(SampleCertificate("b").In(ObjectClass::Private)), ckeOK);
    forge();
    EXPECT_CK(host.Create(SampleCertificate("b")), ckeOK);
    forge();
    EXPECT_CK(host.Create(SamplePrivateKey("b")), ckeOK);
    forge();
    EXPECT_CK(host.GenerateKeyPair("b", 512), ckeOK);
    forge();
    EXPECT_CK(host.Create(SampleAesKey("b")), ckeOK);
    // A destruction must not hand the forged copy on as the card's, under the counter it advances. The host's
    // look at the object before it comes too early for the forger, who would make the object look gone.
    host.InBracket([&](ICardAPI&) {
        forge();
        EXPECT_CK(host.Files().DestroyObject(nullptr, nullptr, &host.ObjectAt(doomed)), ckeOK);
    });
    const sim::ObjectHandles left = other.List(kCertificate, ObjectScope::Private);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(other.Label(left.front()), "b");
    EXPECT_CK(host.Create(SampleCertificate("c").In(ObjectClass::Private)), ckeOK);

    UserHost fresh{*this};
    const Inventory found = TakeInventory(fresh, card);
    EXPECT_EQ(found.size(), 12u);
    for (const auto& [file, what] : found) {
        // A label of one letter, and a key that works.
        EXPECT_TRUE(what.find(" #") == 1 && !what.ends_with("broken key")) << file << ": " << what;
    }
    EXPECT_EQ(fresh.Labels(), (Labels{"a", "a", "a", "a", "a", "b", "b", "b", "b", "b", "b", "c"}));
}

TEST_F(TwoProcesses, ListTheObjectsOfTheCardInTheReaderThoughTheCountersAreEqual) {
    const auto cardWith = [](u8 serial, const std::string& name, std::initializer_list<ObjectClass> zones) {
        Rig rig{InitialisedCard({.serial = serial})};
        rig.host.Login(CKU_USER, kUserPin);
        for (const ObjectClass zone : zones) {
            rig.host.Create(SampleCertificate(name).In(zone));
        }
        return Snapshot(rig.card);
    };
    using enum ObjectClass;
    const sim::Card first = cardWith(1, "a", {Public, Sorvek, Sorvek, Private});
    const sim::Card second = cardWith(2, "b", {Public, Public, Sorvek, Public});
    ASSERT_EQ(first.Find("QENCARDMOD", 0x4001)->data, second.Find("QENCARDMOD", 0x4001)->data);

    sim::Host cached = NewHost({.cachedChangeCounter = true});
    for (const sim::Card* inserted : {&first, &second, &first}) {
        Insert(*inserted);
        for (sim::Host* each : {&cached, &host}) {
            each->Login(CKU_USER, kUserPin);
            EXPECT_EQ(each->Labels(), Labels(4, inserted == &first ? "a" : "b"));
        }
    }
}

TEST_F(TwoProcesses, AHostThatHasNotMetTheNewCardChangesNothingOnIt) {
    sim::Object& object = host.ObjectAt(host.Create(SampleData()));
    sim::Object fresh{SampleData()};
    host.InBracket([&](ICardAPI&) {
        ++host.Slot().version;
        card.ClearLog();
        EXPECT_CK(host.Files().IsObjectStale(&object), ckeDeviceRemoved);
        EXPECT_CK(host.Files().RefreshObject(&object, true), ckeDeviceRemoved);
        EXPECT_CK(host.Files().DestroyObject(nullptr, nullptr, &object), ckeDeviceRemoved);
        EXPECT_CK(host.Files().CreateObject(nullptr, nullptr, kData, &fresh, nullptr, 0), ckeDeviceRemoved);
        EXPECT_EQ(card.Log().size(), 0u);
    });
}

}  // namespace
}  // namespace valcora::test
