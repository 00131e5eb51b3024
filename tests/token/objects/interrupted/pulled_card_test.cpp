// The card is pulled at every command of every change, and again at every command of the recovery.
#include <algorithm>
#include <set>

#include "tests/token/objects/support/scenarios.h"

namespace valcora::test {
namespace {

// Most commands change nothing, and one look at each state of the card is enough.
class SeenStates {
public:
    bool IsNew(const sim::Card& card) {
        if (std::ranges::count(m_seen, card.State().storage) != 0) {
            return false;
        }
        m_seen.push_back(card.State().storage);
        return true;
    }

private:
    std::vector<sim::Storage> m_seen;
};

// What a host does anyway when the card comes back.
void Recover(Rig& rig) {
    rig.host.Login(CKU_USER, kUserPin);
    rig.host.List();
    rig.host.List(kSecretKey, ObjectScope::Sorvek);
}

// Runs the recovery, and returns the positions of the commands that changed the card.
std::vector<std::size_t> WritesOfRecovery(Rig& rig) {
    std::vector<std::size_t> writes;
    sim::Storage last = rig.card.State().storage;
    const auto watch = [&](ByteView) {
        if (rig.card.State().storage != last) {
            last = rig.card.State().storage;
            writes.push_back(rig.card.Log().size() - 1);
        }
        return false;
    };
    rig.card.InjectFault(watch, {});
    Recover(rig);
    rig.card.ClearFaults();
    return writes;
}

// Pulling before a command leaves what pulling after the one before it does, so one kind of fault covers
// both.
class PullSweep {
public:
    explicit PullSweep(Trial trial) : m_trial(std::move(trial)) {}

    void Run() {
        const std::vector<sim::Card> interrupted = PullDuringOperation();
        ASSERT_GT(interrupted.size(), 3u);
        for (const sim::Card& card : interrupted) {
            SCOPED_TRACE("recovering from state " + std::to_string(&card - interrupted.data()));
            PullDuringRecovery(card);
        }
    }

private:
    // Returns the states in which the card was left.
    std::vector<sim::Card> PullDuringOperation() {
        std::vector<sim::Card> interrupted;
        const auto check = [&](Rig& rig, const std::string& outcome) {
            const bool isNew = m_seen.IsNew(rig.card);
            if (isNew) {
                interrupted.push_back(Snapshot(rig.card));
            }
            if (isNew || outcome == "ckeOK") {
                CheckReinserted(rig, outcome);
            }
        };
        SweepFaults(m_trial.Start(), sim::Fault::PullAfter(),
                    {.prepare = [&](Rig& rig) { m_trial.Prepare(rig.host); },
                     .operation = [&](Rig& rig) { m_trial.Run(rig.host); },
                     .check = check,
                     // Each state that a pull leaves is recovered from, also under the sanitizers.
                     .everyPosition = true});
        return interrupted;
    }

    // On another machine, whose disk cache knows nothing of the change. The logging in and listing around the
    // repairs is long, so the pulls go from the selection before each write to the command after it.
    void PullDuringRecovery(const sim::Card& card) {
        constexpr sim::HostOptions kNotConnected{.connectAtOnce = false};
        std::set<std::size_t> positions;
        {
            m_trial.RestoreOldDiskCache();
            Rig rig{card, kNotConnected};
            for (const std::size_t write : WritesOfRecovery(rig)) {
                positions.insert({write - 1, write, write + 1});
            }
            ExpectAtRest(rig);
            CheckReinserted(rig, "interrupted");
        }
        const auto check = [&](Rig& rig, const std::string&) {
            if (m_seen.IsNew(rig.card)) {
                CheckReinserted(rig, "interrupted");
            }
        };
        for (const std::size_t position : positions) {
            SweepFaults(card, sim::Fault::PullAfter(),
                        {.prepare = [&](Rig&) { m_trial.RestoreOldDiskCache(); },
                         .operation = Recover,
                         .check = check,
                         .options = kNotConnected,
                         .only = position});
        }
    }

    // The repairs run at connection, at the user's login and, for half-made objects, while listing.
    void CheckReinserted(Rig& rig, const std::string& outcome) const {
        ReinsertAndLogIn(rig, [&] { rig.host.Login(CKU_USER, kUserPin); });
        const Inventory found = TakeInventory(rig.host, rig.card);
        {
            SCOPED_TRACE("after listing");
            ExpectNobodyVerified(rig.card, rig.host);
        }
        m_trial.ExpectAllOrNothing(found, outcome);
        m_trial.ExpectRepeatable(rig.host, rig.card, found);
    }

    Trial m_trial;
    SeenStates m_seen;
};

using PulledCard = ScenarioTest;

TEST_P(PulledCard, InThePublicZone) {
    PullSweep{{Current(), ObjectClass::Public}}.Run();
}

TEST_P(PulledCard, InThePrivateZone) {
    PullSweep{{Current(), ObjectClass::Private}}.Run();
}

TEST_P(PulledCard, InTheMakersZone) {
    PullSweep{{Current(), ObjectClass::Sorvek}}.Run();
}

FOR_EVERY_SCENARIO(PulledCard);

TEST(PulledProtectedCard, DuringAWrappedImport) {
    PullSweep{{ScenarioNamed("ImportRsaKey"), ObjectClass::Private, sim::Profile::Secure}}.Run();
}

}  // namespace
}  // namespace valcora::test
