#include "cardlib/flat/selection.h"

#include <algorithm>
#include <array>

#include "cardlib/fci/select_results.h"
#include "cardlib/flat/command_frame.h"

namespace valcora {
namespace {

using TirelLib::IApdu;
using TirelLib::IFactory;

// Field by field, because the padding of the caller's record must keep what it held.
template <class Result, class Info>
void CopyFileFields(const Result& result, Info& info) {
    info.dataSize = result.dataSize;
    info.totalSize = result.totalSize;
    info.descriptor = result.descriptor;
    info.fileId = result.fileId;
    std::ranges::copy(result.rules, info.rules);
    info.ruleCount = result.ruleCount;
    info.lifeCycle = result.lifeCycle;
}

template <class Result, class Info>
void CopyDFFields(const Result& result, Info& info) {
    CopyFileFields(result, info);
    std::ranges::copy(result.proprietary, info.proprietary);
    const ByteView name{result.name};
    const ByteView text = name.first(std::min(name.size(), sizeof info.name - 1));
    *std::copy(text.begin(), std::ranges::find(text, 0), info.name) = '\0';
    info.nameLength = LengthOf(name);
}

void Describe(IFactory& factory, const SmartPtr<IApdu>& select, TirelEFInfo& info) {
    SelectEFResult result{};
    factory.NewSelectEFResponseParser()->Parse(result, select);
    CopyFileFields(result, info);
    info.recordInfo = result.recordInfo;
    info.proprietary = result.proprietary;
    info.hasProprietaryEx = result.hasProprietaryEx;
    info.proprietaryExWord1 = result.proprietaryExWord1;
    info.proprietaryExWord2 = result.proprietaryExWord2;
    std::ranges::copy(result.proprietaryExBytes, info.proprietaryExBytes);
}

void Describe(IFactory& factory, const SmartPtr<IApdu>& select, TirelDFInfo& info) {
    SelectDFResult result{};
    factory.NewSelectDFResponseParser()->Parse(result, select);
    CopyDFFields(result, info);
    info.info85High = result.info85High;
    info.info85Low = result.info85Low;
}

void Describe(IFactory& factory, const SmartPtr<IApdu>& select, TirelDFInfoEx& info) {
    SelectDFResultEx result{};
    factory.NewSelectDFResponseParserEx()->Parse(result, select);
    CopyDFFields(result, info);
    info.ext1 = result.ext1;
    info.ext2 = result.ext2;
}

// `build` makes the command from the final P2.
template <class Info, class Build>
TirelResult Select(TirelTalkerHandle talker, u8 p2, Info* info, u16* sw, Build build) {
    const CommandFrame frame{.talker = talker, .sw = sw, .errors = CatchList::SelectAndParse};
    return frame.Run([&](IFactory& factory) {
        const SmartPtr<IApdu> select =
            build(factory, info != nullptr ? p2 : LowByte(p2 | TirelLib::kNoFileInformation));
        const TirelResult result = frame.Exchange(*select);
        if (result == TirelResult::Ok && info != nullptr) {
            Describe(factory, select, *info);
        }
        return result;
    });
}

template <class Info>
TirelResult SelectDF(TirelTalkerHandle talker, u8 p1, u8 p2, ByteView target, Info* info, u16* sw) {
    return Select(talker, p2, info, sw, [&](IFactory& factory, u8 finalP2) {
        return factory.NewSelectDFApdu(p1, finalP2, target.data(), LengthOf(target));
    });
}

std::array<u8, 2> BytesOf(u16 fileId) {
    return {HighByte(fileId), LowByte(fileId)};
}

}  // namespace

TirelResult TirelSelectEF(TirelTalkerHandle talker, u16 fileId, TirelEFInfo* info, u16* sw) noexcept {
    return Select(talker, /*p2=*/0, info, sw,
                  [&](IFactory& factory, u8 finalP2) { return factory.NewSelectEFApdu(fileId, finalP2); });
}

TirelResult TirelSelectDF(TirelTalkerHandle talker, u8 p1, u16 fileId, TirelDFInfo* info, u16* sw) noexcept {
    return SelectDF(talker, p1, /*p2=*/0, BytesOf(fileId), info, sw);
}

TirelResult TirelSelectDFByName(TirelTalkerHandle talker, u8 p2, const u8* name, u32 nameLen,
                                TirelDFInfo* info, u16* sw) noexcept {
    return SelectDF(talker, TirelLib::kByDFName, p2, ViewOf(name, nameLen), info, sw);
}

TirelResult TirelSelectDFEx(TirelTalkerHandle talker, u8 p1, u16 fileId, TirelDFInfoEx* info,
                            u16* sw) noexcept {
    return SelectDF(talker, p1, /*p2=*/0, BytesOf(fileId), info, sw);
}

TirelResult TirelSelectDFByNameEx(TirelTalkerHandle talker, u8 p2, const u8* name, u32 nameLen,
                                  TirelDFInfoEx* info, u16* sw) noexcept {
    return SelectDF(talker, TirelLib::kByDFName, p2, ViewOf(name, nameLen), info, sw);
}

}  // namespace valcora
