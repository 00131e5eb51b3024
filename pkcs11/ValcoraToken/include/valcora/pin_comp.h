// The personalisation policy of a token, as it passes between host, registry and card.
#pragma once

#include <cstddef>

#include "valcora/types.h"

namespace valcora {

// The fields are named as the registry values that fill them. In a record read from the registry, a field of
// all one-bits is not set. "Admin" is the security officer.
struct PinComp {
    static constexpr u32 kVersion = 11;

    u32 version;
    u8 UserKeyType;  // 1 PIN, 3 fingerprint, 4 either, 5 both.
    u8 reserved1;

    i16 UserMaxChars;
    i16 UserMinChars;
    i16 UserMinNum;
    i16 UserMinAlphaNumeric;  // Stored, but not enforced.
    i16 UserMinNonAlphaNumeric;
    i16 UserMinLower;
    i16 UserMinUpper;
    i16 UserMinAlphaBetic;
    i16 UserMaxUnblock;  // How often the PIN may be unblocked.
    i16 UserMaxAttempts;
    u8 UserMustChange;

    u8 AdminIsChalRes;  // The officer authenticates by challenge-response.
    i16 AdminMaxChars;
    i16 AdminMinChars;
    i16 AdminMinNum;
    i16 AdminMinAlphaNumeric;
    i16 AdminMinNonAlphaNumeric;
    i16 AdminMinLower;
    i16 AdminMinUpper;
    i16 AdminMinAlphaBetic;
    i16 AdminMaxAttempts;

    u8 LimitDF;  // PkcsDirSize applies.
    u8 reserved2;
    u32 PkcsDirSize;
    u8 CardType;  // Bits 0x02 and 0x04 exclude each other.
    u8 reserved3[3];
    u32 DeltaInMinutes;       // How long a login lasts; 0 is unlimited.
    u32 DeltaInDays;          // How long a PIN stays valid; 0 is unlimited.
    u8 PinChangeDate[8];      // YYYYMMDD in ASCII.
    u8 UserPinHistoryCount;   // How many earlier PINs are refused.
    u8 AdminPinHistoryCount;  // Always 0 on a card.
    u8 AllowCardWipe;
    u8 ImageQuality;  // Of a fingerprint, 1..100.
    u32 EnrollmentPurpose;
    u8 MaxBioFingers;  // 1..10.
    u8 GenerateX931RsaKeys;
    i16 MaxUnblockBio;
    u8 UserMustChangeAfterUnlock;
    u8 Occurrence;  // How often one character may occur; 0 is unlimited.
    u8 Sequence;    // Limit on ascending runs; 0 is unlimited.
    u8 AdminOccurrence;
    u8 AdminSequence;
    u8 DSSupport;  // Must be 0 in a record that is written to a card.

    // The signature PIN and its unblocking key. Carried only; never stored on a card.
    u8 Max1024DSKeys;
    u8 Max2048DSKeys;
    u8 MaxCharsDSPIN;
    u8 MinCharsDSPIN;
    u8 MinNumDSPIN;
    u8 MinAlphaNumericDSPIN;
    u8 MinNonAlphaNumericDSPIN;
    u8 MinLowerDSPIN;
    u8 MinUpperDSPIN;
    u8 MinAlphaBeticDSPIN;
    u8 OccurrenceDSPIN;
    u8 SequenceDSPIN;
    u8 MaxUnblockUserDSPIN;
    u8 MaxAttemptsUserDSPIN;
    u8 MaxCharsDSPUK;
    u8 MinCharsDSPUK;
    u8 MinNumDSPUK;
    u8 MinAlphaNumericDSPUK;
    u8 MinNonAlphaNumericDSPUK;
    u8 MinLowerDSPUK;
    u8 MinUpperDSPUK;
    u8 MinAlphaBeticDSPUK;
    u8 OccurrenceDSPUK;
    u8 SequenceDSPUK;
    u8 MaxUnblockUserDSPUK;
    u8 MaxAttemptsUserDSPUK;
    u8 DSSynchOption;
    u8 DSVerificationPolicy;
    u8 reserved4[34];
};

static_assert(sizeof(PinComp) == 152);
static_assert(offsetof(PinComp, UserKeyType) == 4);
static_assert(offsetof(PinComp, UserMaxChars) == 6);
static_assert(offsetof(PinComp, UserMustChange) == 26);
static_assert(offsetof(PinComp, AdminMaxChars) == 28);
static_assert(offsetof(PinComp, LimitDF) == 46);
static_assert(offsetof(PinComp, PkcsDirSize) == 48);
static_assert(offsetof(PinComp, DeltaInMinutes) == 56);
static_assert(offsetof(PinComp, UserPinHistoryCount) == 72);
static_assert(offsetof(PinComp, EnrollmentPurpose) == 76);
static_assert(offsetof(PinComp, MaxUnblockBio) == 82);
static_assert(offsetof(PinComp, DSSupport) == 89);
static_assert(offsetof(PinComp, MaxCharsDSPUK) == 104);
static_assert(offsetof(PinComp, DSVerificationPolicy) == 117);

}  // namespace valcora
