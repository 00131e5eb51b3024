/*
 * Pins down the commands that file and folder operations send, the errors they raise, and the
 * arguments they turn away before anything is sent. Tests queue replies with Script, call the API
 * and compare Sent with literal hex, whose length fields must agree with the data that follows.
 * Where a call writes to a buffer or a flag, the test fills it beforehand with a value that the
 * right result would change. The simulated card's own view of files plays no part, so a changed
 * byte in a command shows up here and nowhere in the replies.
 */
#include <cstring>
#include <functional>

#include "tests/cardapi/commands/scripted_api.h"
#include "valcora/file_info.h"

namespace valcora::test {
namespace {

using FileCommands = ScriptedApi;

TEST_F(FileCommands, OnlyAnExchanged9000IsSuccess) {
    // The whole status word counts: 90 01 and 91 00 share a byte with success and still fail. 65
    // 02 is the one failure in this table with an error of its own.
    const std::pair<const char*, const char*> cases[] = {
        {"90 00", "ckeOK"},          {"65 02", "ckeDeviceMemory"}, {"65 01", "ckeDeviceError"},
        {"65 81", "ckeDeviceError"}, {"90 01", "ckeDeviceError"},  {"91 00", "ckeDeviceError"},
        {"90", "ckeDeviceError"},
    };
    for (const auto& [reply, outcome] : cases) {
        Script({reply, reply});
        EXPECT_EQ(OutcomeOf([&] { api.SelectMF(); }), outcome) << reply;
        EXPECT_EQ(OutcomeOf([&] { api.SelectApplication(); }), outcome) << reply;
    }
    EXPECT_EQ(Sent().back(), "00 A4 04 00 0D A0 00 00 01 64 56 41 4C 43 4F 52 41 00");

    Script();
    // A successful exchange comes first, so a 90 00 left over from it would be noticed if the
    // failed exchange were judged by it.
    api.SelectMF();
    card.Suffer(sim::Outcome::Failed);
    EXPECT_CK(api.SelectMF(), ckeDeviceError);
}

TEST_F(FileCommands, ReservedSlotsSendNothing) {
    EXPECT_CK(api.Reserved10(), ckeFunctionNotSupported);
    EXPECT_CK(api.Reserved51(), ckeFunctionNotSupported);
    EXPECT_CK(api.Reserved25(), ckeFunctionFailed);
    EXPECT_CK(api.Reserved94(), ckeFunctionFailed);
    EXPECT_CK(api.Reserved95(), ckeFunctionFailed);
    EXPECT_TRUE(api.Reserved93());
    EXPECT_FALSE(api.Reserved97());
    EXPECT_EQ(Sent(), Texts{});
}

TEST_F(FileCommands, ArgumentsOfTheWrongKindSendNothing) {
    const StringFID folder{"PUBLIC"};
    const StringFID unnamed{""};
    const ShortFID file{0x0401};
    const MFFID masterFile;
    const FIDInDFPathFID path{0x0401, "PUBLIC"};
    const FIDInMFPathFID pathWithoutName{0x1000};
    const IEFAccessCondition foreignConditions;
    u8 buffer[8] = {};
    u16 length = sizeof buffer;

    // Each call breaks one rule of form: a folder inside a folder, a path with no file or folder
    // to act on, a file where a folder belongs, a missing folder name, or conditions of the wrong
    // type or value. Even a write of zero bytes is refused when its path is wrong.
    const std::function<void()> calls[] = {
        [&] {
            api.DeleteFile(PathFID{{&folder, &folder, &file}});
        },
        [&] {
            api.DeleteFile(PathFID{{&folder, &masterFile}});
        },
        [&] { api.DeleteFile(PathFID{{&masterFile}}); },
        [&] { api.DeleteFile(PathFID{}); },
        [&] { api.DeleteFile(masterFile); },
        [&] { api.DeleteFile(unnamed); },
        [&] { api.SelectDF(path); },
        [&] { api.SelectEF(folder, nullptr); },
        [&] { api.ReadBinary(file, 0, &length, buffer); },
        [&] { api.ReadBinary(path, 0, &length, nullptr); },
        [&] {
            api.WriteBinary(PathFID{{&folder, &folder}}, 0, 0, buffer);
        },
        [&] {
            api.WriteBinary(PathFID{{&path, &file}}, 0, 1, buffer);
        },
        [&] { api.AppendRecord(pathWithoutName, 1, buffer); },
        [&] { api.GetData(PathFID{}, 0x114, &length, buffer); },
        [&] { api.PutData(PathFID{{&folder}}, 0x2D0, 1, buffer); },
        [&] { api.ExchangeFiles(folder, file, folder); },
        [&] { api.CreateTransparentEF(path, 1, foreignConditions); },
        [&] {
            // The type is right here, but 9 is not an access kind that can be used.
            api.CreateTransparentEF(path, 1, ValcoraEFAccessCondition{EFAccess{9}, 1});
        },
        [&] {
            api.CreateTransparentEF(path, 1, ValcoraEFAccessCondition{EFAccess::User, 2});
        },
        [&] {
            api.SetAccessConditions(file, ValcoraDFAccessCondition{DFAccess::PublicZone, 1});
        },
        [&] { api.ImportDESKey(pathWithoutName, buffer, 8, false); },
        [&] { api.VerifyPIN(pathWithoutName, buffer, 8); },
    };
    for (std::size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_CK(calls[i](), ckeFunctionFailed) << ", call " << i;
    }
    // Null data with a length of 4 is an argument error, unlike the null buffer of ReadBinary
    // above, which gives ckeFunctionFailed.
    EXPECT_CK(api.UpdateBinary(path, 0, 4, nullptr, false), ckeArgumentsBad);
    EXPECT_CK(api.WriteRecord(path, 4, nullptr), ckeArgumentsBad);
    EXPECT_CK(api.AppendRecord(path, 4, nullptr), ckeArgumentsBad);
    EXPECT_EQ(Sent(), Texts{});
}

TEST_F(FileCommands, PathDataNamesFolderFileOffsetAndData) {
    const Bytes data = Hex("01 02 03");
    api.WriteBinary(FIDInDFPathFID{0xC000, "QENPKCS"}, 0x0200, 3, data.data());
    api.UpdateBinary(FIDInDFPathFID{0x4100, "PRIVAT"}, 0, 1, data.data(), false);
    api.UpdateBinary(FIDInMFPathFID{0x1000}, 0, 2, data.data(), false);
    api.UpdateBinary(FIDInMFPathFID{0x1000}, 0, 2, data.data(), true);
    // Nothing to write means no command, so four commands are expected from five calls.
    api.UpdateBinary(FIDInMFPathFID{0x1000}, 0, 0, data.data(), true);

    // Tags 8A, 8B, 8C and 8D hold folder, file, offset and data. In the first command they take 10
    // + 5 + 5 + 6 = 26 bytes, or 1A. An offset of zero leaves out 8C, and a file in the master
    // file leaves out 8A. For PRIVAT the folder is sent as PUBLIC with P2 01, the value that a
    // true last argument also gives.
    EXPECT_EQ(Sent(), (Texts{
                          "80 30 D0 00 00 00 1A 8A 81 07 51 45 4E 50 4B 43 53 8B 81 02 C0 00 8C 81 02 02 00 "
                          "8D 81 03 01 02 03",
                          "80 30 D6 01 00 00 12 8A 81 06 50 55 42 4C 49 43 8B 81 02 41 00 8D 81 01 01",
                          "80 30 D6 00 00 00 0A 8B 81 02 10 00 8D 81 02 01 02",
                          "80 30 D6 01 00 00 0A 8B 81 02 10 00 8D 81 02 01 02",
                      }));

    Script();
    api.UpdateBinary(FIDInMFPathFID{0x1000}, 0, 513, Pattern(513).data(), false);
    // 513 bytes are split into 512 and 1. The first command holds 5 + 4 + 512 = 521 bytes, or
    // 0209, and the second adds 8C with the offset 0200. Seventeen bytes reach just past the first
    // command's tags to its first data byte.
    EXPECT_EQ(Sent(17), (Texts{"80 30 D6 00 00 02 09 8B 81 02 10 00 8D 82 02 00 01",
                               "80 30 D6 00 00 00 0E 8B 81 02 10 00 8C 81 02 02 00"}));
}

TEST_F(FileCommands, RecordReadsAreCappedAndUseShortIdsInTheMasterFile) {
    Script({kOk, "00 03 10 90 00"});
    const Bytes record = OutputOf<u16>(
        [&](u8* out, u16* length) { api.ReadRecord(FIDInMFPathFID{0x001E}, 1, false, length, out); });

    EXPECT_EQ(ToHex(record), "00 03 10");
    // P2 is the short file number shifted left by three, plus 4: 1E becomes F0, then F4. The
    // expected length 0200 asks for 512 bytes.
    EXPECT_EQ(Sent(), (Texts{kSelectMf, "00 B2 01 F4 00 02 00"}));
}

TEST_F(FileCommands, DeletingTellsFoldersFromFiles) {
    api.DeleteFile(FIDInDFPathFID{0x8205, "PRIVATE"});
    api.DeleteFile(ShortFID{0});
    EXPECT_EQ(Sent(), (Texts{kSelectPrivate, "00 E4 02 00 00 00 02 82 05", "00 E4 02 00 00 00 02 00 00"}));

    // One status means different things: 69 82 on a folder says that the token is write protected,
    // on a file it is a plain device error. A lost exchange is told apart from both.
    Script({"69 82", "69 82", "6A 82"});
    EXPECT_CK(api.DeleteFile(StringFID{"QENPKCS"}), ckeTokenWriteProtected);
    EXPECT_CK(api.DeleteFile(ShortFID{0x8205}), ckeDeviceError);
    EXPECT_CK(api.DeleteFile(StringFID{"QENPKCS"}), ckeDeviceError);
    card.Suffer(sim::Outcome::Failed);
    EXPECT_CK(api.DeleteFile(StringFID{"QENPKCS"}), ckeFunctionFailed);
}

TEST_F(FileCommands, FileOperationsNameBothFiles) {
    const StringFID folder{"PUBLIC"};
    api.CopyFileRange(folder, ShortFID{0x8101}, ShortFID{0xD000}, 4, 5, 100);
    api.FileOperationCode1(folder, ShortFID{0x0401}, ShortFID{0xE000});

    // The values follow the order of the arguments, two bytes each, so the count of 100 ends the
    // data as 00 64. The folder is selected again for the second operation.
    EXPECT_EQ(Sent(), (Texts{kSelectPublic, "80 32 02 00 00 00 0A 81 01 D0 00 00 04 00 05 00 64",
                             kSelectPublic, "80 32 01 00 00 00 04 04 01 E0 00"}));
}

TEST_F(FileCommands, ADataObjectThatDoesNotFitReportsItsSize) {
    Script({ToHex(Pattern(300)) + kOk});
    Bytes out(256);
    u16 length = 256;

    // The request sets no limit of 256, so the card returns all 300 bytes and the caller learns
    // how much room to provide.
    EXPECT_CK(api.GetData(ShortFID{0}, 0x2C0, &length, out.data()), ckeBufferTooSmall);
    EXPECT_EQ(length, 300);
    EXPECT_EQ(Sent(), Texts{"00 CA 02 C0 00 00 00"});
}

TEST_F(FileCommands, InformationRecordsAreSizedFirstAndCarryNoStaleBytes) {
    u16 length = 0;
    Bytes out(600, 0xEE);
    EXPECT_CK(api.GetDFInfo(MFFID{}, nullptr, out.data()), ckeArgumentsBad);
    // A null buffer asks for the size, which is fixed and needs no command. One byte short of 572
    // is refused in the same way, before the card is asked.
    api.GetDFInfo(MFFID{}, &length, nullptr);
    EXPECT_EQ(length, 536);
    length = 571;
    EXPECT_CK(api.GetEFInfo(kOfficer, &length, out.data()), ckeBufferTooSmall);
    EXPECT_EQ(length, 572);
    EXPECT_EQ(Sent(), Texts{});

    Script({"6F 12 80 02 00 20 82 01 01 83 02 CC 00 8A 01 05 A5 02 00 00 90 00"});
    length = 600;
    api.GetEFInfo(ShortFID{0xCC00}, &length, out.data());
    TirelEFInfo info;
    // Copied out, because a byte buffer need not be aligned for the structure.
    std::memcpy(&info, out.data(), sizeof info);
    EXPECT_EQ(length, 572);
    EXPECT_EQ(info.dataSize, 32);
    EXPECT_EQ(info.fileId, 0xCC00);
    // The buffer was filled with EE. Offsets 5 and 571 must have been zeroed although no field
    // covers them, while offset 572 lies past the record and must keep its EE.
    EXPECT_EQ(ToHex(Bytes{out[5], out[571], out[572]}), "00 00 EE") << "two gaps, and the byte beyond";
}

TEST_F(FileCommands, TheTwoReadersOfKeyListsLookAtDifferentBytes) {
    const std::string guardedKey =
        "6F 1A 80 02 00 80 82 01 08 83 02 82 05 8A 01 05 A5 02 00 00 86 06 80 01 A0 A0 01 07 90 00";
    struct Case {
        std::string list;
        bool ownKeyFile, verified;
    };
    // Entries are four bytes long and must begin with 02. SelectEF looks for the key A205 in bytes
    // 1 and 2, IsAuthKeyFile in bytes 2 and 3. The third list offers the number in both places
    // behind a wrong first byte, and the fourth is too short for an entry.
    const Case cases[] = {
        {"00 00 11 12 02 A2 05 00", true, false},
        {"00 00 11 12 02 00 A2 05", false, true},
        {"02 A2 06 00 01 A2 05 00 00 01 A2 05", false, false},
        {"02 A2 05", false, false},
        {"", false, false},
    };
    for (const Case& row : cases) {
        // Starts as the opposite of the expected answer, so SelectEF has to write it in either
        // case.
        bool ownKeyFile = !row.ownKeyFile;
        Script({guardedKey, row.list + kOk, "01 90 00", row.list + kOk});
        api.SelectEF(ShortFID{0x8205}, &ownKeyFile);
        EXPECT_EQ(ownKeyFile, row.ownKeyFile) << row.list;
        EXPECT_EQ(api.IsAuthKeyFile(ShortFID{0xA205}), row.verified) << row.list;
    }
    EXPECT_EQ(Sent()[1], "80 28 00 01 00 00 20 " + ToHex(Bytes(31)) + " 80 00 00");
}

// The simulated card cannot deactivate or terminate, so those rules show only here.
TEST_F(FileCommands, FolderRulesCoverTheLifeCycle) {
    // AF asks for all the keys listed and A0 for any one of them. An entry takes five bytes, so
    // one key gives the length 05 and two give 0A.
    const std::string officer = "AF 81 05 89 03 00 11 11";
    const std::string officerOrPin = "A0 81 0A 89 03 00 11 11 89 03 00 11 12";
    for (const DFAccess access :
         {DFAccess::PublicZone, DFAccess::PrivateZone, DFAccess::Application, DFAccess::SorvekZone}) {
        api.CreateDF(StringFID{"F"}, ValcoraDFAccessCondition{access, auth_mode::kPin}, 0);
        // Looks for this one rule within the command; the rest of the folder's data is left
        // unchecked.
        EXPECT_NE(Sent().back().find("80 81 01 08 " + officer), std::string::npos) << Sent().back();
    }
    api.CreateDF(StringFID{"F"}, ValcoraDFAccessCondition{DFAccess::CardModule, auth_mode::kPin}, 0);
    EXPECT_NE(Sent().back().find("80 81 01 08 " + officerOrPin + " 80 81 01 20 " + officerOrPin),
              std::string::npos);
}

}  // namespace
}  // namespace valcora::test
