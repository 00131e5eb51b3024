// Reading and writing record files.
#pragma once

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

constexpr ApduHeader RecordHeader(u8 instruction, u8 sfi, u8 mode = 0, u8 record = 0) {
    return {cla::kIso, instruction, record, LowByte(sfi << 3 | mode)};
}

// The only mode in which WRITE RECORD is sent.
inline constexpr u8 kPreviousRecord = 3;

class ReadRecordApdu final : public Apdu {
public:
    ReadRecordApdu(u8 sfi, u8 mode, u8 record, u16 le)
        : Apdu{"Read Record\r\n", RecordHeader(ins::kReadRecord, sfi, mode, record)} {
        SetLe(le);
    }
};

class WriteRecordApdu final : public Apdu {
public:
    WriteRecordApdu(u8 sfi, Input data)
        : Apdu{"Write Record\r\n", RecordHeader(ins::kWriteRecord, sfi, kPreviousRecord), data.Required()} {}
};

class UpdateRecordApdu final : public Apdu {
public:
    UpdateRecordApdu(u8 sfi, u8 mode, u8 record, Input data)
        : Apdu{"Update Record\r\n", RecordHeader(ins::kUpdateRecord, sfi, mode, record), data.Required()} {}
};

class AppendRecordApdu final : public Apdu {
public:
    AppendRecordApdu(u8 sfi, Input data)
        : Apdu{"Append Record\r\n", RecordHeader(ins::kAppendRecord, sfi), data.Required()} {}
};

class EraseRecordApdu final : public Apdu {
public:
    EraseRecordApdu(u8 sfi, u8 mode, u8 record)
        : Apdu{"Erase Record\r\n", RecordHeader(ins::kEraseRecord, sfi, mode, record)} {}
};

}  // namespace valcora::TirelLib
