// The PIN-prompt library. It is loaded on first need and kept; a call is skipped when the library or its
// entry point is missing.
#pragma once

#include <functional>

#include "core/bytes.h"
#include "core/secure_bytes.h"
#include "valcora/dialog_records.h"

namespace valcora {

// The record of a dialog that sets or changes a PIN. It carries PINs and tickets, so it wipes itself however
// its scope ends, as the login's record does.
struct PinDialogRecord : qenData {
    PinDialogRecord() : qenData{} {}
    ~PinDialogRecord() { SecureWipe(static_cast<qenData&>(*this)); }
    PinDialogRecord(const PinDialogRecord&) = delete;
    PinDialogRecord& operator=(const PinDialogRecord&) = delete;
};

// Presets the status to NotRun, which a skipped call leaves.
void PinUiLogin(ExchangeRecord& request);

// A skipped call is ckeFunctionFailed, since the status that goes in cannot tell of it.
void PinUiInitPin(qenData& data);
// Runs `beforeDialog` only once the dialog is there, and the dialog only once that has returned.
void PinUiSetPin(qenData& data, const std::function<void()>& beforeDialog);

void PinUiLoginCleanup(ExchangeRecord& request);
void PinUiInitCleanup(qenData& data);
void PinUiVerifyError();
void PinUiVerifyFailedError();
void PinUiSetPinError();

// Returns for Success only: Cancelled is ckeFunctionCancelled, DeviceRemoved ckeDeviceRemoved, and anything
// else ckeFunctionFailed.
void RequireDialogSuccess(DialogStatus status);

// The PIN that a dialog has left in a field of its record. A length beyond the field is ckePinLenRange.
inline ByteView DialogPin(ByteView field, u32 length) {
    return BasicByteReader<ckePinLenRange>{field}.Take(length);
}

}  // namespace valcora
