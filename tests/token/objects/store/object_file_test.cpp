// Reading an object's file as the card hands it over, whole or damaged: header, records, fill and version.
#include <gtest/gtest.h>

#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "token/objects/object_file.h"

namespace valcora::test {
namespace {

// A certificate's file 0401: a label "ab" in a room of 4 and a 3-byte value, then the version, whose first
// byte is FF like the fill.
constexpr const char* kWhole =
    "00 04 04 01 0018 02"
    " 0003 01 0002 6162 FFFF"
    " 0011 00 0003 0A0B0C"
    " FF010000";

struct FileCase {
    const char* name;
    std::string file;
    bool whole;
    std::size_t records;
};

TEST(ObjectFile, ReadsTheRecordsThatTheHeaderCountsWithinTheFile) {
    const std::string whole = kWhole;
    const FileCase cases[] = {
        {"a whole file", whole, true, 2},
        {"a creation's file before its last write, without records counted",
         "00 04 04 01 0018 00" + whole.substr(19), false, 0},
        {"a file one byte longer than its header says", whole + " 00", false, 2},
        {"a file cut inside its version", whole.substr(0, whole.size() - 2), false, 2},
        {"a file whose header counts one record less", "00 04 04 01 0018 01" + whole.substr(19), false, 1},
    };
    for (const FileCase& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes file = Hex(test.file);
        const ObjectFileContents contents = ParseObjectFile(file);
        EXPECT_EQ(contents.whole, test.whole);
        ASSERT_EQ(contents.records.size(), test.records);
        if (test.records == 2) {
            EXPECT_EQ(contents.records[0].offset, 7u);
            EXPECT_EQ(contents.records[0].record.room, 4u);
            EXPECT_EQ(ToHex(contents.records[0].record.value), "61 62");
            EXPECT_EQ(contents.records[1].offset, 16u);
            // The version's FF is not the value's fill.
            EXPECT_EQ(contents.records[1].record.room, 3u);
            EXPECT_EQ(ToHex(*RecordValueIn(contents, CKA_VALUE)), "0A 0B 0C");
            EXPECT_FALSE(RecordValueIn(contents, CKA_MODULUS).has_value());
        }
    }
}

TEST(ObjectFile, RefusesRecordsThatRunPastTheirEnd) {
    const std::string whole = kWhole;
    const struct {
        const char* name;
        std::string file;
        const char* error;
    } cases[] = {
        {"one record more counted than there are", "00 04 04 01 0018 03" + whole.substr(19),
         "ckeGeneralError"},
        {"a value longer than the records' room",
         "00 04 04 01 0018 02 0003 01 0002 6162 FFFF 0011 00 0009 0A0B0C FF010000", "ckeGeneralError"},
        {"a length field short of the first record", "00 04 04 01 0004 01 0003 01 0002 6162",
         "ckeGeneralError"},
        {"a file cut inside its header", "00 04 04 01 00", "ckeDeviceError"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const Bytes file = Hex(test.file);
        EXPECT_EQ(OutcomeOf([&] { ParseObjectFile(file); }), test.error);
    }
}

}  // namespace
}  // namespace valcora::test
