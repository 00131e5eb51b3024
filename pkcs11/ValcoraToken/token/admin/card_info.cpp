#include "token/admin/card_info.h"

#include <algorithm>

#include "cardapi/card_layout.h"
#include "cardapi/data_objects.h"
#include "core/error_handling.h"
#include "token/token_record.h"
#include "valcora/file_info.h"

namespace valcora {
namespace {

constexpr u32 kVersionWithFigures = 1;
constexpr u32 kVersionWithModel = 2;

constexpr u16 kMaxFigureSize = 100;

// Version and revision of the last card that does not report the size of its master file.
constexpr u32 kLastCardWithoutSize = 0x0102000A;
constexpr u32 kSizeNotReported = 0xFFFF;

template <class Number>
Number ReadFigure(ICardAPI& card, u16 tag) {
    const Bytes figure = ReadDataObject(card, MFFID{}, tag, kMaxFigureSize);
    if (figure.size() != sizeof(Number)) {
        throw ckeGeneralError{};
    }
    return static_cast<Number>(NumberAt(figure, 0, figure.size()));
}

TirelDFInfoEx ReadFolderInfo(ICardAPI& card, const IFID& folder) {
    TirelDFInfoEx info{};
    u16 length = sizeof info;
    card.GetDFInfo(folder, &length, &info);
    return info;
}

// Zeros for a folder that cannot be read.
TirelDFInfoEx TryReadFolderInfo(ICardAPI& card, const IFID& folder) {
    TirelDFInfoEx info{};
    IgnoringCardErrors([&] { info = ReadFolderInfo(card, folder); });
    return info;
}

// Early cards have only the 16-bit forms of the memory figures.
void FillFigures(ICardAPI& card, CardInfo& info) {
    info.osVersion = ReadFigure<u16>(card, card_tag::kVersion);
    info.osRevision = ReadFigure<u16>(card, card_tag::kRevision);
    if (!IgnoringCardErrors([&] { info.cardValue11C = ReadFigure<u32>(card, card_tag::kFreeMemoryLong); })) {
        info.cardValue11C = ReadFigure<u16>(card, card_tag::kFreeMemoryShort);
    }

    const TirelDFInfoEx masterFile = TryReadFolderInfo(card, MFFID{});
    const bool hasLongFigures = masterFile.ext1 != 0 && masterFile.ext2 != 0;
    info.mfSizeSecond = hasLongFigures ? masterFile.ext2 : ReadFigure<u16>(card, card_tag::kFreeMemory);

    const bool reportsSize = (u32{info.osVersion} << 16 | info.osRevision) > kLastCardWithoutSize;
    info.mfSizeFirst = reportsSize ? ReadFolderInfo(card, MFFID{}).ext1 : kSizeNotReported;
    info.pkcsDfSizeFirst = TryReadFolderInfo(card, StringFID{card_folder::kApplication}).ext1;
}

}  // namespace

void FillCardInfo(ICardAPI& card, CardInfo& info) {
    if (info.structVersion >= kVersionWithFigures) {
        FillFigures(card, info);
    }
    if (info.structVersion >= kVersionWithModel) {
        std::ranges::fill(info.cardModel, '\0');
        std::ranges::copy(kTokenModel, info.cardModel);
    }
}

}  // namespace valcora
