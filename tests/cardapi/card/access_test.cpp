// Tries every operation that an access mode guards with every combination of credentials.
#include <functional>

#include "tests/cardapi/card/issued_card.h"

namespace valcora::test {
namespace {

// Who is admitted, as alternatives: T the transport key, O the officer, P the PIN, F a finger, U the user,
// 5 and 6 the two PIN objects, * anybody. Null where the mode has no rule.
using Admitted = const char*;

// The position is the bit in ExpectAdmitted's combination number: 5 is binary 101, so T and P are
// shown. The two PIN objects stand last, so that counting to 16 instead of 64 leaves them out.
const std::pair<char, u16> kCredentials[] = {{'T', 0x0001}, {'O', 0x1111}, {'P', 0x1112},
                                             {'F', 0x1122}, {'5', 0x1115}, {'6', 0x1116}};

const Bytes kData = Pattern(16);

// Foretells the card's answer as the overlap of two sets of letters. With "OU" admitted and P
// shown, mode 1 makes the shown set "PU*" and the U matches; mode 5 wants the finger as well,
// leaves "P*" and foretells a refusal. An empty rule overlaps with nothing, so it admits nobody.
bool Admits(std::string_view admitted, std::string shown, u8 authMode) {
    const bool pin = shown.find('P') != std::string::npos;
    const bool finger = shown.find('F') != std::string::npos;
    const bool isUser = authMode == 1   ? pin
                        : authMode == 3 ? finger
                        : authMode == 4 ? pin || finger
                                        : pin && finger;
    shown += isUser ? "U*" : "*";
    return admitted.find_first_of(shown) != std::string::npos;
}

class Access : public ::testing::TestWithParam<u8>, protected IssuedCard {
protected:
    // The base is built before the member mode is initialised, so it takes GetParam() itself. The
    // copy is made after the base has issued the card.
    Access() : IssuedCard(sim::Profile::Biometric, GetParam()), m_issued(card.State()) {}

    // Brings back the card as it was issued, with every credential verified.
    void StartOver() {
        card.State() = m_issued;
        SetVerified({0x0001, 0x1111, 0x1112, 0x1122});
    }

    // Runs the operation once for each combination of credentials, and checks refusals as strictly
    // as successes. The caller must have made the card ready for the operation, because each run
    // starts from that state.
    void ExpectAdmitted(const char* what, Admitted admitted, const std::function<void()>& operation) {
        if (admitted == nullptr) {
            return;
        }
        const sim::CardState before = card.State();
        const bool namesPinObject = std::string_view{admitted}.find_first_of("56") != std::string::npos;
        // Four credentials give 16 combinations and six give 64. The longer round is needed only
        // for a rule that names a PIN object, such as "O5".
        for (unsigned chosen = 0; chosen < (namesPinObject ? 64U : 16U); ++chosen) {
            std::string shown;
            std::vector<u16> keys;
            for (std::size_t i = 0; i < std::size(kCredentials); ++i) {
                if ((chosen >> i & 1) != 0) {
                    shown += kCredentials[i].first;
                    keys.push_back(kCredentials[i].second);
                }
            }
            SetVerified(keys);
            // Any outcome but ckeOK counts as a refusal, whatever its code.
            EXPECT_EQ(OutcomeOf(operation) == "ckeOK", Admits(admitted, shown, mode))
                << what << " with " << shown;
            // Undoes a successful create or delete, which would make the next run fail for a
            // reason other than its credentials.
            card.State() = before;
        }
    }

    const u8 mode = GetParam();
    const StringFID zone{"PUBLIC"};

private:
    sim::CardState m_issued;
};

INSTANTIATE_TEST_SUITE_P(AuthenticationModes, Access, ::testing::Values(1, 3, 4, 5));

TEST_P(Access, ToFiles) {
    struct Row {
        u32 access;
        Admitted read, write;
    };
    const Row rows[] = {{1, "*", "*"},  {2, "U", "U"},   {3, "*", "U"},   {4, "O", "O"},
                        {5, "*", "OU"}, {6, "*", "TOU"}, {7, "OU", "OU"}, {8, "*", "O"}};
    const FIDInDFPathFID file{0x0401, "PUBLIC"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.access);
        StartOver();
        api.CreateTransparentEF(file, 16, ValcoraEFAccessCondition{EFAccess{row.access}, mode});
        api.ActivateDF(zone);

        ExpectAdmitted("read", row.read, [&] {
            OutputOf<u16>([&](u8* out, u16* length) { api.ReadBinary(file, 0, length, out); });
        });
        ExpectAdmitted("write", row.write, [&] { api.WriteBinary(file, 0, 16, kData.data()); });
        ExpectAdmitted("update", row.write, [&] { api.UpdateBinary(file, 0, 16, kData.data(), false); });
    }
}

TEST_P(Access, ToFolders) {
    struct Row {
        u32 access;
        bool wipeAllowed;
        Admitted createFile, manage, remove;
    };
    // The two rows for access 2 differ just in the wipe flag, which adds T to those who may delete
    // the folder. The row for access 0 sets the flag as well and still wants O.
    const Row rows[] = {{0, true, "*", "*", "O"},  {1, false, "U", "U", "O"},    {2, false, "O", "O", "O"},
                        {2, true, "O", "O", "TO"}, {3, false, "OU", "OU", "OU"}, {4, false, "OU", "U", "O"}};
    const StringFID folder{"FOLDER"};
    const FIDInDFPathFID child{0x0401, "FOLDER"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.access);
        StartOver();
        api.SelectDF(zone);
        api.CreateDF(folder, ValcoraDFAccessCondition{DFAccess{row.access}, mode, row.wipeAllowed}, 0);
        CreateFile(child, 1);
        api.ActivateDF(folder);

        ExpectAdmitted("activate", "*", [&] { api.ActivateDF(folder); });
        // The child already holds 0x0401, so another number keeps this from failing as a
        // duplicate.
        ExpectAdmitted("create a file", row.createFile, [&] {
            CreateFile(FIDInDFPathFID{0x0402, "FOLDER"}, 1);
        });
        ExpectAdmitted("create a folder", row.manage, [&] {
            // CreateDF is given no parent, so the folder to create in has to be selected first.
            api.SelectDF(folder);
            api.CreateDF(StringFID{"INNER"}, ValcoraDFAccessCondition{DFAccess::PublicZone, mode}, 0);
        });
        // Deleting a file follows the same rule as creating a folder, not the one for creating a
        // file: under access 4 the officer may create a file but not delete it.
        ExpectAdmitted("delete a file", row.manage, [&] { api.DeleteFile(child); });
        ExpectAdmitted("delete", row.remove, [&] { api.DeleteFile(folder); });
    }
}

TEST_P(Access, ToDataObjects) {
    // The index is the access value. In mode 3, where a finger alone makes the user, the PIN does
    // not open access 2.
    const Admitted writers[] = {"*", "O", mode == 3 ? "O" : "OP", "OU"};
    const FIDInDFPathFID file{0xEEED, "PUBLIC"};
    for (u32 access = 0; access < std::size(writers); ++access) {
        SCOPED_TRACE(access);
        StartOver();
        api.CreateDataObject(file, 100, ValcoraDOFAccessCondition{DOFAccess{access}, mode});
        api.PutData(file, 0x2D0, 1, kData.data());
        api.ActivateDF(zone);

        ExpectAdmitted("get", "*", [&] {
            OutputOf<u16>([&](u8* out, u16* length) { api.GetData(zone, 0x2D0, length, out); });
        });
        ExpectAdmitted("put", writers[access], [&] { api.PutData(file, 0x2D0, 1, kData.data()); });
    }
}

TEST_P(Access, ToKeys) {
    struct Row {
        u32 access, options;
        Admitted change, unblock, use;
    };
    const Admitted pinChangers = mode == 3 ? "*" : "OP";
    const Admitted fingerChangers = mode == 1 ? "*" : "O";
    // An empty rule is tried and must refuse everybody, while a null one is not tried at all. The
    // two option words for access 3 are complements, and so are those for access 4: in each pair
    // the officer may unblock where the deciding byte is 0x00, and nobody may where it is 0xFF.
    const Row rows[] = {
        {0, 0, "", nullptr, "*"},
        {1, 0, "", nullptr, "U"},
        {2, 0, "O", "", nullptr},
        {3, 0xFF00FFFF, pinChangers, "O", nullptr},
        {3, 0x00FF0000, pinChangers, "", nullptr},
        {4, 0xFFFFFF00, fingerChangers, "O", nullptr},
        {4, 0x000000FF, fingerChangers, "", nullptr},
        {5, 0, "", "*", "*"},
        {6, 0, "*", "*", "*"},
        {7, 0, "", "*", nullptr},
        {8, 0, "O5", "O", nullptr},
        {9, 0, "O6", "O", nullptr},
    };
    const ShortFID key{0x3333};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.access);
        StartOver();
        api.CreateDESKey(key, 3, kData.data(), 16,
                         ValcoraIEFAccessCondition{KeyAccess{row.access}, mode, row.options}, nullptr, 0,
                         nullptr, 0);
        api.SelectMF();
        api.ActivateCurrentFile();

        ExpectAdmitted("change", row.change,
                       [&] { api.ChangeDESKey(key, kData.data(), 16, nullptr, 0, nullptr, 0); });
        ExpectAdmitted("unblock", row.unblock, [&] { api.UnblockKey(key); });
        ExpectAdmitted("use", row.use, [&] {
            OutputOf([&](u8* out, u32* length) {
                api.DESCompute(FIDInMFPathFID{0x3333}, 0, 0, kData.data(), 16, out, length);
            });
        });
    }
}

}  // namespace
}  // namespace valcora::test
