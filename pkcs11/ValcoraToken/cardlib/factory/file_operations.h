// The factory's operations for files, records and data objects.
#pragma once

#include "cardlib/commands/create_commands.h"
#include "cardlib/commands/data_commands.h"
#include "cardlib/commands/file_commands.h"
#include "cardlib/commands/record_commands.h"
#include "cardlib/commands/select_commands.h"
#include "cardlib/fci/select_parsers.h"

namespace valcora::TirelLib {

template <class Base>
class FileOperations : public Base {
public:
    SmartPtr<ISelectEFResponseParser> NewSelectEFResponseParser() override {
        return std::make_unique<SelectEFResponseParser>();
    }

    SmartPtr<ISelectDFResponseParser> NewSelectDFResponseParser() override {
        return std::make_unique<SelectDFResponseParser>();
    }

    SmartPtr<ISelectDFResponseParserEx> NewSelectDFResponseParserEx() override {
        return std::make_unique<SelectDFResponseParserEx>();
    }

    SmartPtr<IApdu> NewSelectEFApdu(u16 fid, u8 p2) override {
        return std::make_unique<SelectEFApdu>(fid, p2);
    }

    SmartPtr<IApdu> NewSelectDFApdu(u8 p1, u8 p2, const u8* data, u32 len) override {
        return std::make_unique<SelectDFApdu>(p1, p2, Input{data, len});
    }

    SmartPtr<IApdu> NewSelectAppletApdu(const u8* aid, u32 len) override {
        return std::make_unique<SelectAppletApdu>(Input{aid, len});
    }

    SmartPtr<IApdu> NewReadBinaryApdu(u8 sfiMode, u16 offset, u16 le, u8 sfi) override {
        return std::make_unique<ReadBinaryApdu>(sfiMode, offset, le, sfi);
    }

    SmartPtr<IApdu> NewGetCardStatusApdu(u16 tag) override {
        return std::make_unique<GetCardStatusApdu>(tag);
    }

    SmartPtr<IApdu> NewSetCardStatusApdu(u16 tag, const u8* data, u32 len) override {
        return std::make_unique<SetCardStatusApdu>(tag, Input{data, len});
    }

    SmartPtr<IApdu> NewCreateEFApdu(u8 fileType, u16 fileId, u16 fileSize, u16 recordLength,
                                    SmartPtr<IAccessConditionsEF> accessConditions) override {
        return std::make_unique<CreateEFApdu>(fileType, fileId, fileSize, recordLength, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDOApdu(u8 objectType, u16 objectId, u16 objectSize,
                                    SmartPtr<IAccessConditionsDO> accessConditions) override {
        return std::make_unique<CreateDOApdu>(objectType, objectId, objectSize, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDFJicsapApdu(const u8* name, u32 nameLength, u16 size,
                                          SmartPtr<IAccessConditionsDF> accessConditions) override {
        return std::make_unique<CreateDFJicsapApdu>(Input{name, nameLength}, size, accessConditions);
    }

    SmartPtr<IApdu> NewCreateDFDrenApdu(u16 first, u16 second, const u8* name, u32 nameLen) override {
        return std::make_unique<CreateDFDrenApdu>(first, second, Input{name, nameLen});
    }

    SmartPtr<IApdu> NewWriteBinaryApdu(u8 sfiMode, u16 offset, const u8* data, u32 len, u8 sfi) override {
        return std::make_unique<WriteBinaryApdu>(sfiMode, offset, Input{data, len}, sfi);
    }

    SmartPtr<IApdu> NewUpdateBinaryApdu(u8 sfiMode, u16 offset, const u8* data, u32 len, u8 sfi) override {
        return std::make_unique<UpdateBinaryApdu>(sfiMode, offset, Input{data, len}, sfi);
    }

    SmartPtr<IApdu> NewActivateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return std::make_unique<ActivateFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewDeactivateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return std::make_unique<DeactivateFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewTerminateFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return std::make_unique<TerminateFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewDeleteFileApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return std::make_unique<DeleteFileApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewEraseCardApdu(u16 fid, u8 p1, const u8* data, u32 len) override {
        return std::make_unique<EraseCardApdu>(fid, p1, Input{data, len});
    }

    SmartPtr<IApdu> NewReadRecordApdu(u8 sfi, u8 mode, u8 record, u16 le) override {
        return std::make_unique<ReadRecordApdu>(sfi, mode, record, le);
    }

    SmartPtr<IApdu> NewWriteRecordApdu(u8 sfi, const u8* data, u32 len) override {
        return std::make_unique<WriteRecordApdu>(sfi, Input{data, len});
    }

    SmartPtr<IApdu> NewUpdateRecordApdu(u8 sfi, u8 mode, u8 record, const u8* data, u32 len) override {
        return std::make_unique<UpdateRecordApdu>(sfi, mode, record, Input{data, len});
    }

    SmartPtr<IApdu> NewAppendRecordApdu(u8 sfi, const u8* data, u32 len) override {
        return std::make_unique<AppendRecordApdu>(sfi, Input{data, len});
    }

    SmartPtr<IApdu> NewEraseRecordApdu(u8 sfi, u8 mode, u8 record) override {
        return std::make_unique<EraseRecordApdu>(sfi, mode, record);
    }

    SmartPtr<IApdu> NewGetDataApdu(u16 tag) override { return std::make_unique<GetDataApdu>(tag); }

    SmartPtr<IApdu> NewPutDataApdu(u16 tag, const u8* data, u32 len) override {
        return std::make_unique<PutDataApdu>(tag, Input{data, len});
    }

    SmartPtr<IApdu> NewReadBinaryWithPathApdu(u16 le, const u8* data, u32 len) override {
        return std::make_unique<ReadBinaryWithPathApdu>(le, Input{data, len});
    }

    SmartPtr<IApdu> NewWriteBinaryWithPathApdu(const u8* data, u32 len) override {
        return std::make_unique<WriteBinaryWithPathApdu>(Input{data, len});
    }

    SmartPtr<IApdu> NewUpdateBinaryWithPathApdu(u8 p2, const u8* data, u32 len) override {
        return std::make_unique<UpdateBinaryWithPathApdu>(p2, Input{data, len});
    }

    SmartPtr<IApdu> NewFileOperationApdu(u8 p1, u8 p2, const u8* data, u32 len) override {
        return std::make_unique<FileOperationApdu>(p1, p2, Input{data, len});
    }
};

}  // namespace valcora::TirelLib
