// A script whose disturbances write into the reader's shared block, as any process of the session can.
#include "token/cache/shared_memory.h"

#include "fuzz/support/script.h"
#include "fuzz/support/target.h"

namespace valcora::fuzz {
namespace {

// The number of slot bytes that cover its header and the ids that a card has.
constexpr std::size_t kSlotBytesInUse = offsetof(AdminFileSharedState, entries) + 34 * sizeof(u32);

MutableByteView BytesOf(auto& record) {
    return {reinterpret_cast<u8*>(&record), sizeof record};
}

void Disturb(SharedMemoryImage& image, const Disturbance& disturbance) {
    AdminFileSharedState& slot = image.slots[disturbance.place % image.slots.size()];
    // Else most damage would be thrown away unread.
    if (disturbance.detail % 2 != 0) {
        slot.valid = 1;
        slot.counter = image.objectChangeCounter;
    }
    const MutableByteView regions[] = {
        BytesOf(slot).first(kSlotBytesInUse),
        BytesOf(slot.length),
        BytesOf(slot.entries),
        BytesOf(image).subspan(offsetof(SharedMemoryImage, objectChangeCounter)),
        BytesOf(image),
    };
    disturbance.edit.ApplyWithin(regions[disturbance.kind % std::size(regions)]);
}

bool Run(ByteView input) {
    Script script{input};
    Stage stage{Stock::Standard};
    const CFSValcoraSharedMemory block{stage.rig.reader.Name().c_str()};
    return script.Play(stage, [&](const Disturbance& disturbance) { Disturb(block.Image(), disturbance); });
}

std::vector<Bytes> Seeds() {
    return ScriptsFor({Stock::Standard}, WorkOnObjects());
}

const Registration kTarget{"shared_memory", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
