// A host at work on a card with objects, for the targets that disturb a whole token.
#pragma once

#include <functional>

#include "fuzz/support/input.h"
#include "tests/token/support/rig.h"

namespace valcora::fuzz {

// The cards that an input chooses from. All but the blank one hold objects of every kind, in all three zones.
enum class Stock : u8 {
    Standard,  // With PIN history, expiry and a login time-out; may be erased.
    Protected,
    Secure,  // The officer answers challenges.
    Old,
    PinOrFinger,
    PinAndFinger,
    Blank,
};
inline constexpr u8 kStockCount = static_cast<u8>(Stock::Blank) + 1;

// Made at the first use.
const sim::Card& CardOf(Stock stock);

// What a host can do. Each takes one byte that chooses the object or the form.
enum class Verb : u8 {
    Connect,
    Reinsert,
    Ask,  // For what the token tells about itself, or what the card computes.
    LogIn,
    LogInByDialog,
    LogInByText,  // Exports the credentials, logs out, and logs in with them.
    LogOut,
    List,
    Read,  // This one and the next three work on what List and Create have found.
    UseKeys,
    Update,
    Destroy,
    Create,
    Generate,
    ChangePin,
    UnblockPin,  // Or, by its argument, enrols a finger.
    Initialise,
    TrustCounter,  // Enables or disables the cached change counter.
    Count,
};

struct Stage {
    // The host is not yet connected, and the disk cache is empty.
    explicit Stage(Stock chosen);

    // False when the verb ended in a ckExcept. Any other exception passes.
    bool Perform(Verb verb, u8 argument = 0);

    // Puts this card into the reader, in place of rig.card or in front of it. It must outlive the stage.
    void Insert(sim::SmartCard& card);

    Stock stock;
    test::Rig rig;
    sim::SmartCard* inserted = &rig.card;
    sim::ObjectHandles objects;
    // Runs whenever a verb has scripted the dialogs, to change what the plug-ins will hand back.
    std::function<void(sim::PromptScript&, sim::BiometricScript&)> onDialogs;
};

}  // namespace valcora::fuzz
