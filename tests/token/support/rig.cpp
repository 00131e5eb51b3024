/*
 * Joins a card, a reader and hosts that share one library object, and checks what an operation
 * leaves behind. A rig is built in the order of its members: the reader refers to the card, and
 * the host finds the reader by name. ExpectAtRest joins the check for held locks and transactions
 * with the one for verified keys.
 */
#include "tests/token/support/rig.h"

#include <thread>

#include "tests/support/locks.h"

namespace valcora::test {

sim::Library& LinkedLibrary() {
    struct QuietLibrary : sim::Library {
        QuietLibrary() : Library(EntryPoints{SetGlobals, GetLibToken}) { UseLogs(nullptr, nullptr); }
    };
    // Constructed by the first call, so the logs are switched off once and a later call does not
    // disturb a LogCapture.
    static QuietLibrary library;
    return library;
}

// Made before any test runs, so that its SetGlobals cannot take the logs away from a LogCapture.
[[maybe_unused]] static const testing::Environment* const kLibraryEnvironment = [] {
    struct LibraryEnvironment : testing::Environment {
        void SetUp() override { LinkedLibrary(); }
    };
    // GoogleTest takes ownership of the environment and calls its SetUp before the first test.
    return testing::AddGlobalTestEnvironment(new LibraryEnvironment);
}();

Rig::Rig(sim::Card start, const sim::HostOptions& options)
    : card(std::move(start)), reader(card), host(LinkedLibrary(), reader.Name(), options) {}

sim::Host Rig::NewHost(const sim::HostOptions& options) const {
    return {LinkedLibrary(), reader.Name(), options};
}

void Rig::Reinsert() {
    reader.Remove();
    // Cleared while the card is out, so that an old fault cannot strike the commands that follow
    // the insertion.
    card.ClearFaults();
    reader.Insert(card);
}

void Rig::Insert(const sim::Card& other) {
    reader.Remove();
    // Assigned in place, because the reader and tryWatch refer to this very object. The card must
    // be out of the reader while it changes.
    card = other;
    card.PowerOff();
    card.ClearFaults();
    reader.Insert(card);
}

void ExpectNothingHeld(const sim::Reader& reader, sim::Host& host) {
    EXPECT_EQ(reader.TransactionDepth(), 0u) << "a card transaction is open";

    // Reaches the mutex through the reader's name, independently of the host.
    CLockable sharedMemory;
    sharedMemory.Init(reader.Name().c_str());
    const std::pair<const char*, CLockable*> locks[] = {{"token lock", &host.Token()},
                                                        {"session collection", &host.Token().Sessions()},
                                                        {"object collection", &host.Token().Objects()},
                                                        {"host's card lock", &host.Slot().Cache()},
                                                        {"handle registry", &LinkedLibrary().Registry()},
                                                        {"shared memory's mutex", &sharedMemory}};
    // The mutexes are recursive, so only another thread can tell.
    std::vector<std::string> held;
    std::thread{[&] {
        for (const auto& [name, lock] : locks) {
            if (!IsFreeForThisThread(*lock)) {
                held.emplace_back(name);
            }
        }
    }}.join();
    // Reported only after the join: `held` is then no longer shared, and GoogleTest's scoped
    // traces belong to the thread that set them.
    for (const std::string& name : held) {
        ADD_FAILURE() << "the " << name << " is held";
    }
}

void ExpectNobodyVerified(const sim::Card& card, const sim::Host& host) {
    EXPECT_FALSE(card.IsVerified(kUserPinKey)) << "the user's PIN is left verified";
    EXPECT_FALSE(card.IsVerified(kFingerKey)) << "the user's finger is left verified";
    EXPECT_FALSE(card.IsVerified(kTransportKey)) << "the transport key is left verified";

    const sim::File* officerKey = card.Find({}, kOfficerKey);
    // A card without an officer key, such as a blank one, counts as not answering challenges, so
    // the strict check applies.
    const bool answersChallenges = officerKey != nullptr && officerKey->key.type == sim::KeyType::Des;
    // An officer with a PIN must be unverified even while logged in; one with a Des key only once
    // logged out.
    if (!answersChallenges || host.WhoIsLoggedIn() != LoginState::Officer) {
        EXPECT_FALSE(card.IsVerified(kOfficerKey)) << "the officer is left verified";
    }
}

// Looks at the rig's own host only. A host from NewHost needs its own ExpectNothingHeld.
void ExpectAtRest(Rig& rig) {
    ExpectNothingHeld(rig.reader, rig.host);
    ExpectNobodyVerified(rig.card, rig.host);
}

}  // namespace valcora::test
