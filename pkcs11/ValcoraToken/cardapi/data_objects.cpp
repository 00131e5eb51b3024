#include "cardapi/data_objects.h"

#include "cardapi/card_layout.h"
#include "core/error_handling.h"

namespace valcora {

Bytes ReadDataObject(ICardAPI& card, const IFID& place, u16 tag, u16 maxSize) {
    Bytes object(maxSize);
    u16 length = maxSize;
    card.GetData(place, tag, &length, object.data());
    object.resize(length);
    return object;
}

std::optional<Bytes> TryReadDataObject(ICardAPI& card, const IFID& place, u16 tag, u16 maxSize) {
    std::optional<Bytes> object;
    IgnoringCardErrors([&] { object = ReadDataObject(card, place, tag, maxSize); });
    return object;
}

Bytes ReadPolicyObject(ICardAPI& card, u16 tag, PolicyOrder order) {
    const StringFID application{card_folder::kApplication};
    const MFFID masterFile;
    const IFID* first = &application;
    const IFID* second = &masterFile;
    if (order == PolicyOrder::MasterFileFirst) {
        std::swap(first, second);
    }
    if (auto object = TryReadDataObject(card, *first, tag)) {
        return std::move(*object);
    }
    return ReadDataObject(card, *second, tag);
}

std::optional<Bytes> TryReadPolicyObject(ICardAPI& card, u16 tag, PolicyOrder order) {
    std::optional<Bytes> object;
    IgnoringCardErrors([&] { object = ReadPolicyObject(card, tag, order); });
    return object;
}

u32 NumberAt(ByteView object, std::size_t index, std::size_t size) {
    u32 number = 0;
    for (std::size_t i = 0; i < size; ++i) {
        number = number << 8 | ByteAt(object, index + i);
    }
    return number;
}

bool ReadRawRsaDisabledFlag(ICardAPI& card) {
    const auto mode = TryReadDataObject(card, MFFID{}, card_tag::kSecureMode);
    return mode && ByteAt(*mode, 0) != 0;
}

}  // namespace valcora
