// What every command operation of the factory sends, and under which name it is traced.
#include <set>

#include "tests/cardlib/commands/fixtures.h"

namespace valcora::test {
namespace {

struct Row {
    std::string operation;
    // Owned by the row, so the command lives until its table is dropped.
    SmartPtr<TirelLib::IApdu> command;
    std::string name;
    // Hex in which AA*5 stands for five bytes AA and spaces only group. Most commands read as four
    // header bytes, 00 with a two-byte data length, the data, and the expected answer length where
    // there is one.
    std::string bytes;
};

// The arguments come with their own parentheses and directly follow the pasted name, so they form
// the call, and macros such as ENVELOPE inside them are expanded. The name must be a string
// literal, because the line end is joined to it at compile time. A command traced with a different
// line end needs its Row written out. The bytes may be any string expression.
#define ROW(Operation, arguments, name, bytes)                                 \
    Row {                                                                      \
#Operation, GetFactory()->New##Operation arguments, name "\r\n", bytes \
    }

// The envelope's arguments: in full, with a target file, and with nothing but P1.
#define ENVELOPE kD, 2, 0x0102, 0x81, 0x01, kE, 3
// The target file 0x4001 stands third and goes out as 8B024001. 0x81 and 0x0102 travel together in
// the 89 item, and 0x01 becomes P1 of the envelope.
#define TARGETED kD, 2, 0x4001, 0x0102, 0x81, 0x01, kE, 3
#define BARE nullptr, 0, 0, 0x81, 0x01, nullptr, 0
// With the key file zero, no 89 item is sent and 0x81 leaves no trace. With neither path nor
// target, most commands name 3F00 in an 8B item instead.
#define BARE_TARGETED nullptr, 0, 0, 0, 0x81, 0x01, nullptr, 0

// ENVELOPE takes 14 bytes, TARGETED 18, and the key and its verification data alone 10.
const std::string kKey = " 8903810102 8E03EEEEEE ";
// Must stay below kKey: strings at namespace scope are initialised in the order of their
// definitions.
const std::string kEnvelope = " 8A02DDDD" + kKey;
const std::string kTargeted = " 8A02DDDD 8B024001" + kKey;
// Seven bytes, which every length around them has to include. All four kinds of access conditions
// below produce the same ones.
const std::string kRule = " 80810140 908100 ";

// Conditions fresh from the factory contribute no bytes, as a Manage File Attributes row shows;
// FreeToDelete gives them the rule that kRule spells out.
auto EFRules() {
    return FreeToDelete(GetFactory()->NewAccessConditionsEF());
}
auto DFRules() {
    return FreeToDelete(GetFactory()->NewAccessConditionsDF());
}
auto DORules() {
    return FreeToDelete(GetFactory()->NewAccessConditionsDO());
}
auto KeyRules() {
    return FreeToDelete(GetFactory()->NewAccessConditionsKey());
}

// clang-format off
std::vector<Row> FileRows() {
    // Record commands put the short file number in the upper five bits of P2: file 2 with mode 4
    // gives 2 * 8 + 4 = 0x14. For binary commands a first argument of 1 selects the file by short
    // number, so file 5 becomes 0x85 in P1 and only the low offset byte follows; otherwise P1 and
    // P2 hold the whole offset and the last argument is ignored. Null data drops the data field
    // even if a length is given. The expected length takes three bytes without data and two after
    // it.
    return {
        ROW(SelectEFApdu, (0x1234, 0x0C), "Select EF", "00A4020C 000002 1234"),
        ROW(SelectEFApdu, (0x1234, 0x04), "Select EF", "00A40204 000002 1234 0000"),
        ROW(SelectDFApdu, (4, 0, kA, 5), "Select DF", "00A40400 000005 AA*5 0000"),
        ROW(SelectDFApdu, (3, 0, nullptr, 5), "Select DF", "00A40300 000000"),
        ROW(SelectDFApdu, (3, 0x0C, kA, 0), "Select DF", "00A4030C"),
        ROW(SelectAppletApdu, (kA, 13), "Select Applet", "00A40400 00000D AA*13"),
        ROW(ActivateFileApdu, (0x3F00, 0, nullptr, 0), "Activate File", "00440000 000002 3F00"),
        ROW(ActivateFileApdu, (0, 0, nullptr, 0), "Activate File", "00440000"),
        ROW(DeactivateFileApdu, (0x3F00, 4, kA, 3), "Deactivate File", "00040400 000003 AA*3"),
        ROW(TerminateFileApdu, (0x1234, 2, nullptr, 0), "Terminate File", "00E80200 000002 1234"),
        ROW(TerminateFileApdu, (0, 1, nullptr, 0), "Terminate File", "00E60100"),
        ROW(DeleteFileApdu, (0x1234, 2, nullptr, 0), "Delete File", "00E40200 000002 1234"),
        ROW(EraseCardApdu, (0x3F00, 0, nullptr, 0), "Erase Card", "00E40000 000002 3F00"),
        ROW(ReadBinaryApdu, (0, 0x0123, 0, 5), "Read Binary", "00B00123 000000"),
        ROW(ReadBinaryApdu, (1, 0x0010, 256, 5), "Read Binary", "00B08510 000100"),
        ROW(WriteBinaryApdu, (1, 0x0020, kA, 4, 3), "Write Binary", "00D08320 000004 AA*4"),
        ROW(UpdateBinaryApdu, (2, 0x0120, kA, 300, 3), "Update Binary", "00D60120 00012C AA*300"),
        ROW(ReadBinaryWithPathApdu, (10, kA, 4), "Read Binary with Path", "8030B000 000004 AA*4 000A"),
        ROW(ReadBinaryWithPathApdu, (0, nullptr, 0), "Read Binary with Path", "8030B000 000000"),
        ROW(WriteBinaryWithPathApdu, (kA, 4), "Write Binary with Path", "8030D000 000004 AA*4"),
        ROW(UpdateBinaryWithPathApdu, (7, kA, 4), "Update Binary with Path", "8030D607 000004 AA*4"),
        ROW(FileOperationApdu, (1, 2, kA, 4), "File Operation", "80320102 000004 AA*4"),
        ROW(ReadRecordApdu, (2, 4, 1, 0), "Read Record", "00B20114 000000"),
        ROW(WriteRecordApdu, (1, kA, 3), "Write Record", "00D2000B 000003 AA*3"),
        ROW(UpdateRecordApdu, (2, 4, 7, kA, 3), "Update Record", "00DC0714 000003 AA*3"),
        ROW(AppendRecordApdu, (3, kA, 3), "Append Record", "00E20018 000003 AA*3"),
        ROW(EraseRecordApdu, (2, 5, 7), "Erase Record", "000C0715"),
        ROW(GetDataApdu, (0x0118), "Get Data", "00CA0118 000000"),
        ROW(PutDataApdu, (0x0102, kA, 2), "Put Data", "00DA0102 000002 AAAA"),
        ROW(PutDataApdu, (0x0102, nullptr, 0), "Put Data", "00DA0102"),
        ROW(GetCardStatusApdu, (0x0105), "Get Card Status", "00CA0105 000000"),
        ROW(SetCardStatusApdu, (0x0105, kA, 1), "Set Card Status", "00DA0105 000001 AA"),
        ROW(GetVerificationTicketApdu, (), "Get Verification Ticket", "00CA011E 000000"),
        ROW(GetBiometricKeyDataApdu, (3, 2), "Get Biomertic Key Data", "80142003 000000"),
        ROW(DummyApdu, (), "Dummy", "80000000"),
    };
}

// A key number goes into P2, with 0x80 added when the argument after it is 1: key 31 gives 9F, and
// with 0 it gives 1F. For the authenticate commands the additional value is sent only if its flag
// is 1, so the same two bytes appear in one row and vanish in the next. A null first value drops
// both.
std::vector<Row> AuthenticationRows() {
    // Flags share P1 in the ticket commands: 4 with the additional value gives 05, and 4 with a
    // long file ID gives 06, where key and file move into the data as 0001 2223. Loading an
    // encrypted key adds its four-byte prefix in mode 3 but not in mode 2. Key attributes keep
    // their low 16 bits only, so 0x561234 is sent as 1234.
    return {
        ROW(GetChallengeApdu, (8), "Get Challenge", "00840000 000008"),
        ROW(InternalAuthApdu, (2, 1, 0, kA, 8, kB, 2), "Internal Authenticate", "00880082 000008 AA*8 0000"),
        ROW(InternalAuthApdu, (2, 2, 1, kA, 8, kB, 2), "Internal Authenticate", "00880102 00000A AA*8 BBBB 0000"),
        ROW(ExternalAuthApdu, (3, 1, 1, kA, 8, kB, 2), "External Authenticate", "00820183 00000A AA*8 BBBB"),
        ROW(ExternalAuthApdu, (3, 0, 3, nullptr, 8, kB, 2), "External Authenticate", "00820303"),
        ROW(ExternalAuthWithVerTicketApdu, (4, 3, 1, 1, kA, 8, kB, 2), "External Authenticate",
            "00820583 00000A AA*8 BBBB"),
        ROW(ExternalAuthWithVerTicketApdu, (1, 3, 1, 0, kA, 8, kB, 2), "External Authenticate",
            "00820183 000008 AA*8"),
        ROW(ExternalAuthWithLongFIDAndVerTicketApdu, (4, 1, 0x2223, kA, 8), "External Authenticate",
            "00820600 00000C 00012223 AA*8"),
        ROW(GetSessionKeyApdu, (kA, 8), "Get Session Key", "80D00000 000008 AA*8 0000"),
        ROW(VerifyApdu, (1, 1, 2, kA, 4), "Verify Key", "00202081 000004 AA*4"),
        ROW(VerifyApdu, (1, 0, 0, nullptr, 4), "Verify Key", "00200001"),
        ROW(ClearSecurityStatusApdu, (2, kA, 2), "Clear Security Status", "80280200 000002 AAAA"),
        ROW(GetAuthKeyFileIDApdu, (2, kA, 2), "Get Authentication Key File ID", "80280201 000002 AAAA 0000"),
        ROW(UnlockKeyApdu, (31, 1), "Unlock Key", "002C039F"),
        ROW(UnlockAndInvalidateKeyApdu, (31, 0), "Unlock and Invalidate Key", "002C011F"),
        ROW(LoadEncryptedKeyApdu, (0x10, 0x1114, 5, 3, kA, 16), "Load Encrypted Key",
            "80240503 000014 00101114 AA*16"),
        ROW(LoadEncryptedKeyApdu, (0x10, 0x1114, 5, 2, kA, 16), "Load Encrypted Key", "80240502 000010 AA*16"),
        ROW(ChangeMultipleKeys, (kA, 4, kB, 255), "Change Multiple Keys", "80240200 000105 AA*4 80FF BB*255"),
        ROW(ChangeMultipleKeys, (nullptr, 4, nullptr, 8), "Change Multiple Keys", "80240000 000002 8000"),
        ROW(SetKeyAttributesApdu, (3, 0x561234), "Set Key Attributes", "80340100 000004 03021234"),
        ROW(GetKeyAttributesApdu, (), "Get Key Attributes", "80340200 000000"),
    };
}

// A class byte with 0x10 set announces that more data follows, so such hash commands expect no
// digest and carry no answer length: 00 becomes 10, and 80 becomes 90. A final command asks for
// the digest size of its algorithm, for instance 0014 for 20 bytes or 0040 for 64.
std::vector<Row> CryptoRows() {
    // Enclosing lengths are built from the inside out. In the longer certificate row 5F4E takes 4
    // + 200 bytes and 5F37 takes 4 + 128, so 7F21 holds 336, or 0150, and the whole field is 341,
    // or 0155. Lengths up to 255 are written with 81 even when small, larger ones with 82. An
    // answer of 65'536 bytes is written 0000, as two bytes cannot hold it.
    return {
        ROW(RsaApdu, (1, kA, 128), "RSA Operation", "80140100 000080 AA*128 0000"),
        ROW(ECCApdu, (3, nullptr, 0), "ECC Operation", "80140300 000000"),
        ROW(GetRsaKeyDataApdu, (4), "Get RSA Key Data", "80140204 000000"),
        ROW(GetECCKeyDataApdu, (5), "Get ECC Key Data", "80140205 000000"),
        ROW(DesApdu, (0, 1, kA, 256), "DES Operation", "80160001 000100 AA*256 0000"),
        ROW(AesApdu, (1, 0, kA, 32), "DES Operation", "80160100 000020 AA*32 0000"),
        ROW(HashApdu, (0, 0x80, kA, 3), "Hash", "002A9080 000003 AA*3 0014"),
        ROW(HashApdu, (0x10, 0x80, kA, 3), "Hash", "102A9080 000003 AA*3"),
        ROW(HashWithAlgorithmApdu, (1, 0, 7, kA, 1), "Hash With Algorithm", "80120107 000001 AA 0014"),
        ROW(HashWithAlgorithmApdu, (2, 0, 0, kA, 1), "Hash With Algorithm", "80120200 000001 AA 0010"),
        ROW(HashWithAlgorithmApdu, (3, 0, 0, kA, 1), "Hash With Algorithm", "80120300 000001 AA 00C8"),
        ROW(HashWithAlgorithmApdu, (4, 0, 0, kA, 1), "Hash With Algorithm", "80120400 000001 AA 0020"),
        ROW(HashWithAlgorithmApdu, (5, 0, 0, kA, 1), "Hash With Algorithm", "80120500 000001 AA 0030"),
        ROW(HashWithAlgorithmApdu, (6, 0, 0, kA, 1), "Hash With Algorithm", "80120600 000001 AA 0040"),
        ROW(HashWithAlgorithmApdu, (4, 0x10, 0, kA, 1), "Hash With Algorithm", "90120400 000001 AA"),
        ROW(GenKeyPairApdu, (2, 0x0800, 0x0003), "Generate Key Pair", "80460102 000004 0800 0003"),
        Row{"GenKeyPairJicsapApdu", GetFactory()->NewGenKeyPairJicsapApdu(kA, 2, 65'536),
            "Generate Key Pair Jicsap\n", "00460000 000002 AAAA 0000"},
        Row{"GenKeyPairJicsapApdu", GetFactory()->NewGenKeyPairJicsapApdu(nullptr, 0, 256),
            "Generate Key Pair Jicsap\n", "00460000 000100"},
        ROW(ManageSecurityEnvApdu, (0x41, 0xB6, kA, 3), "Manage Security Environment", "002241B6 000003 AA*3"),
        ROW(ComputeDigitalSignatureApdu, (kA, 20), "Compute Digital Signature", "002A9E9A 000014 AA*20 0000"),
        ROW(VerifyDigitalSignatureApdu, (kA, 20, kB, 512), "Verify Digital Signature",
            "002A00A8 00021B 9A8114 AA*20 9E820200 BB*512"),
        ROW(VerifyCertificateApdu, (kA, 200, kB, 128), "Verify Certificate",
            "002A00AE 000155 7F21820150 5F4E81C8 AA*200 5F378180 BB*128"),
        ROW(VerifyCertificateApdu, (kA, 2, nullptr, 9), "Verify Certificate",
            "002A00AE 00000A 7F218106 5F4E8102 AAAA"),
    };
}

// A creation command wraps ID, size, attributes, value and rules in an 85 item, so its length
// changes with each of them. The PIN row has 8 bytes of description, 7 of value and 7 of rules:
// 22, or 16 in hex, and three more for the item's own head. DF names are filled with zeros to 16
// bytes, and a null name becomes 16 zeros.
std::vector<Row> CreationRows() {
    // The private RSA rows with 235 and 236 bytes straddle a change of form: the contents grow
    // from 255 to 256, and 8581FF becomes 85820100. The first argument there chooses the tags of
    // both values. A public key without an exponent is sent three zero bytes for it. The size of
    // 521 bits is sent as it is for a public ECC key, but as 0x0220, the next multiple of 32, for
    // a private key and for curve data.
    return {
        ROW(CreateEFApdu, (1, 0x1234, 256, 0, nullptr), "Create EF", "00E00100 000009 858106 1234 0000 0100"),
        ROW(CreateEFApdu, (3, 0x2001, 115, 10, EFRules()), "Create EF",
            "00E00300 000010 85810D 2001 000A 000B" + kRule),
        ROW(CreateDOApdu, (0x10, 0x0102, 8, DORules()), "Create DO",
            "00E01000 000010 85810D 0102 0000 0008" + kRule),
        ROW(CreateDFJicsapApdu, (kA, 5, 0x0400, DFRules()), "Create DF",
            "00E03800 00001C 858119 0400 AA*5 00*11" + kRule),
        ROW(CreateDFJicsapApdu, (nullptr, 5, 0x0400, nullptr), "Create DF", "00E03800 000015 858112 0400 00*16"),
        ROW(CreateDFDrenApdu, (0x0102, 0x0304, kA, 16), "Create DF", "80E03800 000014 0102 0304 AA*16"),
        ROW(ManageFileAttribApdu, (EFRules()), "Manage File Attributes", "808A02AB 000007" + kRule),
        ROW(ManageFileAttribApdu, (nullptr), "Manage File Attributes", "808A02AB"),
        ROW(ManageFileAttribApdu, (GetFactory()->NewAccessConditionsEF()), "Manage File Attributes",
            "808A02AB 000000"),
        ROW(ManageDOAttribApdu, (DORules()), "Manage DO Attributes", "808A02AB 000007" + kRule),
        ROW(ManageKeyAttribApdu, (KeyRules()), "Manage Key Attributes", "808A02AB 000007" + kRule),
        ROW(ManageDirAttribApdu, (DFRules()), "Manage Directory Attributes", "808A04AB 000007" + kRule),
        ROW(CreatePINApdu, (0x1112, 4, 3, 2, kA, 4, KeyRules()), "Create PIN",
            "00E00800 000019 858116 1112 0004 03000002 818104 AA*4" + kRule),
        ROW(CreateDESKeyApdu, (0x1114, 24, 3, 2, 0x81, kA, 24, nullptr), "Create DES Key",
            "00E00800 000026 858123 1114 0018 03048102 828118 AA*24"),
        ROW(CreateAESKeyApdu, (0x1114, 32, 3, 2, 0x81, kA, 32, nullptr), "Create AES Key",
            "00E00800 00002E 85812B 1114 0020 03C28102 828120 AA*32"),
        ROW(CreatePublicRSAKeyApdu, (0x8201, 2048, 3, 1, 2, kA, 3, kB, 256, nullptr), "Create Public RSA Key",
            "00E00800 00011A 85820116 8201 0800 03C00102 C182010A 908103 AA*3 91820100 BB*256"),
        ROW(CreatePublicRSAKeyApdu, (0x8201, 1024, 3, 1, 2, nullptr, 0, nullptr, 0, nullptr),
            "Create Public RSA Key", "00E00800 000017 858114 8201 0400 03C00102 C18109 908103 000000 918100"),
        ROW(CreatePrivateRSAKeyApdu, (0, 0x8201, 1024, 3, 1, 2, kA, 3, kB, 235, nullptr), "Create Private RSA Key",
            "00E00800 000102 8581FF 8201 0400 03C00102 C181F4 908103 AA*3 9381EB BB*235"),
        ROW(CreatePrivateRSAKeyApdu, (1, 0x8201, 1024, 3, 1, 2, kA, 3, kB, 236, nullptr), "Create Private RSA Key",
            "00E00800 000104 85820100 8201 0400 03C00102 C181F5 928103 AA*3 9381EC BB*236"),
        ROW(CreatePrivateRSAKeyApdu, (7, 0x8201, 1024, 3, 1, 2, kA, 1, kB, 2, nullptr), "Create Private RSA Key",
            "00E00800 000017 858114 8201 0400 03C00102 C18109 928101 AA 918102 BBBB"),
        ROW(CreateECCCurveDataFileApdu, (0xE1, 0x0102, 521, kA, 1, kB, 2, kC, 3, kD, 4, kE, 5, nullptr),
            "Create ECC Curve Data Key", "00E00800 00002C 858129 0102 0220 00E14000"
            " E1811E 908101 AA 918102 BB*2 928103 CC*3 938104 DD*4 958105 EE*5"),
        ROW(CreatePublicECCKeyApdu, (0xE1, 0x0102, 521, 3, 1, 2, kA, 2, 7, 0x1234, nullptr), "Create Public ECC Key",
            "00E00800 000019 858116 0102 0209 03E10102 E1810B 978102 AAAA 898103 071234"),
        ROW(CreatePrivateECCKeyApdu, (0xE1, 0x0102, 521, 3, 1, 2, kA, 2, 7, 0x1234, nullptr),
            "Create Private ECC Key", "00E00800 000019 858116 0102 0220 03E10102 E1810B 968102 AAAA 898103 071234"),
        ROW(CreatePrivateECCKeyApdu, (0xE1, 0x0102, 256, 3, 1, 2, nullptr, 0, 7, 0x1234, nullptr),
            "Create Private ECC Key", "00E00800 000017 858114 0102 0100 03E10102 E18109 968100 898103 071234"),
    };
}

// Change and unlock-and-change carry the same data and differ in the header: 0024 with P1 01
// against 002C with P1 02. A correction to the encoding of one therefore belongs in the rows of
// both.
std::vector<Row> ChangeRows() {
    // A second argument of 1 adds 0x80 to the key number, while 2 does not, as in the first two
    // rows. The ECC commands take no such argument and always show it set. Curve data keeps its
    // five items even when they are empty, so 957 style gaps never arise: four empty ones take 12
    // bytes, the last 4 + 257, together 273 or 0111.
    return {
        ROW(ChangePINApdu, (0, 1, kA, 3), "Change PIN", "00240180 000006 818103 AA*3"),
        ROW(ChangeDESKeyApdu, (2, 2, kA, 12), "Change DES Key", "00240102 00000F 82810C AA*12"),
        ROW(ChangeAESKeyApdu, (31, 1, kA, 16), "Change AES Key", "0024019F 000013 828110 AA*16"),
        ROW(ChangePublicRSAKeyApdu, (2, 1, kA, 8, kB, 2), "Change Public RSA Key",
            "00240182 000013 C18110 908108 AA*8 918102 BBBB"),
        ROW(ChangePrivateRSAKeyApdu, (0, 2, 1, kA, 1, kB, 2), "Change Private RSA Key",
            "00240182 00000C C18109 908101 AA 938102 BBBB"),
        ROW(ChangePrivateRSAKeyApdu, (2, 3, 1, kA, 1, kB, 2), "Change Private RSA Key",
            "00240183 00000C C18109 928101 AA 938102 BBBB"),
        ROW(ChangeECCCurveDataFileApdu, (0xE1, 5, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, kE, 257),
            "Change ECC Curve Data File", "00240185 000115 E1820111 908100 918100 928100 938100 95820101 EE*257"),
        ROW(ChangePublicECCKeyApdu, (0xE1, 3, kA, 2, 7, 0x1234), "Change Public ECC Key",
            "00240183 00000E E1810B 978102 AAAA 898103 071234"),
        ROW(ChangePrivateECCKeyApdu, (0xE1, 3, kA, 2, 7, 0x1234), "Change Private ECC Key",
            "00240183 00000E E1810B 968102 AAAA 898103 071234"),
        ROW(UnlockAndChangePINApdu, (0, 1, kA, 16), "Unlock And Change PIN", "002C0280 000013 818110 AA*16"),
        ROW(UnlockAndChangeDESKeyApdu, (2, 0, kA, 8), "Unlock And Change DES Key", "002C0202 00000B 828108 AA*8"),
        ROW(UnlockAndChangeAESKeyApdu, (2, 1, kA, 32), "Unlock And Change AES Key", "002C0282 000023 828120 AA*32"),
        ROW(UnlockAndChangePublicRSAKeyApdu, (2, 1, kA, 1, kB, 2), "Unlock And Change Public RSA Key",
            "002C0282 00000C C18109 908101 AA 918102 BBBB"),
        ROW(UnlockAndChangePrivateRSAKeyApdu, (1, 2, 0, kA, 1, kB, 2), "Unlock And Change Private RSA Key",
            "002C0202 00000C C18109 928101 AA 938102 BBBB"),
        ROW(UnlockAndChangeECCCurveDataFileApdu, (0xE1, 5, kA, 1, kB, 1, kC, 1, kD, 1, kE, 1),
            "Unlock and Change ECC Curve Data File",
            "002C0285 000017 E18114 908101AA 918101BB 928101CC 938101DD 958101EE"),
        ROW(UnlockAndChangePublicECCKeyApdu, (0xE1, 3, kA, 2, 7, 0x1234), "Unlock and Change Public ECC Key",
            "002C0283 00000E E1810B 978102 AAAA 898103 071234"),
        ROW(UnlockAndChangePrivateECCKeyApdu, (0xE1, 3, kA, 2, 7, 0x1234), "Unlock and Change Private ECC Key",
            "002C0283 00000E E1810B 968102 AAAA 898103 071234"),
    };
}

// The checksums were worked out with another implementation of the CRC.
std::vector<Row> FingerprintAndTicketRows() {
    // The finger number fills the upper half of P1: finger 2 gives 21 in a change and 3 gives 31
    // in a deletion, which is a change with an empty 81 item. Without a ticket, a two-byte
    // checksum in 8F comes first. The rules of a new biometric key follow its 85 item, whereas
    // other keys have them inside. A PIN verified with a ticket is padded with FF to 16 bytes. If
    // a file is named, P1 gains 02 and four bytes with key and file precede the data.
    return {
        ROW(CreateBiometricKeyApdu, (0x1122, 5, 2, kA, 2, nullptr, 3, kC, 4, KeyRules()),
            "Create Empty Biometric Key",
            "00E00800 00001D 858113 1122 0000 05EA0002 EA8108 848102 AAAA 818100" + kRule),
        ROW(ChangeBiometricKeyApdu, (1, 2, kA, 2, kB, 3, kC, 4), "Change Biometric Key",
            "00242181 000019 8F02 7327 EA8112 848102 AAAA 818103 BB*3 828104 CC*4"),
        ROW(DeleteBiometricFingerApdu, (0, 3, kA, 2), "Change Biometric Key",
            "00243180 00000F 8F02 7C55 EA8108 848102 AAAA 818100"),
        ROW(VerifyWithTicketApdu, (0, 0, 7, 0x2223, 0, kA, 10, nullptr, 0, nullptr, 0), "Verify With Ticket",
            "00200680 000014 00072223 AA*10 FF*6"),
        ROW(VerifyWithTicketApdu, (0, 3, 7, 0, 0, kA, 16, nullptr, 0, nullptr, 0), "Verify With Ticket",
            "00200483 000010 AA*16"),
        ROW(VerifyWithTicketApdu, (1, 0, 0, 0x1122, 2, kA, 100, kB, 128, kC, 3), "Verify With Ticket",
            "00202680 0000F4 00001122 818164 AA*100 918180 BB*128 908103 CC*3"),
        ROW(VerifyWithTicketApdu, (1, 1, 0, 0, 0, nullptr, 0, nullptr, 0, nullptr, 0), "Verify With Ticket",
            "00200481"),
        ROW(ChangePinWithTicketApdu, (1, kA, 8, kB, 2, kC, 1), "Change Pin With Ticket",
            "00240581 000014 818108 AA*8 918102 BBBB 908101 CC"),
        ROW(ChangeBiometricWithTicketApdu, (1, 3, kA, 2, kB, 3, kC, 4, kD, 2, kE, 1), "Change Biometric With Ticket",
            "00243581 00001E EA8112 848102 AAAA 818103 BB*3 828104 CC*4 918102 DDDD 908101 EE"),
    };
}

// An envelope carries a complete inner command, header and length included, as its 8F item. The
// inner part can be compared with the plain row of the same operation, and only the lengths around
// it are new. For the EF with records that is 23 inner bytes, three for the head of 8F and 14 for
// the envelope: 40, or 28 in hex.
std::vector<Row> EnvelopedCreationRows() {
    // The second form of the private RSA key takes a third value last but sends it between the
    // other two, so the order of arguments is not the order of bytes. Null conditions reduce the
    // inner command to its four header bytes. Its length is then written 04 without 81, and such
    // differences in form are part of what the rows pin down.
    return {
        ROW(VAndECreateEFApdu, (BARE, 1, 0x1234, 256, 0, nullptr), "V&E Create EF",
            "80360100 000017 8B023F00 8F8110 00E00100 000009 858106 1234 0000 0100"),
        ROW(VAndECreateEFApdu, (ENVELOPE, 3, 0x2001, 115, 10, EFRules()), "V&E Create EF",
            "80360100 000028" + kEnvelope + "8F8117 00E00300 000010 85810D 2001 000A 000B" + kRule),
        ROW(VAndECreateDFApdu, (ENVELOPE, kA, 5, 0x0400, DFRules()), "V&E Create DF",
            "80360100 000034" + kEnvelope + "8F8123 00E03800 00001C 858119 0400 AA*5 00*11" + kRule),
        ROW(VAndECreateDOApdu, (ENVELOPE, 0x10, 0x0102, 8, DORules()), "V&E Create DO",
            "80360100 000028" + kEnvelope + "8F8117 00E01000 000010 85810D 0102 0000 0008" + kRule),
        ROW(VAndECreatePINApdu, (ENVELOPE, 0x1112, 4, 3, 2, kA, 4, KeyRules()), "V&E Create PIN",
            "80360100 000031" + kEnvelope + "8F8120 00E00800 000019 858116 1112 0004 03000002 818104 AA*4" + kRule),
        ROW(VAndECreateDESKeyApdu, (ENVELOPE, 0x1114, 24, 3, 2, 0x81, kA, 24, nullptr), "V&E Create DES Key",
            "80360100 00003E" + kEnvelope + "8F812D 00E00800 000026 858123 1114 0018 03048102 828118 AA*24"),
        ROW(VAndECreatePublicRSAKeyApdu, (ENVELOPE, 0x8201, 1024, 3, 1, 2, kA, 1, kB, 2, nullptr),
            "V&E Create Public RSA Key", "80360100 00002F" + kEnvelope +
            "8F811E 00E00800 000017 858114 8201 0400 03C00102 C18109 908101 AA 918102 BBBB"),
        ROW(VAndECreatePrivateRSAKeyApdu, (ENVELOPE, 1, 0x8201, 1024, 3, 1, 2, kA, 1, kB, 2, nullptr),
            "V&E Create Private RSA Key", "80360100 00002F" + kEnvelope +
            "8F811E 00E00800 000017 858114 8201 0400 03C00102 C18109 928101 AA 938102 BBBB"),
        ROW(VAndECreatePrivateRSAKey2Apdu, (ENVELOPE, 9, 0x8201, 1024, 3, 1, 2, kA, 1, kB, 2, kC, 3, nullptr),
            "V&E Create Private RSA Key", "80360100 000035" + kEnvelope +
            "8F8124 00E00800 00001D 85811A 8201 0400 03C00102 C1810F 908101 AA 928103 CC*3 918102 BBBB"),
        ROW(VAndEManageFileAttribApdu, (TARGETED, EFRules()), "V&E Manage File Attrib",
            "80360100 000023" + kTargeted + "8F810E 808A02AB 000007" + kRule),
        ROW(VAndEManageDOAttribApdu, (TARGETED, DORules()), "V&E Manage DO Attrib",
            "80360100 000023" + kTargeted + "8F810E 808A02AB 000007" + kRule),
        ROW(VAndEManageKeyAttribApdu, (TARGETED, KeyRules()), "V&E Manage Key Attrib",
            "80360100 000023" + kTargeted + "8F810E 808A02AB 000007" + kRule),
        ROW(VAndEManageDirAttribApdu, (TARGETED, DFRules()), "V&E Manage Dir Attrib",
            "80360100 000023" + kTargeted + "8F810E 808A04AB 000007" + kRule),
        ROW(VAndEManageDirAttribApdu, (BARE_TARGETED, nullptr), "V&E Manage Dir Attrib",
            "80360100 00000A 8B023F00 8F04 808A04AB"),
        ROW(VAndEChangePINApdu, (TARGETED, 2, 1, kA, 4), "V&E Change PIN",
            "80360100 000023" + kTargeted + "8F810E 00240182 000007 818104 AA*4"),
        ROW(VAndEChangeDESKeyApdu, (TARGETED, 2, 0, kA, 8), "V&E Change DES Key",
            "80360100 000027" + kTargeted + "8F8112 00240102 00000B 828108 AA*8"),
    };
}

// When an answer is expected, its length stands at the end of the inner command and again after
// the envelope: 300 bytes show up twice as 012C. The outer copy is not counted in the data length.
// The record commands take the target file after the envelope's arguments, yet it is sent in the
// same place as in TARGETED.
std::vector<Row> EnvelopedFileRows() {
    // 248 and 249 bytes of data bring the inner command to 255 and 256, where the length changes
    // from 81FF to 820100. Reading with a path uses one-byte lengths for up to 255 bytes, two-byte
    // ones from 256, and FFFF when the length is given as zero. Reading and updating leave out the
    // envelope's 8A item even when a path is passed, while writing sends it.
    return {
        ROW(ReadRecordWithPathApdu, (0, 2, 4, 1, BARE, 0), "Read Record with Path",
            "80360100 00000D 8B023F00 8F07 00B20114 000000 0000"),
        ROW(ReadRecordWithPathApdu, (300, 2, 4, 1, ENVELOPE, 0x4001), "Read Record with Path",
            "80360100 00001B" + kTargeted + "8F07 00B20114 00012C 012C"),
        ROW(WriteRecordWithPathApdu, (1, ENVELOPE, 0x4001, kA, 3), "Write Record with Path",
            "80360100 00001F" + kTargeted + "8F810A 00D2000B 000003 AA*3"),
        ROW(UpdateRecordWithPathApdu, (9, 2, 4, 7, ENVELOPE, 0x4001, kA, 3), "Update Record with Path",
            "80360100 00001F" + kTargeted + "8F810A 00DC0714 000003 AA*3"),
        ROW(AppendRecordWithPathApdu, (9, 3, ENVELOPE, 0x4001, kA, 3), "Append Record with Path",
            "80360100 00001F" + kTargeted + "8F810A 00E20018 000003 AA*3"),
        ROW(AppendRecordWithPathApdu, (9, 3, BARE, 0, nullptr, 0), "Append Record with Path",
            "80360100 00000B 8B023F00 8F8104 00E20018"),
        ROW(VAndEActivateFileApdu, (TARGETED, 0x3F00, 2, nullptr, 0), "V&E Activate File",
            "80360100 00001E" + kTargeted + "8F8109 00440200 000002 3F00"),
        ROW(VAndEDeleteFileApdu, (TARGETED, 0, 2, nullptr, 0), "V&E Delete File",
            "80360100 000018" + kTargeted + "8F04 00E40200"),
        ROW(VAndEPutDataApdu, (TARGETED, 0x0203, kA, 248), "V&E Put Data",
            "80360100 000114" + kTargeted + "8F81FF 00DA0203 0000F8 AA*248"),
        ROW(VAndEPutDataApdu, (BARE_TARGETED, 0x0203, kA, 249), "V&E Put Data",
            "80360100 000108 8B023F00 8F820100 00DA0203 0000F9 AA*249"),
        ROW(VAndEGetDataApdu, (ENVELOPE, 0x0203), "V&E Get Data",
            "80360100 000017" + kEnvelope + "8F07 00CA0203 000000 0000"),
        ROW(VAndEGetDataApdu, (kD, 255, 0, 0, 0, kE, 255, 0x0203), "V&E Get Data",
            "80360000 00020B 8AFF DD*255 8EFF EE*255 8F07 00CA0203 000000 0000"),
        ROW(VAndEFileOperationApdu, (ENVELOPE, 2, 3, kA, 1), "V&E File Operation",
            "80360100 000019" + kEnvelope + "8F8108 80320203 000001 AA"),
        ROW(VAndEReadBinaryWithPathApdu, (ENVELOPE, 255, kA, 2), "V&E Read Binary with Path",
            "80360100 18" + kKey + "900200FF 8F8107 8030B000 02 AAAA FF"),
        ROW(VAndEReadBinaryWithPathApdu, (BARE, 256, kA, 2), "V&E Read Binary with Path",
            "80360100 000010 90020100 8F8109 8030B000 000002 AAAA 0100"),
        ROW(VAndEReadBinaryWithPathApdu, (BARE, 0, kA, 2), "V&E Read Binary with Path",
            "80360100 000010 9002FFFF 8F8109 8030B000 000002 AAAA FFFF"),
        ROW(VAndEWriteBinaryWithPathApdu, (ENVELOPE, kA, 2), "V&E Write Binary with Path",
            "80360100 00001A" + kEnvelope + "8F8109 8030D000 000002 AAAA"),
        ROW(VAndEWriteBinaryWithPathApdu, (BARE, nullptr, 0), "V&E Write Binary with Path",
            "80360100 00000E 8B023F00 8F8107 8030D000 000000"),
        ROW(VAndEUpdateBinaryWithPathApdu, (ENVELOPE, 7, kA, 2), "V&E Update Binary with Path",
            "80360100 000016" + kKey + "8F8109 8030D607 000002 AAAA"),
        ROW(VAndEUpdateBinaryWithPathApdu, (BARE, 7, nullptr, 0), "V&E Update Binary with Path",
            "80360100 00000A 8F8107 8030D607 000000"),
    };
}

// Several of these commands choose between one-byte and two-byte lengths by the size of the whole
// envelope. With 243 bytes for RSA the field is 4 + 3 + 4 + 1 + 243 = 255, which still fits; with
// 244 the long form is used, inside and outside, and the expected length changes from FF to FFFF.
std::vector<Row> EnvelopedKeyRows() {
    // Verify sends its own file in a second 8B item after the one for 3F00. For the key file IDs,
    // two bytes AA have eight bits set and the answer is expected to be 32 bytes, four for each.
    // Signature commands have class 80 inside an envelope, not the 00 of their plain form. A hash
    // with 0x10 set has neither a 90 item nor an expected length, as no digest comes back yet.
    return {
        ROW(VAndEVerifyApdu, (nullptr, 0, 0x1112, 2, 1, 0, kA, 8), "V&E Verify",
            "80360000 00001A 8B023F00 8B021112 8F810F 00200082 000008 AA*8"),
        ROW(VAndEVerifyApdu, (kD, 2, 0, 32, 0, 3, nullptr, 0), "V&E Verify",
            "80360000 00000B 8A02DDDD 8F8104 00203020"),
        ROW(VAndEClearSecurityStatusApdu, (ENVELOPE, 2, kA, 1), "V&E Clear Security Status",
            "80360100 000019" + kEnvelope + "8F8108 80280200 000001 AA"),
        ROW(VAndEClearSecurityStatusApdu, (BARE, 2, nullptr, 0), "V&E Clear Security Status",
            "80360100 00000B 8B023F00 8F8104 80280200"),
        ROW(VAndEUnlockAndInvalidateKeyApdu, (TARGETED, 2, 1), "V&E Unlock and Invalidate Key",
            "80360100 000018" + kTargeted + "8F04 002C0182"),
        ROW(VAndEGenKeyPairApdu, (ENVELOPE, 2, 0x0800, 0x0003), "V&E Generate Key Pair",
            "80360100 00001C" + kEnvelope + "8F810B 80460102 000004 0800 0003"),
        ROW(VAndERsaGetKeyDataApdu, (ENVELOPE, 4, 0x4001), "V&E Get RSA Key Data",
            "80360100 00001B" + kTargeted + "8F07 80140204 000000 0000"),
        ROW(VAndESetKeyAttributesApdu, (TARGETED, 3, 0x1234), "V&E Set Key Attributes",
            "80360100 000020" + kTargeted + "8F810B 80340100 000004 03021234"),
        ROW(VAndEGetKeyAttributesApdu, (TARGETED), "V&E Get Key Attributes",
            "80360100 00001B" + kTargeted + "8F07 80340200 000000 0000"),
        // AA has four bits set.
        ROW(VAndEGetAuthKeyFileIDApdu, (ENVELOPE, 0, kA, 2), "V&E Get Auth Key File ID",
            "80360100 1C" + kEnvelope + "90020020 8F8107 80280001 02 AAAA 20"),
        ROW(VAndEGetAuthKeyFileIDApdu, (BARE, 1, kA, 64), "V&E Get Auth Key File ID",
            "80360100 50 8B023F00 90020000 8F8145 80280101 40 AA*64 00"),
        ROW(VAndEGetAuthKeyFileIDApdu, (BARE, 1, kA, 65), "V&E Get Auth Key File ID",
            "80360100 000053 8B023F00 9002FFFF 8F8148 80280101 000041 AA*65 FFFF"),
        ROW(RsaWithPathApdu, (ENVELOPE, 2, 3, 0x4001, kA, 128), "RSA With Path Operation",
            "80360100 9E" + kTargeted + "900200FF 8F8185 80140203 80 AA*128 FF"),
        ROW(RsaWithPathApdu, (BARE, 2, 3, 0, kA, 243), "RSA With Path Operation",
            "80360100 FF 900200FF 8F81F8 80140203 F3 AA*243 FF"),
        ROW(RsaWithPathApdu, (BARE, 2, 3, 0, kA, 244), "RSA With Path Operation",
            "80360100 000102 9002FFFF 8F81FB 80140203 0000F4 AA*244 FFFF"),
        ROW(RsaWithPathApdu, (BARE, 2, 3, 0, nullptr, 0), "RSA With Path Operation",
            "80360100 0B 900200FF 8F8104 80140203 FF"),
        ROW(RsaWithPathApdu2, (ENVELOPE, 2, 3, 0x4001, kA, 1, kB, 2), "RSA With Path Operation 2",
            "80360100 000025" + kTargeted + "8F8110 80140203 000009 9A8101 AA 9E8102 BBBB"),
        ROW(VAndEComputeDigitalSignatureApdu, (TARGETED, kA, 128), "V&E Compute DS",
            "80360100 9E" + kTargeted + "90020080 8F8185 802A9E9A 80 AA*128 80"),
        ROW(VAndEComputeDigitalSignatureApdu, (BARE_TARGETED, kA, 256), "V&E Compute DS",
            "80360100 000113 8B023F00 9002FFFF 8F820107 802A9E9A 000100 AA*256 FFFF"),
        ROW(VAndEVerifyDigitalSignatureApdu, (TARGETED, kA, 1, kB, 2), "V&E Verify DS",
            "80360100 000025" + kTargeted + "8F8110 802A00A8 000009 9A8101 AA 9E8102 BBBB"),
        ROW(VAndEHashWithAlgorithmApdu, (ENVELOPE, 4, 0, 7, kA, 20), "V&E Hash With Algorithm",
            "80360100 2E" + kEnvelope + "90020014 8F8119 80120407 14 AA*20 20"),
        ROW(VAndEHashWithAlgorithmApdu, (BARE, 4, 0, 7, kA, 256), "V&E Hash With Algorithm",
            "80360100 000113 8B023F00 90020014 8F820107 80120407 000100 AA*256 0020"),
        ROW(VAndEHashWithAlgorithmApdu, (BARE, 1, 0x10, 7, kA, 20), "V&E Hash With Algorithm",
            "80360100 000022 8B023F00 8F811B 90120107 000014 AA*20"),
    };
}
// clang-format on

void ExpectSentAsListed(const Row& row) {
    // Names the operation in failures, which would otherwise all point to the same few lines.
    SCOPED_TRACE(row.operation);
    RecordingTalker talker;
    // Transmit is given no buffer size, so the buffer must have the full size that the library
    // lays down for traces.
    Bytes trace(TirelLib::kTraceBufferSize);
    u32 traced = 0;

    EXPECT_EQ(row.command->Transmit(&talker, trace.data(), &traced), 0u);

    // Guards the access to the first entry. A failure leaves this function only, so the remaining
    // rows are still tested.
    ASSERT_EQ(talker.sent.size(), 1u);
    EXPECT_EQ(ToHex(talker.sent[0]), Expanded(row.bytes));
    // Compared to the last character, line end included, so a row must spell the name just as the
    // command traces it.
    EXPECT_EQ(std::string(trace.begin(), trace.begin() + traced), row.name);
    EXPECT_EQ(row.command->GetStatusWord(), 0x9000);
}

TEST(CommandBytes, EveryOperationSendsItsCommand) {
    std::set<std::string> operations;
    // Each table is built when its turn comes and dropped after its loop, so a new family of rows
    // is tested only once it is listed here.
    for (const auto family :
         {FileRows, AuthenticationRows, CryptoRows, CreationRows, ChangeRows, FingerprintAndTicketRows,
          EnvelopedCreationRows, EnvelopedFileRows, EnvelopedKeyRows}) {
        for (const Row& row : family()) {
            ExpectSentAsListed(row);
            operations.insert(row.operation);
        }
    }
    // Counts distinct names, so several rows for one operation count once. The number is kept by
    // hand: a new operation needs its row and a higher number together.
    EXPECT_EQ(operations.size(), 133u) << "an operation of the factory has no row";
}

}  // namespace
}  // namespace valcora::test
