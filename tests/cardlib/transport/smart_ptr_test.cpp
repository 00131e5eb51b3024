/*
 * Checks when SmartPtr deletes its object: at the end of the last reference among copies, and not
 * at all once Detach has handed the object out. Counted reports its deletion through a counter in
 * the test.
 */
#include "cardlib/smart_ptr.h"

#include <gtest/gtest.h>

namespace valcora {
namespace {

struct Counted {
    explicit Counted(int& counter) : deletions(counter) {}
    ~Counted() { ++deletions; }
    int& deletions;
};

TEST(SmartPtr, DeletesOnceWithTheLastReference) {
    int deletions = 0;
    SmartPtr<Counted> first = std::make_unique<Counted>(deletions);
    SmartPtr<Counted> second = first;
    EXPECT_FALSE(first != second);

    first = nullptr;
    EXPECT_TRUE(first != second);
    const SmartPtr<Counted>& itself = second;
    // A self-assignment by the sole owner: releasing before taking the new reference would delete
    // the object here.
    second = itself;
    EXPECT_EQ(deletions, 0);
    second = first;
    EXPECT_EQ(deletions, 1);
}

TEST(SmartPtr, LeavesADetachedObjectAlive) {
    int deletions = 0;
    std::unique_ptr<Counted> owner;
    {
        SmartPtr<Counted> first = std::make_unique<Counted>(deletions);
        const SmartPtr<Counted> second = first;
        owner.reset(first.Detach());
        // Detaching through one pointer empties its copy too, so neither deletes the object at the
        // closing brace.
        EXPECT_FALSE(second);
    }
    EXPECT_EQ(deletions, 0);
}

}  // namespace
}  // namespace valcora
