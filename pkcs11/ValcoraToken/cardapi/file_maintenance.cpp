// ValcoraCardAPI: creating, deleting, copying and exchanging files.
#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/flat_result.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "valcora/access_conditions.h"

namespace valcora {
namespace {

// P1 of CREATE FILE.
constexpr u8 kTransparentFile = 0x01;
constexpr u8 kLinearFile = 0x03;
constexpr u8 kCyclicFile = 0x06;
constexpr u8 kDataObjectFile = 0x10;

// P1 of FILE OPERATION.
constexpr u8 kFirstOperation = 1;
constexpr u8 kCopyOperation = 2;
constexpr u8 kExchangeOperation = 3;

TirelObjectHandle BuildForExistingFile(const IAccessCondition& conditions) {
    if (Is<ValcoraEFAccessCondition>(conditions)) {
        return As<ValcoraEFAccessCondition>(conditions).Build();
    }
    if (Is<ValcoraIEFAccessCondition>(conditions)) {
        return As<ValcoraIEFAccessCondition>(conditions).Build();
    }
    return As<ValcoraDOFAccessCondition>(conditions).Build();
}

ByteWriter FilePair(const IFID& first, const IFID& second) {
    ByteWriter operands;
    operands.U16(IdOf(first)).U16(IdOf(second));
    return operands;
}

}  // namespace

void ValcoraCardAPI::CreateDF(const IFID& name, const IDFAccessCondition& conditions, u16 size) {
    const ByteView bytes = NameOf(name);
    TirelObjectHandle rules = As<ValcoraDFAccessCondition>(conditions).Build();
    Check(TirelCreateDFJicsap(m_talker, bytes.data(), LengthOf(bytes), size, rules, &m_lastSW));
}

void ValcoraCardAPI::CreateTransparentEF(const IFID& path, u16 size, const IEFAccessCondition& conditions) {
    const auto [folder, file] = SplitPath(path);
    TirelObjectHandle rules = As<ValcoraEFAccessCondition>(conditions).Build();
    SelectDF(folder);
    m_lastResult = TirelCreateEF(m_talker, kTransparentFile, file.Id(), size, 0, rules, &m_lastSW);
    // An interrupted update can leave its scratch file behind.
    if (file.Id() == card_file::kScratch && Answered(card_status::kFileExists)) {
        DeleteEF(file.Id());
        m_lastResult = TirelCreateEF(m_talker, kTransparentFile, file.Id(), size, 0, rules, &m_lastSW);
    }
    CheckStatusWord();
}

void ValcoraCardAPI::CreateRecordEF(const IFID& path, u16 size, u16 recordLength,
                                    const IEFAccessCondition& conditions) {
    CreateRecordFile(kLinearFile, path, size, recordLength, conditions);
}

void ValcoraCardAPI::CreateCyclicEF(const IFID& path, u16 size, u16 recordLength,
                                    const IEFAccessCondition& conditions) {
    CreateRecordFile(kCyclicFile, path, size, recordLength, conditions);
}

void ValcoraCardAPI::CreateRecordFile(u8 type, const IFID& path, u16 size, u16 recordLength,
                                      const IEFAccessCondition& conditions) {
    const auto [folder, file] = SplitPath(path);
    TirelObjectHandle rules = As<ValcoraEFAccessCondition>(conditions).Build();
    SelectDF(folder);
    Check(TirelCreateEF(m_talker, type, file.Id(), size, recordLength, rules, &m_lastSW));
}

void ValcoraCardAPI::CreateDataObject(const IFID& path, u16 size, const IDOFAccessCondition& conditions) {
    const auto [folder, file] = SplitPath(path);
    TirelObjectHandle rules = As<ValcoraDOFAccessCondition>(conditions).Build();
    SelectDF(folder);
    Check(TirelCreateDO(m_talker, kDataObjectFile, file.Id(), size, rules, &m_lastSW));
}

void ValcoraCardAPI::SetAccessConditions(const IFID& file, const IAccessCondition& conditions) {
    ReplaceRules(IdOf(file), BuildForExistingFile(conditions));
}

void ValcoraCardAPI::ReplaceRules(u16 file, TirelObjectHandle rules) {
    SelectFile(file);
    Check(TirelManageAttrib(m_talker, rules, &m_lastSW));
}

void ValcoraCardAPI::DeleteFile(const IFID& file) {
    const auto components = Is<PathFID>(file) ? As<PathFID>(file).Components() : std::vector{&file};
    if (components.empty() || components.size() > 2) {
        throw ckeFunctionFailed{};
    }
    const IFID& target = *components.back();
    const bool isFolder = !Is<ShortFID>(target);
    const ByteView folderName = isFolder ? NameOf(target) : ByteView{};

    if (components.size() == 2) {
        SelectDF(*components.front());
    }
    if (isFolder) {
        DeleteDF(folderName);
    } else {
        DeleteEF(IdOf(target));
    }
}

void ValcoraCardAPI::DeleteEF(u16 file) {
    // The id goes as data because the flat function leaves an id of 0 out, which would name the current file.
    ByteWriter id;
    id.U16(file);
    Check(TirelDeleteFile(m_talker, 0, card_target::kFileById, id.View().data(), LengthOf(id.View()),
                          &m_lastSW));
}

void ValcoraCardAPI::DeleteDF(ByteView name) {
    m_lastResult =
        TirelDeleteFile(m_talker, 0, card_target::kFolderByName, name.data(), LengthOf(name), &m_lastSW);
    RequireOk(m_lastResult);
    if (m_lastSW == card_status::kAccessDenied) {
        throw ckeTokenWriteProtected{};
    }
    CheckStatusWord();
}

void ValcoraCardAPI::CopyFileRange(const IFID& folder, const IFID& source, const IFID& destination,
                                   u16 sourceOffset, u16 destinationOffset, u16 length) {
    RunFileOperation(
        folder, kCopyOperation,
        FilePair(source, destination).U16(sourceOffset).U16(destinationOffset).U16(length).View());
}

void ValcoraCardAPI::FileOperationCode1(const IFID& folder, const IFID& first, const IFID& second) {
    RunFileOperation(folder, kFirstOperation, FilePair(first, second).View());
}

void ValcoraCardAPI::ExchangeFiles(const IFID& folder, const IFID& first, const IFID& second) {
    RunFileOperation(folder, kExchangeOperation, FilePair(first, second).View());
}

void ValcoraCardAPI::RunFileOperation(const IFID& folder, u8 operation, ByteView operands) {
    SelectDF(folder);
    Check(TirelFileOperation(m_talker, operation, 0, operands.data(), LengthOf(operands), &m_lastSW));
}

}  // namespace valcora
