// Runs every fuzz target over its seeds and its kept corpus, in the ordinary builds.
#include <gtest/gtest.h>

#include <filesystem>

#include "fuzz/support/target.h"
#include "tests/support/between_tests.h"
#include "tests/support/hex.h"
#include "tests/support/sandbox.h"

namespace valcora::fuzz {
namespace {

std::vector<std::string> TargetNames() {
    std::vector<std::string> names;
    for (const auto& entry : Targets()) {
        names.push_back(entry.first);
    }
    return names;
}

class FuzzTarget : public testing::TestWithParam<std::string> {
protected:
    const Target& target = Targets().at(GetParam());
};

// A target whose valid inputs are turned away at the door would fuzz nothing, and never say so.
// Each target runs in a process of its own, as under the fuzzer, since one may rely on a decision that the
// library takes once in a process, as whether the card's calls go through the virtual channel.
TEST_P(FuzzTarget, AcceptsItsSeeds) {
    IN_A_PROCESS_OF_ITS_OWN();
    const std::vector<Bytes> seeds = target.seeds();
    ASSERT_FALSE(seeds.empty());
    for (const Bytes& seed : seeds) {
        EXPECT_TRUE(target.run(seed)) << test::ToHex(seed);
    }
}

TEST_P(FuzzTarget, SurvivesItsCorpus) {
    IN_A_PROCESS_OF_ITS_OWN();
    for (const auto& file : std::filesystem::directory_iterator{CORPUS_DIR "/" + GetParam()}) {
        SCOPED_TRACE(file.path().filename());
        EXPECT_NO_THROW(target.run(ViewOf(test::ReadWholeFile(file.path()))));
    }
}

INSTANTIATE_TEST_SUITE_P(Replay, FuzzTarget, testing::ValuesIn(TargetNames()),
                         [](const auto& instance) { return instance.param; });

}  // namespace
}  // namespace valcora::fuzz
