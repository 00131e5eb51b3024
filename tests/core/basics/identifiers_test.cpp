#include <gtest/gtest.h>

#include <algorithm>

#include "valcora/dialog_records.h"
#include "valcora/file_id.h"
#include "valcora/object_id.h"

namespace valcora {
namespace {

TEST(FileIds, AreEqualOnlyInKindAndValue) {
    const ShortFID file{0x3F00};
    const ShortFID otherFile{0x4100};
    const MFFID masterFile;
    const StringFID noName{nullptr};
    const StringFID emptyName{""};
    const StringFID name{"PUBLIC"};
    const StringFID prefix{"PUB"};
    const FIDInDFPathFID inPublic{0x4100, "PUBLIC"};
    const FIDInDFPathFID inPrivate{0x4100, "PRIVATE"};
    const FIDInMFPathFID inMasterFile{0x4100};
    const PathFID folderOnly{{&name}};
    const IFID* const all[] = {&file,   &otherFile, &masterFile, &noName,       &emptyName, &name,
                               &prefix, &inPublic,  &inPrivate,  &inMasterFile, &folderOnly};
    for (const IFID* left : all) {
        for (const IFID* right : all) {
            EXPECT_EQ(left->IsEqual(*right), left == right);
        }
    }
    EXPECT_TRUE(inPublic.IsEqual(PathFID{{&name, &otherFile}}));
    EXPECT_TRUE(noName.Equals(StringFID{nullptr}));
}

TEST(ObjectIds, CompareByIdAndClass) {
    const ValcoraObjectId id{0x41, ObjectClass::Private};
    EXPECT_TRUE(id.IsEqual(ValcoraObjectId{0x41, ObjectClass::Private}));
    EXPECT_FALSE(id.IsEqual(ValcoraObjectId{0x41, ObjectClass::Public}));
    EXPECT_FALSE(id.IsEqual(ValcoraObjectId{0x42, ObjectClass::Private}));
    EXPECT_STREQ(id.GetIdString(), "A");
}

TEST(ExchangeRecord, HasRoomForEveryFingersTemplate) {
    const ExchangeRecord record;
    for (u8 finger = 0; finger < kFingerCount; ++finger) {
        std::fill_n(record.fingerTemplates[finger], 10000, finger);
    }
    for (u8 finger = 0; finger < kFingerCount; ++finger) {
        EXPECT_EQ(std::count(record.fingerTemplates[finger], record.fingerTemplates[finger] + 10000, finger),
                  10000);
    }
}

}  // namespace
}  // namespace valcora
