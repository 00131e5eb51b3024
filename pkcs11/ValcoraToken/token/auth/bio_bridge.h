// The biometric library, which talks to the card itself through the handle in the record. Neither call
// throws; judge the outcome by the record's status word. Both release the dialog's capture.
#pragma once

#include "valcora/dialog_records.h"

namespace valcora {

// Matches the captured finger. Returns the library's code, or 3 when it could not be called.
i32 qenCardVerify(ExchangeRecord& request);

// Whether the library loads and has the entry point that qenCardInit needs.
bool CanEnrolFingers();

// Enrols the highest marked finger. Returns 0, or 2 when none is marked, or 3 as above.
i32 qenCardInit(qenData& data);

}  // namespace valcora
