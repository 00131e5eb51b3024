// The life cycle of files, and reading and writing transparent files.
#pragma once

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

// Names its file by `data`, else by a non-zero `fid`, else means the current file.
class LifeCycleApdu : public Apdu {
protected:
    LifeCycleApdu(std::string_view name, u8 instruction, u16 fid, u8 p1, Input data)
        : Apdu{name, {cla::kIso, instruction, p1, 0}, data.Optional()} {
        if (!data.Given() && fid != 0) {
            SetData(ByteWriter{}.U16(fid).View());
        }
    }
};

template <CommandName Name, u8 Ins>
class FileStateApdu final : public LifeCycleApdu {
public:
    FileStateApdu(u16 fid, u8 p1, Input data) : LifeCycleApdu{Name, Ins, fid, p1, data} {}
};

using ActivateFileApdu = FileStateApdu<"Activate File\r\n", ins::kActivateFile>;
using DeactivateFileApdu = FileStateApdu<"Deactivate File\r\n", ins::kDeactivateFile>;
using DeleteFileApdu = FileStateApdu<"Delete File\r\n", ins::kDeleteFile>;
using EraseCardApdu = FileStateApdu<"Erase Card\r\n", ins::kDeleteFile>;

class TerminateFileApdu final : public LifeCycleApdu {
public:
    TerminateFileApdu(u16 fid, u8 p1, Input data)
        : LifeCycleApdu{"Terminate File\r\n", p1 == kByEFIdentifier ? ins::kTerminateEF : ins::kTerminateDF,
                        fid, p1, data} {}
};

// With `sfiMode` 1, P1 names the file by its short identifier, which leaves one byte for the offset.
constexpr ApduHeader BinaryHeader(u8 instruction, u8 sfiMode, u16 offset, u8 sfi) {
    constexpr u8 kBySfi = 0x80;
    return {cla::kIso, instruction, sfiMode == 1 ? LowByte(sfi | kBySfi) : HighByte(offset), LowByte(offset)};
}

class ReadBinaryApdu final : public Apdu {
public:
    ReadBinaryApdu(u8 sfiMode, u16 offset, u16 le, u8 sfi)
        : Apdu{"Read Binary\r\n", BinaryHeader(ins::kReadBinary, sfiMode, offset, sfi)} {
        SetLe(le);
    }
};

template <CommandName Name, u8 Ins>
class StoreBinaryApdu final : public Apdu {
public:
    StoreBinaryApdu(u8 sfiMode, u16 offset, Input data, u8 sfi)
        : Apdu{Name, BinaryHeader(Ins, sfiMode, offset, sfi), data.Required()} {}
};

using WriteBinaryApdu = StoreBinaryApdu<"Write Binary\r\n", ins::kWriteBinary>;
using UpdateBinaryApdu = StoreBinaryApdu<"Update Binary\r\n", ins::kUpdateBinary>;

// P1 holds the instruction to run; the caller encodes path and parameters into the data.
constexpr ApduHeader BinaryWithPathHeader(u8 instruction, u8 p2 = 0) {
    return {cla::kCard, ins::kBinaryWithPath, instruction, p2};
}

class ReadBinaryWithPathApdu final : public Apdu {
public:
    ReadBinaryWithPathApdu(u16 le, Input data)
        : Apdu{"Read Binary with Path\r\n", BinaryWithPathHeader(ins::kReadBinary), data.Optional()} {
        SetLe(le);
    }
};

class WriteBinaryWithPathApdu final : public Apdu {
public:
    explicit WriteBinaryWithPathApdu(Input data)
        : Apdu{"Write Binary with Path\r\n", BinaryWithPathHeader(ins::kWriteBinary), data.Optional()} {}
};

class UpdateBinaryWithPathApdu final : public Apdu {
public:
    UpdateBinaryWithPathApdu(u8 p2, Input data)
        : Apdu{"Update Binary with Path\r\n", BinaryWithPathHeader(ins::kUpdateBinary, p2), data.Optional()} {
    }
};

class FileOperationApdu final : public Apdu {
public:
    FileOperationApdu(u8 p1, u8 p2, Input data)
        : Apdu{"File Operation\r\n", {cla::kCard, ins::kFileOperation, p1, p2}, data.Optional()} {}
};

}  // namespace valcora::TirelLib
