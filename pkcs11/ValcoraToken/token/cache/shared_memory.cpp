#include "token/cache/shared_memory.h"

#include <algorithm>
#include <string>

#include "cardapi/card_layout.h"
#include "core/error_handling.h"

namespace valcora {
namespace {

constexpr const char* kNamePrefix = "P11SM2";
constexpr u32 kImageVersion = 2;
constexpr u32 kImageSize = sizeof(SharedMemoryImage);

void Initialize(SharedMemoryImage& image) {
    image = {};
    image.version = kImageVersion;
    for (AdminFileSharedState& slot : image.slots) {
        slot.length = card_file::kAllocationFileSize;
    }
}

}  // namespace

CFSValcoraSharedMemory::CFSValcoraSharedMemory(const char* readerName) {
    Init(readerName);
    const auto open = [&] {
        PlainHold hold{*this};
        const std::string name = std::string{kNamePrefix} + readerName;
        bool created = false;
        m_mapping = OSServices::SharedMemoryCreate(name.c_str(), kImageSize, &created);
        m_view = static_cast<SharedMemoryImage*>(OSServices::SharedMemoryMap(m_mapping, kImageSize));
        if (created) {
            Initialize(*m_view);
        }
        hold.Unlock();
    };
    UndoingOnFailure(open, [&] { Release(); });
}

CFSValcoraSharedMemory::~CFSValcoraSharedMemory() {
    Release();
}

// Each step that fails logs its error, and the others still run.
void CFSValcoraSharedMemory::Release() noexcept {
    const bool locked = IgnoringAllErrors([&] { MutexGuardAcquire(); });
    if (m_view != nullptr) {
        IgnoringAllErrors([&] { OSServices::SharedMemoryUnmap(m_view, kImageSize); });
    }
    if (m_mapping != nullptr) {
        IgnoringAllErrors([&] { OSServices::SharedMemoryClose(m_mapping); });
    }
    if (locked) {
        IgnoringAllErrors([&] { MutexGuardRelease(); });
    }
}

AdminFileSharedState& CFSValcoraSharedMemory::Slot(ObjectKind kind, ObjectClass zone) const {
    const auto kindIndex =
        static_cast<std::size_t>(std::ranges::find(kAllocatedKinds, kind) - kAllocatedKinds.begin());
    const std::size_t zoneIndex = static_cast<std::size_t>(zone) - 1;
    if (kindIndex == kAllocatedKinds.size() || zoneIndex >= SharedMemoryImage::kZoneCount) {
        throw ckeFunctionFailed{};
    }
    return m_view->slots[zoneIndex * kAllocatedKinds.size() + kindIndex];
}

void CFSValcoraSharedMemory::InvalidateAll() {
    for (AdminFileSharedState& slot : m_view->slots) {
        slot.valid = 0;
    }
    m_view->objectChangeCounterValid = 0;
    m_view->pinChangeCounterValid = 0;
}

}  // namespace valcora
