#include "cardlib/fci/select_parsers.h"

#include <algorithm>
#include <tuple>

#include "cardlib/commands/select_commands.h"
#include "cardlib/errors.h"
#include "cardlib/fci/access_rules.h"
#include "cardlib/fci/templates.h"

namespace valcora::TirelLib {
namespace {

// Most members have a short and a long form and nothing in between: what follows the short form is read
// whole, and is an error when it ends early.
using MemberReader = BasicByteReader<ApduResponseDataError>;

template <class Command>
ByteView ReplyOf(const SmartPtr<IApdu>& select) {
    constexpr bool kSelectsEF = std::is_same_v<Command, SelectEFApdu>;
    const auto* command = dynamic_cast<const Command*>(select.Get());
    if (command == nullptr || (command->Header().p1 == kByEFIdentifier) != kSelectsEF) {
        throw ApduTypeMismatchError{};
    }
    return command->ResponseData();
}

void ReadTemplate(FileControlInformation& fci, ByteView reply) {
    try {
        TLVReader in{reply};
        fci.Read(in, LengthOf(reply));
    } catch (...) {
        throw ApduResponseDataError{};
    }
}

template <class Result>
void CopyCommonMembers(const FileControlInformation& fci, Result& result) {
    result.dataSize = fci.m_dataSize.Value();
    result.totalSize = fci.m_totalSize.Value();
    result.fileId = fci.m_fileId.Value();
    result.lifeCycle = fci.m_lifeCycle.Value().front();
    result.ruleCount = ToAccessRules(fci.m_securityAttributes, result.rules);
}

void CopyEFProprietary(MemberReader proprietary, SelectEFResult& result) {
    result.proprietary = proprietary.U16();
    if (!proprietary.AtEnd()) {
        result.hasProprietaryEx = 1;
        result.proprietaryExWord1 = proprietary.U16();
        result.proprietaryExWord2 = proprietary.U16();
        std::ranges::copy(proprietary.Take(sizeof result.proprietaryExBytes), result.proprietaryExBytes);
    }
}

void CopyEFDescriptor(MemberReader descriptor, SelectEFResult& result) {
    result.descriptor = descriptor.U8();
    if (!descriptor.AtEnd()) {
        descriptor.Skip(1);  // The data coding byte.
        result.recordInfo = descriptor.U16();
    }
}

void CopyDFMembers(const DFFileControlInformation& fci, SelectDFFields& result) {
    CopyCommonMembers(fci, result);

    if (fci.m_descriptor.Value().size() != 1) {
        throw ApduResponseDataError{};
    }
    result.descriptor = fci.m_descriptor.Value().front();

    if (const ByteView name = fci.m_dfName.Value();
        name.size() != DFFileControlInformation::kAbsentNameSize) {
        result.name.assign(name.begin(), name.end());
    }

    MemberReader proprietary{fci.m_proprietary.Value()};
    for (u16& number : result.proprietary) {
        number = proprietary.U16();
    }
}

std::pair<u16, u16> Info85Halves(const DFFileControlInformation& fci) {
    const u32 value = fci.m_info85.Value();
    return {static_cast<u16>(value >> 16), static_cast<u16>(value)};
}

}  // namespace

void SelectEFResponseParser::Parse(SelectEFResult& out, SmartPtr<IApdu> select) {
    TLVEFFileControlInformationObject fci;
    ReadTemplate(fci, ReplyOf<SelectEFApdu>(select));

    SelectEFResult result{};
    CopyCommonMembers(fci, result);
    CopyEFProprietary(MemberReader{fci.m_proprietary.Value()}, result);
    CopyEFDescriptor(MemberReader{fci.m_descriptor.Value()}, result);
    out = result;
}

void SelectDFResponseParser::Parse(SelectDFResult& out, SmartPtr<IApdu> select) {
    TLVDFFileControlInformationObject fci;
    ReadTemplate(fci, ReplyOf<SelectDFApdu>(select));

    SelectDFResult result;
    CopyDFMembers(fci, result);
    std::tie(result.info85High, result.info85Low) = Info85Halves(fci);
    out = std::move(result);
}

void SelectDFResponseParserEx::Parse(SelectDFResultEx& out, SmartPtr<IApdu> select) {
    TLVDFFileControlInformationObjectEx fci;
    ReadTemplate(fci, ReplyOf<SelectDFApdu>(select));

    SelectDFResultEx result;
    CopyDFMembers(fci, result);
    MemberReader info87{fci.m_info87.Value()};
    if (info87.Remaining() == TLVDFFileControlInformationObjectEx::kAbsentInfo87Size) {
        std::tie(result.ext1, result.ext2) = Info85Halves(fci);
    } else {
        result.ext1 = info87.U32();
        result.ext2 = info87.U32();
    }
    out = std::move(result);
}

}  // namespace valcora::TirelLib
