// The file control information (template 6F) of a SELECT reply. Objects come in any order and unknown ones
// are skipped. A member whose object is absent or empty stays as constructed: a number 0, a string spaces at
// its largest size.
#pragma once

#include "cardlib/secattr/security_attributes.h"

namespace valcora {

// The members that every kind of file has. The final classes register them.
class FileControlInformation : public TLVDataObject {
public:
    TLVShortObject m_dataSize;
    TLVShortObject m_totalSize;
    TLVShortObject m_fileId;
    TLVDynamicStringObject m_descriptor{1, 4};
    TLVFixedStringObject m_lifeCycle{1};
    SecurityAttributes m_securityAttributes;

protected:
    FileControlInformation();

    // The members before and behind those that differ between the kinds.
    void RegisterSizesAndId();
    void RegisterStateAndRules();
};

class TLVEFFileControlInformationObject final : public FileControlInformation {
public:
    TLVEFFileControlInformationObject() { RegisterMembers(); }
    void RegisterMembers() override;

    TLVDynamicStringObject m_proprietary{2, 11};
};

class DFFileControlInformation : public FileControlInformation {
public:
    // One byte more than a name can have, so that the size tells an absent name from a present one.
    static constexpr u32 kAbsentNameSize = 17;

    TLVIntObject m_info85;
    TLVDynamicStringObject m_dfName{0, kAbsentNameSize};
    TLVFixedStringObject m_proprietary{6};

protected:
    DFFileControlInformation() = default;

    void RegisterMembersAfterMemoryInfo();
};

class TLVDFFileControlInformationObject final : public DFFileControlInformation {
public:
    TLVDFFileControlInformationObject() { RegisterMembers(); }
    void RegisterMembers() override;
};

// Adds the object 87, which holds the two numbers of 85 in 32 bits each.
class TLVDFFileControlInformationObjectEx final : public DFFileControlInformation {
public:
    static constexpr u32 kInfo87Size = 8;
    static constexpr u32 kAbsentInfo87Size = kInfo87Size + 1;

    TLVDFFileControlInformationObjectEx() { RegisterMembers(); }
    void RegisterMembers() override;

    TLVDynamicStringObject m_info87{0, kAbsentInfo87Size};
};

}  // namespace valcora
