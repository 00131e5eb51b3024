// Data objects and information about the card.
#pragma once

#include "cardlib/commands/apdu.h"

namespace valcora::TirelLib {

constexpr ApduHeader DataObjectHeader(u8 instruction, u16 tag) {
    return {cla::kIso, instruction, HighByte(tag), LowByte(tag)};
}

template <CommandName Name>
class ReadDataObjectApdu final : public QueryApdu {
public:
    explicit ReadDataObjectApdu(u16 tag) : QueryApdu{Name, DataObjectHeader(ins::kGetData, tag)} {}
};

template <CommandName Name>
class WriteDataObjectApdu final : public Apdu {
public:
    WriteDataObjectApdu(u16 tag, Input data)
        : Apdu{Name, DataObjectHeader(ins::kPutData, tag), data.Optional()} {}
};

using GetDataApdu = ReadDataObjectApdu<"Get Data\r\n">;
using GetCardStatusApdu = ReadDataObjectApdu<"Get Card Status\r\n">;
using PutDataApdu = WriteDataObjectApdu<"Put Data\r\n">;
using SetCardStatusApdu = WriteDataObjectApdu<"Set Card Status\r\n">;

class GetVerificationTicketApdu final : public QueryApdu {
public:
    GetVerificationTicketApdu()
        : QueryApdu{"Get Verification Ticket\r\n", DataObjectHeader(ins::kGetData, kTicket)} {}

private:
    static constexpr u16 kTicket = 0x011E;
};

class GetBiometricKeyDataApdu final : public QueryApdu {
public:
    GetBiometricKeyDataApdu(u8 keyId, u8 finger)
        : QueryApdu{"Get Biomertic Key Data\r\n",
                    {cla::kCard, ins::kKeyOperation, FingerByte(finger), keyId}} {}
};

// Sent after the card has refused a verify-and-execute command.
class DummyApdu final : public Apdu {
public:
    DummyApdu() : Apdu{"Dummy\r\n", {cla::kCard, ins::kNothing, 0, 0}} {}
};

}  // namespace valcora::TirelLib
