// The card keeps a key verified for every process on the reader until it is cleared or the card is reset, so
// a clear that the card refuses, as often as it does, must not leave the key to them.
#include <algorithm>
#include <functional>

#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "tests/token/support/card_views.h"
#include "tests/token/support/rig.h"

namespace valcora::test {
namespace {

constexpr const char* kNewPin = "New-Pin-8";

// By itself or inside an envelope.
bool ClearsSecurityStatus(ByteView command) {
    const Bytes header = Hex("80 28 01 00");
    return std::search(command.begin(), command.end(), header.begin(), header.end()) != command.end();
}

struct ClearingPath {
    const char* name;
    std::function<void(Rig&)> run;
};

const ClearingPath kClearingPaths[] = {
    {"SetPIN without a login", [](Rig& rig) { rig.host.SetPin(kUserPin, kNewPin); }},
    {"SetPIN through the dialog without a login",
     [](Rig& rig) {
         sim::LoadPinPrompt().answers = {{.pin = kNewPin, .oldPin = kUserPin}};
         rig.host.SetPin(nullptr, nullptr);
     }},
};

TEST(RefusedClear, LeavesNobodyVerifiedOnAnyPath) {
    const sim::Card start = InitialisedCard();
    for (const ClearingPath& path : kClearingPaths) {
        for (int refusals = 1; refusals <= 4; ++refusals) {
            SCOPED_TRACE(std::string{path.name} + ", refused " + std::to_string(refusals));
            Rig rig{start};
            for (int refusal = 0; refusal < refusals; ++refusal) {
                rig.card.InjectFault(ClearsSecurityStatus, sim::Fault::Status(0x6F00));
            }
            OutcomeOf([&] { path.run(rig); });
            ExpectAtRest(rig);
            // Another program, with nobody logged in, finds no key that it did not present itself.
            EXPECT_EQ(rig.card.VerifiedKeys(), std::vector<u16>{});
        }
    }
}

}  // namespace
}  // namespace valcora::test
