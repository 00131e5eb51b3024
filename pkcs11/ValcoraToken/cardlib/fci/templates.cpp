#include "cardlib/fci/templates.h"

namespace valcora {
namespace {

namespace fci_tag {
constexpr u8 kTemplate = 0x6F;
constexpr u8 kDataSize = 0x80;
constexpr u8 kTotalSize = 0x81;
constexpr u8 kDescriptor = 0x82;
constexpr u8 kFileId = 0x83;
constexpr u8 kDFName = 0x84;
constexpr u8 kInfo85 = 0x85;
constexpr u8 kInfo87 = 0x87;
constexpr u8 kLifeCycle = 0x8A;
constexpr u8 kProprietary = 0xA5;
}  // namespace fci_tag

}  // namespace

FileControlInformation::FileControlInformation() : TLVDataObject(fci_tag::kTemplate, ReadBy::Tag) {}

void FileControlInformation::RegisterSizesAndId() {
    AddChild(&m_dataSize, fci_tag::kDataSize);
    AddChild(&m_totalSize, fci_tag::kTotalSize);
    AddChild(&m_fileId, fci_tag::kFileId);
}

void FileControlInformation::RegisterStateAndRules() {
    AddChild(&m_lifeCycle, fci_tag::kLifeCycle);
    AddChild(&m_securityAttributes, secattr_tag::kRuleList);
}

void TLVEFFileControlInformationObject::RegisterMembers() {
    RegisterSizesAndId();
    AddChild(&m_proprietary, fci_tag::kProprietary);
    AddChild(&m_descriptor, fci_tag::kDescriptor);
    RegisterStateAndRules();
}

void DFFileControlInformation::RegisterMembersAfterMemoryInfo() {
    RegisterSizesAndId();
    AddChild(&m_descriptor, fci_tag::kDescriptor);
    AddChild(&m_dfName, fci_tag::kDFName);
    AddChild(&m_proprietary, fci_tag::kProprietary);
    RegisterStateAndRules();
}

void TLVDFFileControlInformationObject::RegisterMembers() {
    AddChild(&m_info85, fci_tag::kInfo85);
    RegisterMembersAfterMemoryInfo();
}

void TLVDFFileControlInformationObjectEx::RegisterMembers() {
    AddChild(&m_info85, fci_tag::kInfo85);
    AddChild(&m_info87, fci_tag::kInfo87);
    RegisterMembersAfterMemoryInfo();
}

}  // namespace valcora
