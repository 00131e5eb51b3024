#include "platform/shared_memory.h"

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

namespace valcora::platform {
namespace {

constexpr u32 kSize = 18588;

std::string Name() {
    return test::UniqueName("Local\\QEN>P11SM2Maker A/B");
}

struct Block {
    explicit Block(Handle opened) : handle(opened), view(static_cast<u8*>(MapSharedMemory(handle, kSize))) {}
    ~Block() { EXPECT_TRUE(UnmapSharedMemory(view, kSize) && CloseSharedMemory(handle)); }

    u8& Last() const { return view[kSize - 1]; }

    Handle handle;
    u8* view;
};

Handle Create() {
    return CreateSharedMemory(Name(), kSize, ObjectAccess::Everyone);
}

TEST(SharedMemory, LivesAsLongAsAnyUser) {
    EXPECT_EQ(OpenSharedMemory(Name()), nullptr);
    auto creator = std::make_unique<Block>(Create());
    creator->Last() = 7;
    EXPECT_EQ(MapSharedMemory(creator->handle, 4 * kSize), nullptr);
    {
        const Block second{OpenSharedMemory(Name())};
        creator.reset();
        EXPECT_EQ(Block{OpenSharedMemory(Name())}.Last(), 7);
    }
    EXPECT_EQ(OpenSharedMemory(Name()), nullptr);
    EXPECT_EQ(Block{Create()}.Last(), 0);
}

CHILD_ROLE(UseBlock) {
    const Block block{Create()};
    block.Last() = 9;
    test::TellParent("written");
    test::HearParent();
    return 0;
}

TEST(SharedMemory, VanishesWithAKilledLastUser) {
    for (const bool looksFirst : {false, true}) {
        test::ChildProcess user = test::StartRole("UseBlock");
        ASSERT_EQ(user.ReadLine(), "written");
        EXPECT_EQ(Block{OpenSharedMemory(Name())}.Last(), 9);

        user.Kill();
        if (looksFirst) {
            EXPECT_EQ(OpenSharedMemory(Name()), nullptr);
        }
        EXPECT_EQ(Block{Create()}.Last(), 0);
    }
}

}  // namespace
}  // namespace valcora::platform
