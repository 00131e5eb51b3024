// The card is pulled at every command of a login and of a key generation in a host's bracket. What the host
// is told is what the host contract says of a card that went: ckeDeviceError, but ckeFunctionFailed where the
// card went as the login's PIN was presented.
#include <algorithm>
#include <array>

#include "core/bytes.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {
namespace {

// VERIFY of the user's PIN, inside the envelope that names the PIN's key and carries the command.
bool PresentsUserPin(ByteView command) {
    constexpr std::array<u8, 6> kUserPinThenCommand = {0x8B, 0x02, 0x11, 0x12, 0x8F, 0x81};
    constexpr std::array<u8, 2> kVerify = {0x00, 0x20};
    const auto found =
        std::search(command.begin(), command.end(), kUserPinThenCommand.begin(), kUserPinThenCommand.end());
    if (found == command.end()) {
        return false;
    }
    // The command's length comes between.
    const ByteView inner{found + kUserPinThenCommand.size(), command.end()};
    return inner.size() > kVerify.size() && std::ranges::equal(inner.subspan(1, kVerify.size()), kVerify);
}

void LogIn(Rig& rig) {
    rig.host.Login(CKU_USER, kUserPin);
}

void ExpectPullsTold(const std::function<void(Rig&)>& prepare,
                     const std::function<void(sim::Host&)>& operation) {
    std::size_t presentations = 0;
    SweepFaults(InitialisedCard(), sim::Fault::PullAfter(),
                {.prepare = prepare,
                 .operation = [&](Rig& rig) { operation(rig.host); },
                 .check =
                     [&](Rig& rig, const std::string& outcome) {
                         if (outcome != "ckeOK") {
                             const bool atPresentation = PresentsUserPin(rig.card.Log().back().command);
                             presentations += atPresentation ? 1 : 0;
                             EXPECT_EQ(outcome, atPresentation ? "ckeFunctionFailed" : "ckeDeviceError");
                         }
                         ReinsertAndLogIn(rig, [&] { LogIn(rig); });
                     },
                 // Only the whole sweep meets the one presentation.
                 .everyPosition = true});
    EXPECT_EQ(presentations, 1u);
}

TEST(CardPulledAtACommand, InALoginIsTheDevicesErrorButAtThePresentationOfThePin) {
    ExpectPullsTold({}, [](sim::Host& host) { host.Login(CKU_USER, kUserPin); });
}

TEST(CardPulledAtACommand, InAKeyPairGenerationIsTheDevicesErrorButAtThePresentationOfThePin) {
    ExpectPullsTold(LogIn, [](sim::Host& host) { host.GenerateKeyPair("pair", 1024); });
}

TEST(CardPulledAtACommand, InASecretKeyGenerationIsTheDevicesErrorButAtThePresentationOfThePin) {
    ExpectPullsTold(LogIn, [](sim::Host& host) {
        host.GenerateSecretKey(sim::NewSecretKey("secret", 16), CKM_AES_KEY_GEN);
    });
}

}  // namespace
}  // namespace valcora::test
