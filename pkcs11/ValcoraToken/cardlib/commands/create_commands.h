// Creating files and data objects, and replacing the access rules of the current one.
#pragma once

#include "cardlib/commands/apdu.h"
#include "cardlib/commands/body.h"

namespace valcora::TirelLib {

// CREATE FILE: one data object that describes the new file and ends with its access rules.
class CreateFileApdu : public Apdu {
protected:
    // `rules` may be null.
    CreateFileApdu(std::string_view name, u8 descriptor, ByteView description, const IAccessConditions* rules)
        : Apdu{name, {cla::kIso, ins::kCreateFile, descriptor, 0}} {
        const SecureBytes serialised = EncodingArguments([rules] { return Serialised(rules); });
        SetData(LongObject(kDescriptionTag, ByteWriter{}.Append(description).Append(serialised).View()));
    }

private:
    static constexpr u8 kDescriptionTag = 0x85;
};

inline constexpr u32 kMaxDFNameLength = 16;

inline SecureBytes DescribeUnstructuredFile(u16 fileId, u16 size) {
    return ByteWriter{}.U16(fileId).U16(0).U16(size).Take();
}

// Bytes that do not make a whole record are dropped.
inline SecureBytes DescribeRecordFile(u16 fileId, u16 size, u16 recordLength) {
    if (recordLength == 0) {
        throw InvalidParametersError{};
    }
    return ByteWriter{}.U16(fileId).U16(recordLength).U16(static_cast<u16>(size / recordLength)).Take();
}

inline SecureBytes DescribeDF(u16 size, ByteView name) {
    return ByteWriter{}.U16(size).Append(name).Fill(kMaxDFNameLength - name.size(), 0).Take();
}

class CreateEFApdu final : public CreateFileApdu {
public:
    CreateEFApdu(u8 fileType, u16 fileId, u16 fileSize, u16 recordLength,
                 const SmartPtr<IAccessConditionsEF>& rules)
        : CreateFileApdu{"Create EF\r\n", fileType,
                         fileType == file_descriptor::kTransparentEF
                             ? DescribeUnstructuredFile(fileId, fileSize)
                             : DescribeRecordFile(fileId, fileSize, recordLength),
                         rules.Get()} {}
};

class CreateDOApdu final : public CreateFileApdu {
public:
    CreateDOApdu(u8 objectType, u16 objectId, u16 objectSize, const SmartPtr<IAccessConditionsDO>& rules)
        : CreateFileApdu{"Create DO\r\n", objectType, DescribeUnstructuredFile(objectId, objectSize),
                         rules.Get()} {}
};

class CreateDFJicsapApdu final : public CreateFileApdu {
public:
    CreateDFJicsapApdu(Input name, u16 size, const SmartPtr<IAccessConditionsDF>& rules)
        : CreateFileApdu{"Create DF\r\n", file_descriptor::kDF,
                         DescribeDF(size, name.AtMost(kMaxDFNameLength)), rules.Get()} {}
};

// The card's own form: two numbers that the card defines, and the name without padding.
class CreateDFDrenApdu final : public Apdu {
public:
    CreateDFDrenApdu(u16 first, u16 second, Input name)
        : Apdu{"Create DF\r\n",
               {cla::kCard, ins::kCreateFile, file_descriptor::kDF, 0},
               ByteWriter{}.U16(first).U16(second).Append(name.AtMost(kMaxDFNameLength)).View()} {}
};

class ManageAttribApdu : public Apdu {
protected:
    static constexpr u8 kCurrentEF = 0x02;
    static constexpr u8 kCurrentDF = 0x04;

    ManageAttribApdu(std::string_view name, u8 target)
        : Apdu{name, {cla::kCard, ins::kManageAttributes, target, kExpandedRulesTag}} {}

private:
    static constexpr u8 kExpandedRulesTag = 0xAB;
};

class ManageFileAttribApdu final : public ManageAttribApdu {
public:
    explicit ManageFileAttribApdu(const SmartPtr<IAccessConditionsEF>& rules)
        : ManageAttribApdu{"Manage File Attributes\r\n", kCurrentEF} {
        AddAccessConditionsEF(rules);
    }
};

class ManageDOAttribApdu final : public ManageAttribApdu {
public:
    explicit ManageDOAttribApdu(const SmartPtr<IAccessConditionsDO>& rules)
        : ManageAttribApdu{"Manage DO Attributes\r\n", kCurrentEF} {
        AddAccessConditionsDO(rules);
    }
};

class ManageKeyAttribApdu final : public ManageAttribApdu {
public:
    explicit ManageKeyAttribApdu(const SmartPtr<IAccessConditionsKey>& rules)
        : ManageAttribApdu{"Manage Key Attributes\r\n", kCurrentEF} {
        AddAccessConditionsKey(rules);
    }
};

class ManageDirAttribApdu final : public ManageAttribApdu {
public:
    explicit ManageDirAttribApdu(const SmartPtr<IAccessConditionsDF>& rules)
        : ManageAttribApdu{"Manage Directory Attributes\r\n", kCurrentDF} {
        AddAccessConditionsDF(rules);
    }
};

}  // namespace valcora::TirelLib
