// The biometric library, which talks to the card itself through the handle in the record. No call throws;
// judge the outcome by the record's status word, which is 0 when the library was not reached. A library that
// was reached is also made to release the dialog's capture.
#pragma once

#include "valcora/dialog_records.h"

namespace valcora {

// Matches the captured finger. Returns the library's code, or 3 when it could not be called.
i32 qenCardVerify(ExchangeRecord& request);

// Enrols the highest marked finger. Returns 0, or 2 when none is marked, or 3 as above.
i32 qenCardInit(qenData& data);

// Whether qenCardInit would reach the library.
bool CanEnrolFingers();

}  // namespace valcora
