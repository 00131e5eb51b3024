// Selecting files and applications.
#pragma once

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

// Asks for the file control information unless P2 declines it.
class SelectFileApdu : public Apdu {
protected:
    SelectFileApdu(std::string_view name, u8 p1, u8 p2, ByteView data)
        : Apdu{name, {cla::kIso, ins::kSelect, p1, p2}, data} {
        if ((p2 & kNoFileInformation) != kNoFileInformation) {
            SetLeMax();
        }
    }
};

class SelectEFApdu final : public SelectFileApdu {
public:
    SelectEFApdu(u16 fid, u8 p2)
        : SelectFileApdu{"Select EF\r\n", kByEFIdentifier, p2, ByteWriter{}.U16(fid).View()} {}
};

class SelectDFApdu final : public SelectFileApdu {
public:
    SelectDFApdu(u8 p1, u8 p2, Input data) : SelectFileApdu{"Select DF\r\n", p1, p2, data.Optional()} {}
};

class SelectAppletApdu final : public Apdu {
public:
    explicit SelectAppletApdu(Input aid)
        : Apdu{"Select Applet\r\n", {cla::kIso, ins::kSelect, kByDFName, 0}, aid.Optional()} {}
};

}  // namespace valcora::TirelLib
