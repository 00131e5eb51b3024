// Listing and loading, also from a card that is damaged or was left half done.
#include <algorithm>

#include "tests/token/objects/support/object_fixture.h"
#include "token/valcora_token.h"

namespace valcora::test {
namespace {

// A private key's file as a creation leaves it when it is cut off after the card made the key and before the
// card told the public exponent: busy, with the exponent's room filled.
void LeaveBeforeTheExponent(sim::File& file) {
    // A record is a two-byte type, a flag byte, a two-byte length, the value and FF fill. Here
    // type 0122 holds the 3-byte exponent 01 00 01 in a room of 3 + 5 = 8 bytes.
    const Bytes told = Hex("01 22 00 00 03 01 00 01 FF FF FF FF FF");
    const auto record = std::search(file.data.begin(), file.data.end(), told.begin(), told.end());
    // ASSERT_NE leaves this helper alone, not the test that calls it, so a missing record marks
    // the test as failed while its later lines still run.
    ASSERT_NE(record, file.data.end());
    // The length now says 8 and the fill counts as value. Both patterns are 13 bytes long, so the
    // copy moves no later record.
    const Bytes room = Hex("01 22 00 00 08 FF FF FF FF FF FF FF FF");
    std::ranges::copy(room, record);
    file.data[0] = 1;
}

// The tests write damaged or half-done states straight into the simulated card's files, then list
// or load through the library and compare the result, the card's log and the files left behind.
class Loading : public ObjectsTest {
protected:
    // The zones and ids, as "3.1 2.1".
    std::string Listed(ObjectKind kind, u32 scope) {
        ObjectIdList ids;
        // The cast takes numbers outside the enumeration too, which lets a test pass the scopes 0
        // and 5.
        host.InBracket([&](ICardAPI&) { host.Files().EnumerateObjects(kind, &ids, ObjectScope{scope}); });
        std::string text;
        for (const auto& entry : ids) {
            // A cast to a reference throws if an entry is of another type, so a wrong id fails the
            // test instead of dropping out of the text.
            const auto& id = dynamic_cast<const ValcoraObjectId&>(*entry);
            text +=
                (text.empty() ? "" : " ") + std::to_string(int(id.Class())) + "." + std::to_string(id.Id());
        }
        return text;
    }

    // Id 1 in the public zone is file 0501 for a data object, the file that the callers overwrite
    // first. The object stays with the caller, who can look at it after a failed load.
    void Load(sim::Object& object) {
        const ValcoraObjectId id{1, ObjectClass::Public};
        host.InBracket([&](ICardAPI&) { host.Files().LoadObject(&object, kData, &id); });
    }

    // As a pull after the first swap of a journal update leaves the zone's first certificate.
    void InterruptRenaming(ObjectClass zone) {
        const ObjectHandle object = host.Create(SampleCertificate("old").In(zone));
        // The pull comes after the card has carried out the first matching command, so one swap is
        // done and the second is not.
        card.InjectFault(sim::StartsWith({0x80, 0x32, 0x03}), sim::Fault::PullAfter());
        EXPECT_CK(host.Update(object, {Text(CKA_LABEL, "new"), Binary(CKA_VALUE, Pattern(9))}),
                  ckeDeviceError);
        // Bytes 2 and 3 of a file name the file it was written as. 04 under D000 therefore shows
        // the certificate's old file in the journal's place, which proves that the pull hit the
        // intended moment.
        ASSERT_EQ(FileAt(card_folder::Of(zone), 0xD000).data[2], 0x04);
        Reinsert();
    }
};

TEST_F(Loading, ListsTheZonesThatTheScopeAndTheKindAdmit) {
    for (const ObjectClass zone : kZones) {
        for (const auto& object : {SampleCertificate(), SamplePrivateKey(), SampleData()}) {
            host.Create(object.In(zone));
        }
    }
    // The columns are the scopes 1 to 4. Zone 3 differs by kind: its certificate shows under every
    // scope, its private key under all but 2, its data object under 3 alone.
    const std::pair<ObjectKind, std::array<const char*, 4>> cases[] = {
        {kCertificate, {"3.1 1.1", "3.1 2.1", "3.1", "3.1 2.1 1.1"}},
        {kPrivateKey, {"3.1 1.1", "2.1", "3.1", "3.1 2.1 1.1"}},
        {kData, {"1.1", "2.1", "3.1", "2.1 1.1"}}};
    for (const auto& [kind, expected] : cases) {
        for (u32 scope = 1; scope <= 4; ++scope) {
            EXPECT_EQ(Listed(kind, scope), expected[scope - 1]) << kind << " " << scope;
        }
    }
    // The numbers on either side of the valid scopes are refused with an error, not answered with
    // an empty list.
    EXPECT_CK(Listed(kData, 0), ckeGeneralError);
    EXPECT_CK(Listed(kData, 5), ckeGeneralError);
}

TEST_F(Loading, ReadsAnAllocationFileOnceForAllProcesses) {
    UserHost other{*this};
    // The log is cleared once the second host is connected, so nothing it read while starting is
    // counted.
    card.ClearLog();
    host.Create(SampleData());
    host.Create(SampleData());
    // Each creation reads the file it changes; the listings in both processes read it no more.
    EXPECT_EQ(ReadsOf(0x4500), 2u);
    EXPECT_EQ(host.List(kData, ObjectScope::Public).size(), 2u);
    EXPECT_EQ(other.List(kData, ObjectScope::Public).size(), 2u);
    EXPECT_EQ(ReadsOf(0x4500), 2u);
}

TEST_F(Loading, TrustsNoLengthOfAnAllocationFile) {
    host.Create(SampleData());
    // The length in the shared copy is spoilt while the card's file stays good. The listing must
    // drop the copy and read the file again, hence the single read below.
    dynamic_cast<ValcoraToken&>(host.Token()).SharedMemory().Slot(kData, ObjectClass::Public).length = 258;
    card.ClearLog();
    EXPECT_EQ(Listed(kData, 2), "2.1");
    EXPECT_EQ(ReadsOf(0x4500), 1u);

    Bytes& longFile = FileAt("PUBLIC", 0x4600).data;
    longFile.assign(300, 0);
    // Byte 0 is the pending id and byte n + 1 tells whether id n is taken. Byte 256 thus stands
    // for id 255, while byte 257 would be id 256, which does not fit in a byte and must not be
    // listed.
    longFile[256] = longFile[257] = 1;
    EXPECT_EQ(Listed(kOther, 2), "2.255");

    // The pending id is not one of the file's.
    FileAt("PUBLIC", 0x4100).data = {7, 0};
    // Id 7 would have its mark at byte 8, outside this two-byte file. Nor is there room for id 1,
    // whose mark is byte 2, so the creation fails, yet the pending id is cleared.
    EXPECT_CK(host.Create(SamplePublicKey()), ckeDeviceMemory);
    EXPECT_EQ(ToHex(FileAt("PUBLIC", 0x4100).data), "00 00");
}

TEST_F(Loading, RefusesADamagedFile) {
    // The length field counts all that follows the first four bytes, at least 2 + 1 + 4 = 7. In
    // turn: a file cut after that field, a length of 6, another file's id, a record counted but
    // absent, and a value of 16 bytes with one there. The last adds up, 2 + 1 + 5 + 4 = 12, but
    // holds an empty modulus, type 0120, in a data object's file.
    const std::pair<const char*, const char*> cases[] = {
        {"00 05 0501 0007", "ckeFunctionFailed"},
        {"00 05 0501 0006 00 00000000", "ckeFunctionFailed"},
        {"00 05 0502 0007 00 00000000", "ckeFunctionFailed"},
        {"00 05 0501 0007 01 00000000", "ckeGeneralError"},
        {"00 05 0501 0100 01 0003 00 0010 61", "ckeGeneralError"},
        {"00 05 0501 000C 01 0120 00 0000 00000000", "ckeGeneralError"}};
    host.Create(SampleData());
    for (const auto& [file, error] : cases) {
        FileAt("PUBLIC", 0x0501).data = Hex(file);
        sim::Object object{kData};
        EXPECT_EQ(OutcomeOf([&] { Load(object); }), error) << file;
        EXPECT_FALSE(object.loaded);
    }
}

TEST_F(Loading, TakesTheVersionOnlyFromAWholeFileAndMindsNoBusyByte) {
    // Starting the counter from zero before the creation makes the stamp predictable: 0x10001 in
    // both cases.
    SetChangeCounter("0000 0000");
    host.Create(SampleData());
    // The first file is whole, 2 + 1 + 6 + 4 = 13 = 000D, and its last four bytes are the version,
    // lowest byte first. The second claims 32 bytes and has 9, so its version is the stamp and
    // counts as unknown.
    const std::tuple<const char*, u32, bool> cases[] = {
        {"01 05 0501 000D 01 0003 00 0001 61 78563412", 0x12345678, true},
        {"01 05 0501 0020 01 0003 00 0001 61", 0x00010001, false}};
    for (const auto& [file, number, known] : cases) {
        FileAt("PUBLIC", 0x0501).data = Hex(file);
        sim::Object object{kData};
        Load(object);
        const auto& version = dynamic_cast<ValcoraObjectVersionData&>(*object.GetVersionData());
        EXPECT_EQ(std::tuple(version.version, version.known, version.stamp),
                  std::tuple(number, known, 0x10001u));
        EXPECT_EQ(ToHex(object.Value(CKA_LABEL)), "61");
        EXPECT_TRUE(object.loaded && object.hasPublicId);
    }
}

// The card gives at most 512 bytes a reply, and a file read to its end ends in a short reply: one more than
// the whole pieces it holds. A file longer than its header says is read to its end as well, and has no
// version.
TEST_F(Loading, ReadsAFileToItsEndAroundTheSizeOfAReply) {
    SetChangeCounter("0000 0000");
    host.Create(SampleData());
    const std::tuple<std::size_t, std::size_t, std::size_t> cases[] = {
        // The file's length, the length that its header gives, and the replies.
        {16, 16, 1},     {511, 511, 1}, {512, 512, 2},  {513, 513, 2},  {1024, 1024, 3},
        {1100, 1100, 3}, {513, 512, 2}, {1100, 600, 3}, {1536, 512, 4}, {9000, 9000, 18}};
    for (const auto& [length, declared, replies] : cases) {
        SCOPED_TRACE(std::to_string(length) + " " + std::to_string(declared));
        // Header 7, record head 5 and version 4 make 16 bytes besides the label. A declared 512
        // gives a label of 496 and a length field of 508, and 16 gives an empty label.
        const std::size_t labelLength = declared - 16;
        Bytes file = Hex("00 05 0501");
        file.push_back(HighByte(static_cast<u16>(declared - 4)));
        file.push_back(LowByte(static_cast<u16>(declared - 4)));
        file.insert(file.end(), {0x01, 0x00, 0x03, 0x00, HighByte(static_cast<u16>(labelLength)),
                                 LowByte(static_cast<u16>(labelLength))});
        const Bytes label = Pattern(labelLength);
        file.insert(file.end(), label.begin(), label.end());
        file.insert(file.end(), {0x78, 0x56, 0x34, 0x12});
        // Where the file is longer than declared, the version is no longer at its end: 513 for 512
        // leaves one FF after it.
        file.resize(length, 0xFF);
        FileAt("PUBLIC", 0x0501).data = file;
        card.ClearLog();
        sim::Object object{kData};
        Load(object);
        EXPECT_EQ(ReadsOf(0x0501), replies);
        EXPECT_TRUE(std::ranges::equal(object.Value(CKA_LABEL), label));
        const auto& version = dynamic_cast<ValcoraObjectVersionData&>(*object.GetVersionData());
        EXPECT_EQ(version.known, length == declared);
        EXPECT_EQ(version.version, length == declared ? 0x12345678 : 0x10001u);
    }
}

TEST_F(Loading, TellsWhetherAKeyHasAGuardOfItsOwn) {
    host.Create(SamplePrivateKey("plain"));
    host.Create(SamplePrivateKey("guarded"));
    // The second key has id 2, so its card key is 8202 and its guard A202. Both end in the id.
    const sim::KeyRef guard{"PRIVATE", 0xA202};
    card.State().storage.numberedKeys.push_back(guard);
    FileAt("PRIVATE", 0x8202).rules = {
        {.mode = 0xA0, .conditions = {{sim::Condition::Kind::AllOf, {guard}}}}};

    // A host of its own reads the rules from the card, while the first one made both keys before
    // the rule was there.
    UserHost other{*this};
    EXPECT_FALSE(other.ObjectAt(other.Find(kPrivateKey, "plain")).ownKeyFile);
    EXPECT_TRUE(other.ObjectAt(other.Find(kPrivateKey, "guarded")).ownKeyFile);
}

TEST_F(Loading, WithoutTheUserShowsTheNewValuesOfAnUpdateThatOnlyTheUserCanFinish) {
    InterruptRenaming(ObjectClass::Sorvek);
    EXPECT_EQ(host.Get(host.Find(kCertificate, "new"), CKA_VALUE), Pattern(9));
    // The old file still lies under D000, so showing the new values changed nothing on the card.
    EXPECT_EQ(FileAt("SORVEK", 0xD000).data[2], 0x04);

    host.Login(CKU_USER, kUserPin);
    EXPECT_EQ(host.Labels(), std::vector<std::string>{"new"});
    EXPECT_EQ(FileAt("SORVEK", 0xD000).data[2], 0xD0);
}

TEST_F(Loading, WithoutTheUserHidesAHalfMadeObjectThatOnlyTheUserCanRemove) {
    host.Create(SampleCertificate("whole").In(ObjectClass::Sorvek));
    const Inventory before = TakeInventory(host, card);
    // Before the image is written, the file holds what the card put in a new file.
    card.InjectFault(sim::StartsWith({0x00, 0xE0}), sim::Fault::PullAfter());
    EXPECT_CK(host.Create(SampleCertificate("half").In(ObjectClass::Sorvek)), ckeDeviceError);
    Reinsert();

    EXPECT_EQ(host.Labels(), std::vector<std::string>{"whole"});
    EXPECT_CK(host.Create(SampleCertificate().In(ObjectClass::Sorvek)), ckeDeviceError);
    // The failed creation leaves the mark on id 2, the half-made certificate, for the user's
    // library to settle.
    EXPECT_EQ(FileAt("SORVEK", 0x4400).data[0], 2);

    host.Login(CKU_USER, kUserPin);
    EXPECT_EQ(TakeInventory(host, card), before);
}

TEST_F(Loading, VerifiesTheUserForARepairInAnUnverifiedBracketAndClearsAfterwards) {
    host.Create(SampleCertificate("half").In(ObjectClass::Sorvek));
    host.Create(SampleData().In(ObjectClass::Sorvek));
    // As a creation that was cut off before its write leaves it on a card that clears new files.
    std::ranges::fill(FileAt("SORVEK", 0x0401).data, 0);
    FileAt("SORVEK", 0x4400).data[0] = 1;
    sim::File& file = FileAt("SORVEK", 0x0501);
    sim::File& journal = FileAt("SORVEK", 0xD000);
    // Each file keeps its first four bytes, which name it, and the rest is made equal. After the
    // swap 0501 carries the journal's name, as between the two swaps of an update. The copy does
    // not lengthen the journal, which must have the room already.
    std::copy(file.data.begin() + 4, file.data.end(), journal.data.begin() + 4);
    std::swap(file.data, journal.data);

    ObjectIdList ids;
    sim::Object object{kData};
    const ValcoraObjectId id{1, ObjectClass::Sorvek};
    host.Token().BeginOperation(nullptr, false, true);
    EXPECT_CK(host.Files().EnumerateObjects(kCertificate, &ids, ObjectScope::Sorvek), ckeOK);
    // Checked while the bracket is still open: the repair needed the user, and it must not leave
    // that right to the commands that follow.
    EXPECT_FALSE(card.IsVerified(kUserPinKey));
    EXPECT_CK(host.Files().LoadObject(&object, kData, &id), ckeOK);
    host.Token().EndOperation(nullptr, false);

    ExpectAtRest(*this);
    EXPECT_EQ(card.Find("SORVEK", 0x0401), nullptr);
    EXPECT_EQ(FileAt("SORVEK", 0xD000).data[2], 0xD0);
    EXPECT_EQ(object.Value(CKA_VALUE), Pattern(40));
}

TEST_F(Loading, RemovesAllThreeFilesOfAPendingPrivateKeyAndFreesItsIdThoughNoneIsThere) {
    host.Create(SamplePrivateKey().In(ObjectClass::Public));
    card.FindDf("PUBLIC")->children.push_back({.kind = sim::FileKind::Key, .id = 0xA201});
    AdminFileSharedState& slot =
        dynamic_cast<ValcoraToken&>(host.Token()).SharedMemory().Slot(kPrivateKey, ObjectClass::Public);
    // Deleting files moves the others in the simulated folder, so no reference is kept.
    const auto ids = [&]() -> Bytes& { return FileAt("PUBLIC", 0x4200).data; };

    // A mark on a whole key would delete nothing, so the file must look unfinished as well.
    LeaveBeforeTheExponent(FileAt("PUBLIC", 0x0201));
    ids()[0] = 1;
    // The file was changed behind the library's back. Without this the listing could answer from
    // the shared copy and miss the mark.
    slot.valid = 0;
    EXPECT_EQ(Listed(kPrivateKey, 2), "");
    for (const u16 file : {u16{0x0201}, u16{0x8201}, u16{0xA201}}) {
        EXPECT_EQ(card.Find("PUBLIC", file), nullptr) << file;
    }
    EXPECT_EQ(ToHex(ByteView{ids()}.first(3)), "00 00 00");

    ids()[0] = 7;
    ids()[8] = 1;
    slot.valid = 0;
    card.ClearLog();
    EXPECT_EQ(Listed(kPrivateKey, 2), "");
    EXPECT_EQ(ToHex(ByteView{ids()}.first(9)), "00 00 00 00 00 00 00 00 00");
    std::vector<std::string> deleted;
    for (const sim::LogEntry& entry : card.Log()) {
        if (sim::StartsWith({0x00, 0xE4})(entry.command)) {
            deleted.push_back(ToHex(ByteView{entry.command}.last(2)));
        }
    }
    // The deletions are tried though no file is there, and the object's own file comes last, so a
    // cut between them still leaves the file that shows the key as unfinished.
    EXPECT_EQ(deleted, (std::vector<std::string>{"82 07", "A2 07", "02 07"}));
}

TEST_F(Loading, KeepsAnIdPendingUntilItsFilesAreReallyGone) {
    host.Create(SamplePrivateKey());
    LeaveBeforeTheExponent(FileAt("PRIVATE", 0x0201));
    FileAt("PRIVATE", 0x4200).data[0] = 1;
    UserHost other{*this};
    // The card refuses a deletion without carrying it out. The listing hides the key without an
    // error, and the mark stays so that a later one can try again.
    card.InjectFault(sim::StartsWith({0x00, 0xE4}), sim::Fault::FailBefore());
    EXPECT_EQ(Listed(kPrivateKey, 1), "");
    EXPECT_EQ(FileAt("PRIVATE", 0x4200).data[0], 1);
    EXPECT_EQ(TakeInventory(other, card), Inventory{});
}

}  // namespace
}  // namespace valcora::test
