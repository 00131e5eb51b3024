/*
 * Checks files, records, data objects and folders through the card API against a simulated card,
 * comparing what the API reports with what the simulator holds. Each test gets a newly issued card
 * from the fixture, with the officer's and the user's PIN verified. The fixture only names `file`,
 * so a test that uses it has to create it first.
 */
#include "cardapi/data_objects.h"
#include "tests/cardapi/card/issued_card.h"
#include "valcora/file_info.h"

namespace valcora::test {
namespace {

class Files : public ::testing::Test, protected IssuedCard {
protected:
    // `size` is the room offered to ReadBinary, which reports how much it filled, so the result
    // can be shorter than asked.
    Bytes Read(const IFID& path, u16 offset, u16 size) {
        return OutputOf<u16>([&](u8* out, u16* length) { api.ReadBinary(path, offset, length, out); }, size);
    }

    const StringFID folder{"PUBLIC"};
    const FIDInDFPathFID file{0x0401, "PUBLIC"};
};

TEST_F(Files, LongTransfersWorkAtOddOffsets) {
    Bytes data = Pattern(1300);
    CreateFile(file, 1400);
    api.WriteBinary(file, 33, 1300, data.data());
    EXPECT_EQ(Read(file, 33, 1300), data);

    std::ranges::reverse(data);
    api.UpdateBinary(file, 77, 1300, data.data(), false);
    EXPECT_EQ(ToHex(ByteView{card.Find("PUBLIC", 0x0401)->data}.subspan(77, 1300)), ToHex(data));
    // 101 + 1300 = 1401, one byte more than the file holds, so the write has to fail.
    EXPECT_CK(api.WriteBinary(file, 101, 1300, data.data()), ckeDeviceError);
}

TEST_F(Files, ReadingStopsAtTheEnd) {
    CreateFile(file, 1024);
    struct Case {
        u16 offset, asked;
        std::size_t received, commands;
    };
    // From 424 only 1024 - 424 = 600 bytes are left. A read that starts exactly at the end gives
    // an empty result, not an error, and still costs one command.
    for (const Case& row : {Case{424, 1300, 600, 2}, Case{0, 1300, 1024, 3}, Case{1024, 10, 0, 1}}) {
        card.ClearLog();
        EXPECT_EQ(Read(file, row.offset, row.asked).size(), row.received) << row.offset;
        EXPECT_EQ(card.Log().size(), row.commands) << row.offset;
    }
    EXPECT_CK(Read(FIDInDFPathFID{0x0402, "PUBLIC"}, 0, 10), ckeDeviceError);
}

TEST_F(Files, AFullCardIsDeviceMemory) {
    EXPECT_EQ(api.GetFreeMemory(), card.FreeMemory());
    CreateFile(file, 60000);
    EXPECT_EQ(api.GetFreeMemoryMin(), card.FreeMemory());
    const FIDInDFPathFID second{0x0402, "PUBLIC"};
    // The second file does not fit beside the first; this must show as ckeDeviceMemory, not as the
    // general ckeDeviceError.
    EXPECT_CK(CreateFile(second, 20000), ckeDeviceMemory);

    api.DeleteFile(file);
    EXPECT_CK(CreateFile(second, 20000), ckeOK);
}

TEST_F(Files, OnlyTheScratchFileIsReplacedAndItCanTakeAnothersPlace) {
    const FIDInDFPathFID scratch{0xE000, "PUBLIC"};
    const Bytes data = Pattern(20);
    CreateFile(file, 20);
    api.WriteBinary(file, 0, 20, data.data());
    EXPECT_CK(CreateFile(file, 50), ckeDeviceError);
    CreateFile(scratch, 10);
    CreateFile(scratch, 50);

    // 30 + 20 = 50 fills the second scratch file to its last byte, which the first one of 10 bytes
    // could not have held. After the exchange 0x0401 names this copy.
    api.CopyFileRange(folder, ShortFID{0x0401}, ShortFID{0xE000}, 0, 30, 20);
    api.ExchangeFiles(folder, ShortFID{0x0401}, ShortFID{0xE000});
    EXPECT_EQ(api.GetEFDataSize(ShortFID{0x0401}), 50);
    EXPECT_EQ(Read(file, 30, 20), data);
}

TEST_F(Files, AMissingHashFileIsMadeAsInitialisationMakesIt) {
    struct Zone {
        const char* name;
        const char *strangerReads, *strangerWrites;
    };
    const Bytes hash = Pattern(20);
    for (const Zone& zone : {Zone{"PUBLIC", "ckeOK", "ckeOK"}, Zone{"SORVEK", "ckeOK", "ckeDeviceError"},
                             Zone{"PRIVATE", "ckeDeviceError", "ckeDeviceError"}}) {
        SCOPED_TRACE(zone.name);
        const FIDInDFPathFID hashes{0xF000, zone.name};
        const auto readFrom31 = [&] {
            return OutputOf<u16>(
                [&](u8* out, u16* length) { api.ReadRecord(hashes, 31, true, length, out); });
        };
        SetVerified({card_key::kUserPin});
        api.UpdateRecord(hashes, 32, 20, hash.data());

        const sim::File& made = *card.Find(zone.name, 0xF000);
        EXPECT_EQ(made.kind, sim::FileKind::Linear);
        EXPECT_EQ(made.size, 22U);
        EXPECT_EQ(made.recordLimit, 32);
        // Number and length precede each record's contents: 1F 00 is the empty record 31, 20 14 is
        // record 32 with its 20 bytes.
        EXPECT_EQ(ToHex(readFrom31()), "1F 00 20 14 " + ToHex(hash));

        SetVerified({});
        EXPECT_EQ(OutcomeOf(readFrom31), zone.strangerReads);
        EXPECT_EQ(OutcomeOf([&] { api.UpdateRecord(hashes, 1, 20, hash.data()); }), zone.strangerWrites);
    }
}

TEST_F(Files, AnEmptyPathWritesWhereTheLastReadWas) {
    const FIDInDFPathFID objects{0xEEEF, "QENPKCS"};
    api.CreateDataObject(objects, 100, ValcoraDOFAccessCondition{DOFAccess::Free, 1});
    api.PutData(objects, 0x2C4, 1, Hex("A1").data());

    EXPECT_EQ(ReadPolicyObject(api, 0x2C4, PolicyOrder::MasterFileFirst), Hex("A1"));
    // The empty path names no file, so the read above has to come first: it leaves the card at the
    // file where the object was found.
    api.PutData(PathFID{}, 0x2C4, 1, Hex("00").data());
    EXPECT_EQ(card.Find("QENPKCS", 0xEEEF)->objects.at(0x2C4), Hex("00"));
    EXPECT_CK(ReadPolicyObject(api, 0x2C7, PolicyOrder::ApplicationFirst), ckeDeviceError);
}

TEST_F(Files, AFolderWithAQuotaReportsIt) {
    const StringFID application{"QENPKCS"};
    const MFFID masterFile;
    // The fixture has already made this folder with a quota of 0, so it must go before it can be
    // made with 5000.
    api.DeleteFile(PathFID{{&masterFile, &application}});
    api.CreateDF(application, ValcoraDFAccessCondition{DFAccess::Application, 1}, 5000);

    TirelDFInfoEx info;
    u16 length = sizeof info;
    api.GetDFInfo(application, &length, &info);
    EXPECT_STREQ(info.name, "QENPKCS");
    EXPECT_EQ(info.reserved, 0U);
    EXPECT_EQ(info.ext1, 5000U);
    // Free memory is now the folder's quota, not that of the whole card.
    EXPECT_EQ(api.GetFreeMemory(), 5000U);
}

}  // namespace
}  // namespace valcora::test
