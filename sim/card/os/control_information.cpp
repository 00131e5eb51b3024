// What SELECT tells about a file.
#include <algorithm>

#include "sim/card/os/commands.h"

namespace valcora::sim::os {
namespace {

constexpr u8 kTemplateTag = 0x6F;
constexpr u8 kSizeTag = 0x80;
constexpr u8 kDescriptorTag = 0x82;
constexpr u8 kIdTag = 0x83;
constexpr u8 kNameTag = 0x84;
constexpr u8 kMemoryTag = 0x85;
constexpr u8 kRulesTag = 0x86;
constexpr u8 kWideMemoryTag = 0x87;
constexpr u8 kLifeCycleTag = 0x8A;
constexpr u8 kFingersTag = 0x8B;
constexpr u8 kProprietaryTag = 0xA5;

bool HasRecords(const File& file) {
    return file.kind == FileKind::Linear || file.kind == FileKind::Cyclic;
}

u32 DataSize(const File& file) {
    if (file.kind == FileKind::Key && file.key.type == KeyType::Rsa) {
        return file.size / 8;
    }
    return HasRecords(file) ? file.size * file.recordLimit : file.size;
}

Bytes Descriptor(const File& file) {
    Bytes descriptor{static_cast<u8>(file.kind)};
    if (HasRecords(file)) {
        Append(descriptor, BigEndian(file.size, 3));
    }
    return descriptor;
}

Bytes Proprietary(const File& file) {
    Bytes out(2);
    if (file.kind == FileKind::Key) {
        const Key& key = file.key;
        Append(out, BigEndian(file.size, 2));
        Append(out, Bytes{key.tryLimit, key.triesLeft, static_cast<u8>(key.type), key.attribute1,
                          key.attribute2, 0, 0});
    }
    return out;
}

Bytes EnrolledFingers(const Key& key) {
    std::size_t bits = 0;
    for (const auto& finger : key.fingers) {
        bits |= std::size_t{1} << finger.first;
    }
    return BigEndian(bits, 3);
}

Bytes MemoryFigures(u32 total, u32 free, std::size_t width) {
    const u32 cap = width == 2 ? 0xFFFF : 0xFFFFFFFF;
    Bytes out = BigEndian(std::min(total, cap), width);
    Append(out, BigEndian(std::min(free, cap), width));
    return out;
}

Bytes EfInformation(const File& file) {
    Bytes out;
    if (file.kind == FileKind::Key && file.key.type == KeyType::Fingers) {
        AppendObject(out, kFingersTag, EnrolledFingers(file.key));
    }
    AppendObject(out, kSizeTag, BigEndian(DataSize(file), 2));
    AppendObject(out, kDescriptorTag, Descriptor(file));
    AppendObject(out, kIdTag, BigEndian(file.id, 2));
    AppendObject(out, kLifeCycleTag, Bytes{static_cast<u8>(file.lifeCycle)});
    AppendObject(out, kProprietaryTag, Proprietary(file));
    return out;
}

Bytes DfInformation(Context& card, const File& df) {
    const bool isMf = df.name.empty();
    const u32 total = isMf ? card.storage.memory : df.size;
    const u32 free = total != 0 ? card.RoomIn(df) : 0;

    Bytes out;
    AppendObject(out, kDescriptorTag, Descriptor(df));
    if (isMf) {
        AppendObject(out, kIdTag, BigEndian(df.id, 2));
    } else {
        AppendObject(out, kNameTag, Bytes(df.name.begin(), df.name.end()));
    }
    AppendObject(out, kLifeCycleTag, Bytes{static_cast<u8>(df.lifeCycle)});
    AppendObject(out, kMemoryTag, MemoryFigures(total, free, 2));
    if (card.storage.profile != Profile::Old) {
        AppendObject(out, kWideMemoryTag, MemoryFigures(total, free, 4));
    }
    return out;
}

}  // namespace

Bytes ControlInformation(Context& card, const File& file) {
    Bytes content = file.kind == FileKind::Df ? DfInformation(card, file) : EfInformation(file);
    AppendObject(content, kRulesTag, ReportRules(card.storage, file.rules));
    Bytes out;
    AppendObject(out, kTemplateTag, content);
    return out;
}

}  // namespace valcora::sim::os
