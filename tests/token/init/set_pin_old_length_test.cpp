// Which lengths of an old PIN that the caller gives SetPIN reach the PIN-change dialog's record, which are
// refused before it, and which the dialog asks for again.
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/token/support/card_views.h"

namespace valcora::test {
namespace {

constexpr const char* kNewPin = "new-pin-1";

// Each case starts from the same initialised card with the owner logged in, so a try or PIN change
// in one case cannot affect the next.
TEST(SetPinOldLength, DecidesWhetherTheDialogGetsTheOldPinOrAsksForIt) {
    const sim::Card start = InitialisedCard();
    enum class Fate { Refused, InRecord, AskedFor };
    struct Case {
        CK_USER_TYPE owner;
        std::size_t length;
        Fate fate;
    };
    // The lengths sit on both sides of each limit: for the user 2 and 17 are refused while 3 and
    // 16 pass, and 64 is still refused where 65 is asked for. The officer's 24 passes although 17
    // does not.
    const Case cases[] = {
        {CKU_USER, 0, Fate::Refused},   {CKU_USER, 2, Fate::Refused},  {CKU_USER, 3, Fate::InRecord},
        {CKU_USER, 16, Fate::InRecord}, {CKU_USER, 17, Fate::Refused}, {CKU_USER, 64, Fate::Refused},
        {CKU_USER, 65, Fate::AskedFor}, {CKU_SO, 2, Fate::Refused},    {CKU_SO, 16, Fate::InRecord},
        {CKU_SO, 17, Fate::Refused},    {CKU_SO, 24, Fate::InRecord},  {CKU_SO, 64, Fate::Refused},
        {CKU_SO, 65, Fate::AskedFor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.owner) + ", " + std::to_string(c.length));
        Rig rig{start};
        const bool officer = c.owner == CKU_SO;
        const std::string current = officer ? kOfficerPin : kUserPin;
        rig.host.Login(c.owner, current);
        const u16 key = officer ? kOfficerKey : kUserPinKey;
        // Read after the login, so that the later comparison counts only what SetPIN spends.
        const int tries = rig.card.TriesLeft(key);
        sim::PromptScript& prompt = sim::LoadPinPrompt();
        // The real old PIN is at hand only for a dialog that has to ask; a given one is used as it
        // stands.
        prompt.answers = {{.pin = kNewPin, .oldPin = current}};

        const std::string given(c.length, '7');
        const std::string outcome = OutcomeOf([&] { rig.host.SetPin(given, nullptr); });
        switch (c.fate) {
            case Fate::Refused:
                EXPECT_EQ(outcome, "ckePinLenRange");
                EXPECT_TRUE(prompt.pinDialogs.empty());
                break;
            case Fate::InRecord:
                // Stops the test before the index below could reach into an empty list.
                ASSERT_EQ(prompt.pinDialogs.size(), 1u);
                EXPECT_EQ(TextOf({prompt.pinDialogs[0].oldPin, prompt.pinDialogs[0].oldPinLength}), given);
                break;
            case Fate::AskedFor:
                ASSERT_EQ(prompt.pinDialogs.size(), 1u);
                EXPECT_EQ(prompt.pinDialogs[0].oldPinLength, 0u);
                // A string of sevens would have failed, so success shows that the dialog's own old
                // PIN was used.
                EXPECT_EQ(outcome, "ckeOK");
                EXPECT_EQ(PinOf(rig.card, key), kNewPin);
                break;
        }
        if (c.fate != Fate::AskedFor) {
            // The wrong PIN of 16 sevens costs one try, a refused one of 17 none, and the
            // officer's 24 none either, although it reaches the record.
            EXPECT_EQ(rig.card.TriesLeft(key), c.fate == Fate::InRecord && c.length != 24 ? tries - 1 : tries)
                << outcome;
        }
        ExpectAtRest(rig);
    }
}

}  // namespace
}  // namespace valcora::test
