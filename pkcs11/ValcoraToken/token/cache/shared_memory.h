// The block in which all processes on one reader keep copies of the card's allocation files and counters.
#pragma once

#include "cardapi/admin_file_state.h"
#include "core/os_services.h"
#include "valcora/lockable.h"

namespace valcora {

// Other builds of the middleware map the same block: the layout is fixed.
struct SharedMemoryImage {
    static constexpr std::size_t kZoneCount = 3;

    u32 version;
    std::array<AdminFileSharedState, kZoneCount * kAllocatedKinds.size()> slots;
    u32 objectChangeCounter;
    u8 objectChangeCounterValid;
    // Nothing in this build reads this copy: whether a kept PIN may be presented is the card's to say. It is
    // kept up for the other builds that map the block.
    u8 pinChangeCounter;
    u8 pinChangeCounterValid;
    u8 reserved;
};
static_assert(sizeof(SharedMemoryImage) == 18588);
static_assert(offsetof(SharedMemoryImage, slots) == 4);
static_assert(offsetof(SharedMemoryImage, objectChangeCounter) == 18580);
static_assert(offsetof(SharedMemoryImage, pinChangeCounter) == 18585);

// The mutex orders only the opening and closing of the block and a token's invalidation. All other access
// happens in a card transaction, which one process holds at a time.
class CFSValcoraSharedMemory : public CLockable {
public:
    explicit CFSValcoraSharedMemory(const char* readerName);
    ~CFSValcoraSharedMemory() override;

    [[nodiscard]] SharedMemoryImage& Image() const { return *m_view; }

    // ckeFunctionFailed for a kind that is not in kAllocatedKinds.
    [[nodiscard]] AdminFileSharedState& Slot(ObjectKind kind, ObjectClass zone) const;

    // Sends every process back to the card, for all slots and both counters.
    void InvalidateAll();

private:
    void Release() noexcept;

    SharedMemoryImage* m_view = nullptr;
    OSServices::Handle m_mapping = nullptr;
};

}  // namespace valcora
