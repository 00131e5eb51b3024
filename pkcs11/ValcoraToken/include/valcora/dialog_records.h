// The two records through which the token, the host, the PIN-prompt library and the biometric library talk.
// Tickets in them are encrypted under the public key that the record carries.
#pragma once

#include "valcora/types.h"

namespace valcora {

enum class VerificationMethod : u32 {
    Pin = 1,
    ChallengeResponse = 2,  // The officer only.
    Finger = 3,
    PinOrFinger = 4,  // An offer: the dialog turns it into Pin or Finger.
    PinAndFinger = 5,
};

// Any other value is a failure.
enum class DialogStatus : u32 {
    Success = 0,
    Cancelled = 1,
    NotRun = 2,     // What the token sets before qenLogin.
    ChangePin = 3,  // Logins only: a success, and the user wants to change the PIN.
    DeviceRemoved = 4,
};

inline constexpr std::size_t kFingerCount = 10;
inline constexpr u32 kFingerTemplateSize = 10000;

// One login dialog. It owns the template buffers, and wipes them and itself when it is destroyed.
struct ExchangeRecord {
    ExchangeRecord();
    ~ExchangeRecord();
    ExchangeRecord(const ExchangeRecord&) = delete;
    ExchangeRecord& operator=(const ExchangeRecord&) = delete;

    u8** fingerTemplates{};  // kFingerCount buffers of kFingerTemplateSize bytes.
    u8 pin[64]{};            // From the dialog.
    char label[32]{};
    u32 templateLengths[kFingerCount]{};
    u32 pinLength{};
    u32 labelLength{};
    VerificationMethod method{};  // In: what to ask for. Out: what was given.
    u8 officerDialog{};
    u8 reserved157[3]{};
    DialogStatus status{};
    u32 slotValue{};
    bool enrolledFingers[kFingerCount]{};
    u8 matchParameter{};  // The finger's index while an enrolment is being checked.
    u8 response[64]{};    // From the dialog: the officer's answer to `challenge`.
    u8 reserved243{};
    u32 responseLength{};
    u8 challenge[64]{};
    u32 challengeLength{};
    u32 cardAppValueLength{};
    u8 cardAppValue[64]{};
    char reader[64]{};     // Padded with blanks.
    u8 bioTicket[1024]{};  // From the biometric library.
    u8 modulus[1024]{};    // Big-endian, as is the exponent.
    u32 modulusLength{};
    u8 exponent[8]{};
    u32 exponentLength{};
    u32 bioTicketLength{};
    u16 statusWord{};  // From the biometric library: the card's verdict on the finger.
    u8 reserved2518[2]{};
    u64 cardHandle{};  // PC/SC.
    u64 bioSession{};  // These three come from the dialog's capture, and the token releases them.
    u64 recordHandle1{};
    u64 recordHandle2{};
    bool cachedBioTicket{};  // The host holds a ticket, so the dialog need not ask for a finger.
    u8 reserved2553[7]{};
    u64 cardContext{};       // PC/SC.
    u32 pinTicketPresent{};  // From the dialog: it verified the PIN itself.
    u32 reserved2572{};
    u32 pinTicketLength{};
    u8 pinTicket[1024]{};
    u8 reserved3604[4]{};
    u8 libraryFields[24]{};  // The libraries' own.
};

// One dialog that sets or changes a PIN or enrols a finger.
struct qenData {
    u8 pin[64];  // From the dialog: the new PIN.
    u32 pinLength;
    u8 oldPin[64];  // From the token when it has it, else from the dialog.
    u32 oldPinLength;
    VerificationMethod mode;
    u8 officerLoggedIn;
    u8 reserved141[3];
    DialogStatus status;  // Going into qenSetPIN, 1 says that the PIN has expired.
    u32 slotValue;
    u32 imageQuality;
    u32 enrollmentPurpose;
    u8 fingers[kFingerCount];  // In: 1 for those enrolled so far. Out: 1 for the one to enrol.
    u8 reserved170[2];
    u32 maxFingers;
    char reader[64];   // Padded with blanks.
    u16 enrollStatus;  // From the biometric library: the card's status word.
    u8 reserved242[6];
    u64 hCard;       // PC/SC.
    u64 bioSession;  // These three come from the dialog's capture, and the token releases them.
    u64 recordHandle1;
    u64 recordHandle2;
    u8 reserved280[1024];
    u8 modulus[1024];  // Big-endian, as is the exponent.
    u32 modulusLength;
    u8 exponent[8];
    u32 exponentLength;
    u64 cardContext;       // PC/SC.
    u32 pinTicketPresent;  // From the dialog: it changed the PIN itself, and the tickets are filled.
    u32 reserved2356;
    char label[32];
    u32 labelLength;
    u32 reserved2396;
    u32 secondTicketLength;
    u8 secondTicket[1024];
    u32 pinTicketLength;
    u8 pinTicket[1024];
    u8 reserved4456[16];
};

static_assert(sizeof(ExchangeRecord) == 3632);
static_assert(offsetof(ExchangeRecord, pin) == 8 && offsetof(ExchangeRecord, label) == 72);
static_assert(offsetof(ExchangeRecord, pinLength) == 144 && offsetof(ExchangeRecord, method) == 152);
static_assert(offsetof(ExchangeRecord, status) == 160 && offsetof(ExchangeRecord, matchParameter) == 178);
static_assert(offsetof(ExchangeRecord, response) == 179 && offsetof(ExchangeRecord, challenge) == 248);
static_assert(offsetof(ExchangeRecord, cardAppValue) == 320 && offsetof(ExchangeRecord, reader) == 384);
static_assert(offsetof(ExchangeRecord, bioTicket) == 448 && offsetof(ExchangeRecord, modulus) == 1472);
static_assert(offsetof(ExchangeRecord, exponent) == 2500 && offsetof(ExchangeRecord, statusWord) == 2516);
static_assert(offsetof(ExchangeRecord, cardHandle) == 2520 && offsetof(ExchangeRecord, cardContext) == 2560);
static_assert(offsetof(ExchangeRecord, pinTicket) == 2580 && offsetof(ExchangeRecord, libraryFields) == 3608);

static_assert(sizeof(qenData) == 4472);
static_assert(offsetof(qenData, oldPin) == 68 && offsetof(qenData, mode) == 136);
static_assert(offsetof(qenData, status) == 144 && offsetof(qenData, fingers) == 160);
static_assert(offsetof(qenData, reader) == 176 && offsetof(qenData, enrollStatus) == 240);
static_assert(offsetof(qenData, hCard) == 248 && offsetof(qenData, modulus) == 1304);
static_assert(offsetof(qenData, cardContext) == 2344 && offsetof(qenData, label) == 2360);
static_assert(offsetof(qenData, secondTicket) == 2404 && offsetof(qenData, pinTicket) == 3432);

}  // namespace valcora
