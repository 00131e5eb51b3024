#include "valcora/handle_collection.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/expect_ck.h"

namespace valcora {
namespace {

class Collection : public testing::Test {
protected:
    struct Item : CHandleObject {
        explicit Item(int& counter) : alive(counter) { ++alive; }
        ~Item() override { --alive; }
        int& alive;
    };

    Collection() { SetHostHandleRegistry(&registry); }
    ~Collection() override { SetHostHandleRegistry(nullptr); }

    u32 Add(CHandleCollection& target, u32 oldHandle = 0) {
        auto item = std::make_unique<Item>(alive);
        item->handle = oldHandle;
        target.AddUnlocked(item.get());
        return item.release()->handle;
    }

    int alive = 0;
    HostHandleRegistry registry;
    CHandleCollection collection;
};

TEST_F(Collection, HandlesCarryKeyIdAndTheHostsBits) {
    CHandleCollection unregistered;
    EXPECT_EQ(Add(unregistered), 1U);
    registry.nextSequence = 3;
    collection.RegisterWithHost();
    EXPECT_EQ(Add(collection), 0x00030001U);
    EXPECT_EQ(Add(collection, 0xAFFFFFFF), 0xA0030002U);

    EXPECT_CK(collection.Remove(1), ckeGeneralError);
    EXPECT_EQ(alive, 3);
    collection.Remove(0xA0030002);
    EXPECT_EQ(alive, 2);
    EXPECT_CK(collection.Remove(0xA0030002), ckeObjectHandleInvalid);

    collection.DestroyAll();
    EXPECT_EQ(alive, 1);
    EXPECT_EQ(Add(collection), 0x00030003U);
}

TEST_F(Collection, KeysWrapPastThoseInUse) {
    for (u32 key = 1; key <= 0xFFFF; ++key) {
        ASSERT_EQ(Add(collection), key);
    }
    EXPECT_CK(Add(collection), ckeHostMemory);
    collection.Remove(700);
    EXPECT_EQ(Add(collection), 700U);
    collection.Remove(700);
    collection.Remove(5);
    EXPECT_EQ(Add(collection), 5U);
    EXPECT_EQ(Add(collection), 700U);
    EXPECT_EQ(alive, 0xFFFF);
}

TEST_F(Collection, IdsWrapAndAreFreedWithTheirCollection) {
    auto first = std::make_unique<CHandleCollection>();
    first->RegisterWithHost();
    CHandleCollection last;
    for (u32 id = 2; id < 0xFFF; ++id) {
        registry[id] = &last;
    }
    last.RegisterWithHost();
    EXPECT_EQ(last.collectionId, 0xFFFU);
    EXPECT_CK(collection.RegisterWithHost(), ckeHostMemory);

    Add(*first);
    first.reset();
    EXPECT_EQ(alive, 0);
    collection.RegisterWithHost();
    EXPECT_EQ(registry.Find(1), &collection);
}

TEST_F(Collection, LeavesTheRegistryItEntered) {
    collection.RegisterWithHost();
    SetHostHandleRegistry(nullptr);
    collection.Unregister();
    EXPECT_TRUE(registry.empty());
    EXPECT_CK(collection.RegisterWithHost(), ckeGeneralError);
}

TEST_F(Collection, VisitsInKeyOrderAndUnlocksAfterAFailure) {
    for (int i = 0; i < 5; ++i) {
        Add(collection);
    }
    collection.RemoveIf([](CHandleObject* item) { return item->handle == 2 || item->handle == 3; });
    std::vector<u32> seen;
    collection.ForEachLocked([&](CHandleObject* item, u32 factor) { seen.push_back(item->handle * factor); },
                             10U);
    EXPECT_EQ(seen, (std::vector<u32>{10, 40, 50}));
    EXPECT_EQ(alive, 3);
    EXPECT_EQ(collection.FindIfLocked([](CHandleObject* item) { return item->handle > 1; })->handle, 4U);
    EXPECT_EQ(collection.FindIfLocked([](CHandleObject*) { return false; }), nullptr);

    EXPECT_CK(collection.ForEachLocked([](CHandleObject*) { throw ckeDataInvalid{}; }), ckeDataInvalid);
    EXPECT_CK(collection.MutexGuardRelease(), ckeMutexBad);
}

TEST_F(Collection, ReleaseHostLockEndsEitherHold) {
    collection.RegisterWithHost();
    const CHandleObject* item = collection.Find(KeyOfHandle(Add(collection)));
    for (const auto begin : {&CLockable::BeginShared, &CLockable::BeginExclusive}) {
        (collection.*begin)();
        ReleaseHostLock(item);
        EXPECT_EQ(collection.UseCount(), 0);
        EXPECT_FALSE(collection.m_locked);
    }
    EXPECT_CK(ReleaseHostLock(item), ckeGeneralError);
    collection.Unregister();
    EXPECT_CK(ReleaseHostLock(item), ckeObjectHandleInvalid);
    EXPECT_FALSE(registry.m_locked);
}

}  // namespace
}  // namespace valcora
