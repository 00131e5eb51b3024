// Changing attributes: which of the four ways is taken, and what must never be written.
#include <algorithm>

#include "tests/token/objects/support/object_fixture.h"

namespace valcora::test {
namespace {

constexpr std::size_t kDataFileOverhead = 79;  // A SampleData's file without its value.

// Spells an update as the commands in the card's log, in order: "cuscs" is copy, update, swap,
// copy, swap.
class Update : public ObjectsTest {
protected:
    // The commands that an update took: u(pdate of more than the busy byte), c(opy), s(wap), n(ew file).
    std::string WayOf(ObjectHandle object, const sim::Attributes& changes) {
        // Drops the commands that created the object, which would otherwise be counted as part of
        // the update.
        card.ClearLog();
        host.Update(object, changes);
        std::string way;
        const Bytes counterFile = Hex("8B 81 02 40 01");
        for (const sim::LogEntry& entry : card.Log()) {
            const Bytes& command = entry.command;
            if (sim::StartsWith({0x80, 0x30, 0xD6})(command)) {
                // The busy byte is told by the end of its command: 8D, one more byte, the length 1
                // and the value.
                const bool isBusyByte =
                    command[command.size() - 2] == 1 && command[command.size() - 4] == 0x8D;
                const bool isCounter = std::search(command.begin(), command.end(), counterFile.begin(),
                                                   counterFile.end()) != command.end();
                way += isBusyByte || isCounter ? "" : "u";
            } else if (sim::StartsWith({0x00, 0xE0})(command)) {
                way += "n";
            } else if (sim::StartsWith({0x80, 0x32})(command)) {
                way += command[2] == 2 ? "c" : "s";
            }
        }

        // A second host reads the object anew, so a change that reached only the first host's
        // memory is noticed. It takes the last data object listed, so the updated object has to be
        // the newest.
        UserHost other{*this};
        const ObjectHandle loaded = other.List(kData).back();
        for (const CK_ATTRIBUTE_TYPE type : sim::AttributeTypesOf(kData)) {
            EXPECT_EQ(other.Get(loaded, type), host.ObjectAt(object).Value(type)) << type;
        }
        // Both hosts could agree on the old values, so the requested ones are compared as well.
        for (const sim::Attribute& change : changes) {
            EXPECT_EQ(other.Get(loaded, change.type), change.value);
        }
        return way;
    }

    // Goes straight to the store with whatever the object holds in memory, so a test can first set
    // a value, room or offset there that does not match the file.
    void WriteRecord(ObjectHandle handle, CK_ATTRIBUTE_TYPE type, u32 padLength) {
        sim::Object& object = host.ObjectAt(handle);
        host.InBracket([&](ICardAPI&) {
            host.Files().WriteObjectAttributes(&object, &object.Entry(type), padLength, true, false);
        });
    }
};

TEST_F(Update, TakesTheCheapestSafeWay) {
    const sim::Attribute label = Text(CKA_LABEL, "x");
    const sim::Attribute value = Binary(CKA_VALUE, Pattern(5, 1));
    const auto sized = [&](std::size_t size) { return host.Create(SampleData("data", size)); };

    EXPECT_EQ(WayOf(sized(126), {value}), "u");
    // The new value has five bytes here and above, so it is the room of the old value, 127 instead
    // of 126, that rules out the single direct write.
    EXPECT_EQ(WayOf(sized(127), {value}), "cuscs");
    EXPECT_EQ(WayOf(sized(10), {label, value}), "cuuscs");
    EXPECT_EQ(WayOf(sized(10), {}), "cscs");
    // Five bytes do not fit a room of four, so a new file is made and swapped in. Nothing may be
    // left under 0xE000 afterwards.
    EXPECT_EQ(WayOf(sized(4), {label, value}), "ns");
    EXPECT_EQ(card.Find("PUBLIC", 0xE000), nullptr);

    const sim::Attributes twoSmall{label, Text(sim::CKA_APPLICATION, "")};
    // Two small changes take the journal while the file has 2248 bytes, a value of 2169, and are
    // written directly from 2249 on. The sixth object created here is file 0x0506.
    EXPECT_EQ(WayOf(sized(2248 - kDataFileOverhead), twoSmall), "cuuscs");
    EXPECT_EQ(FileAt("PUBLIC", 0x0506).data.size(), 2248u);
    EXPECT_EQ(WayOf(sized(2249 - kDataFileOverhead), twoSmall), "uu");
}

TEST_F(Update, KeepsTheRoomOfAValueThatShrinks) {
    const ObjectHandle object = host.Create(SampleData());
    host.Update(object, {Binary(CKA_VALUE, {})});
    host.Reconnect();
    host.Login(CKU_USER, kUserPin);
    // Had the room shrunk to nothing with the value, these 40 bytes would need a new file and the
    // way would hold an n.
    EXPECT_EQ(WayOf(host.Find(kData, "data"), {Binary(CKA_VALUE, Pattern(40, 1))}), "u");
}

TEST_F(Update, ThatIsRefusedChangesNoValue) {
    const ObjectHandle object = host.Create(SampleCertificate());
    const Bytes hashRecord = FileAt("PUBLIC", 0xF000).records[0];
    // The label is valid and comes first, so this fails if attributes are written before all of
    // them are checked.
    EXPECT_CK(host.Update(object, {Text(CKA_LABEL, "x"), Text(CKA_MODULUS, "x")}), ckeAttributeTypeInvalid);
    EXPECT_EQ(FileAt("PUBLIC", 0xF000).records[0], hashRecord);

    // Leaves exactly 700 bytes free: with 5000 free, the memory shrinks by 4300.
    card.State().storage.memory -= card.FreeMemory() - 700;
    EXPECT_CK(host.Update(object, {Text(CKA_LABEL, "x"), Text(CKA_ID, "id")}), ckeDeviceMemory);
    EXPECT_EQ(host.ObjectAt(object).Value(CKA_ID), Bytes{});
    EXPECT_EQ(host.Label(object), "certificate");
}

TEST_F(Update, AfterAFailedEnlargementWritesByTheFilesOffsets) {
    const ObjectHandle object = host.Create(SampleData());
    card.InjectFault(sim::StartsWith({0x00, 0xE0}), sim::Fault::FailBefore());
    EXPECT_CK(host.Update(object, {Text(sim::CKA_APPLICATION, "moves the value")}), ckeDeviceError);
    // The value must go to its old place, since the larger file was never made. An offset kept
    // from the planned layout would show when WayOf reads the object back.
    EXPECT_EQ(WayOf(object, {Binary(CKA_VALUE, Pattern(10, 1))}), "u");
    EXPECT_EQ(host.Get(object, sim::CKA_APPLICATION), Bytes{});
}

TEST_F(Update, WritesNothingOutsideARecord) {
    const ObjectHandle key = host.Create(SamplePrivateKey());
    sim::Object& object = host.ObjectAt(key);
    const Bytes before = FileAt("PRIVATE", 0x0201).data;

    // This write and the next succeed without changing the file, as the comparison at the end
    // shows.
    object.Set(sim::Flag(CKA_ALWAYS_AUTHENTICATE, true));
    EXPECT_CK(WriteRecord(key, CKA_ALWAYS_AUTHENTICATE, 1), ckeOK);
    EXPECT_CK(WriteRecord(key, CKA_PRIME_1, 64), ckeOK);
    EXPECT_CK(WriteRecord(key, CKA_LABEL, sim::kLabelRoom + 1), ckeGeneralError);
    object.Entry(CKA_MODULUS).reservedSize = 127;
    EXPECT_CK(WriteRecord(key, CKA_MODULUS, 0), ckeGeneralError);
    // Cut to sixteen bits, 0x10007 would become 7 and could pass for an offset near the start of
    // the file.
    for (const u32 offset : {0u, 6u, 0x10007u}) {
        object.Entry(CKA_LABEL).recordOffset = offset;
        EXPECT_CK(WriteRecord(key, CKA_LABEL, 0), ckeGeneralError) << offset;
    }
    EXPECT_EQ(FileAt("PRIVATE", 0x0201).data, before);
}

TEST_F(Update, WritesANumberInFourBytesWhateverItsLength) {
    const ObjectHandle handle = host.Create(SampleData());
    sim::Object& object = host.ObjectAt(handle);
    const u32 record = object.Entry(CKA_CLASS).recordOffset;
    // Three leading bytes, two for the length and four for the value.
    const auto classRecord = [&] {
        return ToHex(ByteView{FileAt("PUBLIC", 0x0501).data}.subspan(record, 9));
    };
    ASSERT_EQ(classRecord(), "00 00 00 00 04 00 00 00 00");

    object.Set(Binary(CKA_CLASS, Hex("0201")));
    // The two bytes are filled up with zeros behind them and the stored length stays 4, so the
    // records that follow keep their places.
    WriteRecord(handle, CKA_CLASS, 4);
    EXPECT_EQ(classRecord(), "00 00 00 00 04 02 01 00 00");
}

TEST_F(Update, NeverWritesASecretKeysValue) {
    const ObjectHandle key = host.Create(SampleAesKey());
    // Counted from the end, so the longer id does not move the window: 22 bytes back, then 2 of
    // length and 16 of value, without the last four.
    const auto valueInFile = [&] {
        return ToHex(ByteView{FileAt("PRIVATE", 0x0301).data}.last(22).first(18));
    };
    const std::string zeros = ToHex(Hex("0010 00000000000000000000000000000000"));
    EXPECT_EQ(valueInFile(), zeros);
    WriteRecord(key, CKA_VALUE, 16);
    EXPECT_EQ(valueInFile(), zeros);
    host.Update(key, {Text(CKA_ID, "enlarged")});
    EXPECT_EQ(valueInFile(), zeros);
}

TEST_F(Update, ReportsAJournalWithoutAHeader) {
    const ObjectHandle object = host.Create(SampleData());
    FileAt("PUBLIC", 0xD000).data.resize(6);
    // Even an update without changes goes through the journal, so it is enough to meet the damaged
    // file.
    EXPECT_CK(host.Update(object, {}), ckeDeviceError);
}

}  // namespace
}  // namespace valcora::test
