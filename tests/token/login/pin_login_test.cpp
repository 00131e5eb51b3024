#include "tests/token/support/rig.h"

namespace valcora::test {
namespace {

TEST(PinLogin, WorksOnEveryProfile) {
    for (const sim::Profile profile : kAllProfiles) {
        SCOPED_TRACE(static_cast<int>(profile));
        Rig rig{InitialisedCard({.profile = profile})};
        EXPECT_CK(rig.host.Login(CKU_USER, kUserPin), ckeOK);
        ExpectAtRest(rig);
        rig.host.InBracket([&](ICardAPI&) { EXPECT_TRUE(rig.card.IsVerified(kUserPinKey)); });
        ExpectAtRest(rig);
    }
}

}  // namespace
}  // namespace valcora::test
