// The entry points of the two libraries that the token loads to meet the user. Each is exported with C
// linkage under the name beside its type, and runs on the thread that called the token.
#pragma once

#include "valcora/dialog_records.h"

namespace valcora {

// The PIN-prompt library (setting `defPinDialog`). Outcomes travel in the record; results are not looked at.
namespace pin_prompt {
using Login = void(ExchangeRecord* request);   // qenLogin
using LoginCleanup = i32(u64 requestAddress);  // qenLoginCleanup: the login failed, release its capture.
using VerifyError = i32();                     // qenVerifyError: the check of a new finger is given up.
using VerifyFailedError = void();              // qenVerifyFailedError: that check failed and is repeated.
using SetPinError = i32();                     // qenSetPinError: the PIN change after a login failed.
using InitPin = void(qenData* data);           // qenInitPIN
using InitCleanup = void(qenData* data);       // qenInitCleanup: InitPIN ended early, release its capture.
using SetPin = void(qenData* data);            // qenSetPIN
}  // namespace pin_prompt

// The biometric library (setting `defQenBio`). It talks to the card through the PC/SC handle that it is given
// and reports the card's status word; results go to the log only. Ticket buffers hold 1,024 bytes.
namespace biometric {
// qenVerify
using Verify = i32(u32 session, u32 record1, u32 record2, u8 matchParameter, u64 cardHandle,
                   const char* reader, u16* statusWord, u8* ticket, u32* ticketLength, u8 reserved);
// qenVerifyWithTicket
using VerifyWithTicket = i32(u32 session, u32 record1, u32 record2, u8 matchParameter, u64 cardHandle,
                             const char* reader, const u8* modulus, u32 modulusLength, const u8* exponent,
                             u32 exponentLength, u16* statusWord, u8* ticket, u32* ticketLength, u8 reserved);
// qenChangeBiometric
using ChangeBiometric = i32(u32 session, u32 record1, u32 record2, u8 finger, u64 cardHandle,
                            const char* reader, u16* statusWord, u8 reserved);

// After each of the above the token calls these in order, the first once for each record.
using FreeBirHandle = i32(u32 session, u64* record);  // qenFreeBirHandle
using CloseSession = i32(u64* session);               // qenCloseSession
using EndPbio = i32();                                // qenEndPBIO
}  // namespace biometric

}  // namespace valcora
