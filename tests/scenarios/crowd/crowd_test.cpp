// Four processes with two threads each work on one card through the built library, and now and then one
// is killed. The timing differs from run to run; what is expected does not depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "core/error_handling.h"
#include "sim/reader/test_reader.h"
#include "tests/scenarios/crowd/worker.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

constexpr u16 kUserPinKey = 0x1112;
constexpr const char* kOfficerPin = "officer-pin";

constexpr unsigned kDeaths = 12;
constexpr unsigned kLongestReprieveUs = 5000;

// What each object may be: one state, or two from the start of a change until its outcome is known.
class Model {
public:
    Model() {
        for (const Item& item : AllItems()) {
            m_states[item.name] = {kAbsent};
        }
    }

    void Hear(const std::string& line) {
        std::string verb;
        std::string name;
        std::string state;
        std::istringstream{line} >> verb >> name >> state;
        ASSERT_TRUE(m_states.contains(name)) << "a worker said: " << line;
        std::set<std::string>& states = m_states[name];
        if (verb == "will") {
            states.insert(state);
            return;
        }
        EXPECT_TRUE(states.contains(state)) << line << ", instead of " << testing::PrintToString(states);
        states = {state};
    }

    // After every object has been seen.
    std::size_t CountOn(const Shelf& shelf) const {
        return std::ranges::count_if(m_states, [&](const auto& entry) {
            return entry.first.starts_with(shelf.name) && !entry.second.contains(kAbsent);
        });
    }

private:
    std::map<std::string, std::set<std::string>> m_states;
};

// Counts the files whose id is `base` plus an object's id, whatever the allocation file says.
std::size_t CountFiles(ICardAPI& card, ObjectClass zone, u32 base) {
    constexpr u32 kLastId = 32;
    const char* const kFolders[] = {nullptr, "PRIVATE", "PUBLIC", "SORVEK"};
    card.SelectDF(StringFID{kFolders[static_cast<std::size_t>(zone)]});
    std::size_t count = 0;
    for (u32 id = 1; id <= kLastId; ++id) {
        count += IgnoringCardErrors([&] { card.SelectEF(ShortFID{static_cast<u16>(base + id)}, nullptr); });
    }
    return count;
}

class Crowd : public testing::Test {
protected:
    // A right PIN gives all tries back, so only a PIN with a single try remembers that one was spent.
    Crowd() {
        UserSettings("Personalization").SetDword("UserMaxAttempts", 1);
        host.InitToken(kOfficerPin);
        host.Login(CKU_SO, kOfficerPin);
        host.InitPin(kUserPin);
        host.Logout();
        host.Login(CKU_USER, kUserPin);
        host.GenerateKeyPair(kSigningKey, 1024);
    }

    void StartWorker(unsigned place) {
        workers[place].emplace(
            StartRole(kWorkerRole, {reader.Name(), std::to_string(place), std::to_string(random() % 1000)}));
    }

    void OrderAll(const char* order) {
        for (auto& worker : workers) {
            worker->WriteLine(order);
        }
    }

    void HearAllOut() {
        for (auto& worker : workers) {
            HearOut(*worker);
        }
    }

    void HearOut(ChildProcess& worker) {
        for (std::string line = worker.ReadLine(); line != "done"; line = worker.ReadLine()) {
            model.Hear(line);
        }
    }

    // Lets the worker begin some changes, and kills it at some moment after the last of them.
    void CutShort(ChildProcess& worker) {
        for (auto changes = 1 + random() % kStepsOfEachThread; changes > 0;) {
            const std::string line = worker.ReadLine();
            model.Hear(line);
            changes -= line.starts_with("will") ? 1 : 0;
        }
        std::this_thread::sleep_for(std::chrono::microseconds{random() % kLongestReprieveUs});
        worker.Kill();
        EXPECT_LT(worker.Wait(), 0) << "the worker ended before it was killed";
        // Its last words end without a "done".
        IgnoringAllErrors([&] { HearOut(worker); });
    }

    // The successor connects and inherits the victim's objects while the others are still at work.
    void WorkAndLose(unsigned victim) {
        // A death inside a transaction resets the card, and the library bears one reset for each transaction
        // that it begins. So all get over the last death before the next.
        OrderAll("touch");
        HearAllOut();

        OrderAll("work");
        CutShort(*workers[victim]);
        StartWorker(victim);
        workers[victim]->WriteLine("work");
        HearAllOut();
    }

    void ExpectListingAgrees() {
        for (const Item& item : AllItems()) {
            model.Hear("saw " + item.name + ' ' + Look(host, item).state);
        }
        std::size_t objects = 2;  // The signing pair.
        for (const Shelf& shelf : kShelves) {
            objects += model.CountOn(shelf);
        }
        EXPECT_EQ(host.List().size(), objects);
    }

    void ExpectFilesAgree(ICardAPI& card) const {
        constexpr u32 kKeyFiles = 0x8000;
        for (const Shelf& shelf : kShelves) {
            EXPECT_EQ(CountFiles(card, shelf.zone, shelf.kind), model.CountOn(shelf)) << shelf.name;
            if (shelf.kind == object_kind::kSecretKey) {
                EXPECT_EQ(CountFiles(card, shelf.zone, kKeyFiles + shelf.kind), model.CountOn(shelf));
            }
        }
    }

    sim::TestReader reader;
    sim::Library library{VALCORA_LIBRARY_FILE};
    sim::Host host{library, reader.Name()};
    Model model;
    std::mt19937 random{1};
    std::array<std::optional<ChildProcess>, kProcesses> workers;
};

TEST_F(Crowd, LosesNoObjectAndNoPinTryWhileProcessesAreKilled) {
    for (unsigned place = 0; place < kProcesses; ++place) {
        StartWorker(place);
    }
    for (unsigned death = 0; death < kDeaths && !HasFailure(); ++death) {
        WorkAndLose(death % kProcesses);
    }

    OrderAll("look");
    HearAllOut();
    for (auto& worker : workers) {
        EXPECT_EQ(worker->Wait(), 0);
    }
    ExpectListingAgrees();

    // Once more from the card alone, without the shared memory's copies and the disk cache.
    EXPECT_GT(std::filesystem::remove_all(std::filesystem::path{SandboxAppDataFolder()} / "QenCerts"), 0U);
    reader.Remove();
    reader.Reinsert();
    host.Login(CKU_USER, kUserPin);
    ExpectListingAgrees();
    host.InBracket([&](ICardAPI& card) { ExpectFilesAgree(card); });
    EXPECT_EQ(reader.TriesLeft(kUserPinKey), 1);
}

}  // namespace
}  // namespace valcora::test
