// The operations that change objects, each with the states in which an interruption may leave the card.
#pragma once

#include "tests/token/objects/support/object_fixture.h"

namespace valcora::test {

struct Scenario {
    std::string name;
    // Works on the certificate or private key labelled "target", or makes a new object.
    std::function<void(sim::Host&, ObjectClass zone)> run;
};

const std::vector<Scenario>& Scenarios();
const Scenario& ScenarioNamed(const std::string& name);

// A scenario in one zone of a card that holds the targets and, before them, objects that must not be touched.
class Trial {
public:
    Trial(const Scenario& scenario, ObjectClass zone, sim::Profile profile = sim::Profile::Standard);

    const sim::Card& Start() const { return m_start; }

    // Logs the user in, and lets the host and the disk cache see all objects.
    void Prepare(sim::Host& host) const;
    void Run(sim::Host& host) const { m_scenario.run(host, m_zone); }

    // The operation has happened wholly or, unless it reported success, not at all.
    void ExpectAllOrNothing(const Inventory& found, const std::string& outcome) const;

    // When `found` shows that the operation has not happened, it works now.
    void ExpectRepeatable(sim::Host& host, const sim::Card& card, const Inventory& found) const;

    // As on a machine that has not seen the card since the start.
    void RestoreOldDiskCache() const { WriteDiskCache(m_oldCache); }

private:
    const Scenario& m_scenario;
    ObjectClass m_zone;
    sim::Card m_start;
    CacheFiles m_oldCache;
    Inventory m_before;
    Inventory m_after;
    Inventory m_publicKeyAlone;  // The two halves of a new pair are committed one after the other.
};

// One test for each scenario, so that they run side by side.
class ScenarioTest : public testing::TestWithParam<std::size_t> {
public:
    static std::string NameOf(const testing::TestParamInfo<std::size_t>& info) {
        return Scenarios().at(info.param).name;
    }

protected:
    static const Scenario& Current() { return Scenarios().at(GetParam()); }
};

#define FOR_EVERY_SCENARIO(Suite)                                                                \
    INSTANTIATE_TEST_SUITE_P(Objects, Suite, testing::Range<std::size_t>(0, Scenarios().size()), \
                             ScenarioTest::NameOf)

}  // namespace valcora::test
