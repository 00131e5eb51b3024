// What a SELECT tells about a file. The card API hands these records to its callers as byte blocks, so
// their layout is fixed. A string object that the card leaves out reads as bytes 0x20, a number as 0.
#pragma once

#include "valcora/types.h"

namespace valcora {

inline constexpr std::size_t kKeyMapSize = 32;
inline constexpr std::size_t kMaxEFRules = 8;
inline constexpr std::size_t kMaxDFRules = 7;

// The values and bit fields of TirelAccessRule::kind.
namespace rule_kind {
inline constexpr u8 kConditionMask = 0x0F;
inline constexpr u8 kNone = 0;
inline constexpr u8 kNever = 1;
inline constexpr u8 kAlways = 2;
inline constexpr u8 kOneExpression = 3;
inline constexpr u8 kTwoExpressions = 4;

inline constexpr u8 kSecureMessaging = 0x10;

inline constexpr u8 kAutoClear1 = 0x20;
inline constexpr u8 kAutoClear2 = 0x40;
inline constexpr u8 kAutoClearOther = 0x60;
}  // namespace rule_kind

// How the keys of an expression combine.
namespace expression_type {
inline constexpr u8 kOr = 1;
inline constexpr u8 kAnd = 2;
}  // namespace expression_type

// A key map is a 256-bit big-endian set of the card's key numbers: key 0 is the lowest bit of the last byte.
struct TirelAccessRule {
    u8 accessMode;  // The operations that the rule guards.
    u8 kind;        // See rule_kind.
    u8 expr1Type;   // An expression_type, or 0 when the rule has no expression.
    u8 keyMap1[kKeyMapSize];
    u8 expr2Type;  // 0 unless the rule has two expressions.
    u8 keyMap2[kKeyMapSize];
};

struct TirelEFInfo {
    u16 dataSize;
    u16 totalSize;
    u8 descriptor;
    u16 recordInfo;
    u16 fileId;
    u16 proprietary;
    TirelAccessRule rules[kMaxEFRules];
    u32 ruleCount;
    u8 lifeCycle;
    u8 hasProprietaryEx;  // 1 when the three fields that follow are filled.
    u16 proprietaryExWord1;
    u16 proprietaryExWord2;
    u8 proprietaryExBytes[5];
};

struct TirelDFInfo {
    u16 dataSize;
    u16 totalSize;
    u8 descriptor;
    u16 fileId;
    char name[20];   // Zero-terminated; ends early when the name holds a zero byte.
    u32 nameLength;  // The whole name's length, at most 16.
    u16 proprietary[3];
    TirelAccessRule rules[kMaxDFRules];
    u32 ruleCount;
    u8 lifeCycle;
    u16 info85High;
    u16 info85Low;
};

struct TirelDFInfoEx {
    u32 reserved;  // Never written by the library.
    u16 dataSize;
    u16 totalSize;
    u8 descriptor;
    u16 fileId;
    char name[20];
    u32 nameLength;
    u16 proprietary[3];
    TirelAccessRule rules[kMaxDFRules];
    u32 ruleCount;
    u8 lifeCycle;
    u32 ext1;
    u32 ext2;  // The DF's free memory, when ext1 is not 0.
};

static_assert(sizeof(TirelAccessRule) == 68 && offsetof(TirelAccessRule, keyMap1) == 3 &&
              offsetof(TirelAccessRule, keyMap2) == 36);
static_assert(sizeof(TirelEFInfo) == 572 && offsetof(TirelEFInfo, recordInfo) == 6 &&
              offsetof(TirelEFInfo, rules) == 12 && offsetof(TirelEFInfo, ruleCount) == 556 &&
              offsetof(TirelEFInfo, proprietaryExBytes) == 566);
static_assert(sizeof(TirelDFInfo) == 528 && offsetof(TirelDFInfo, name) == 8 &&
              offsetof(TirelDFInfo, rules) == 38 && offsetof(TirelDFInfo, ruleCount) == 516 &&
              offsetof(TirelDFInfo, info85High) == 522);
static_assert(sizeof(TirelDFInfoEx) == 536 && offsetof(TirelDFInfoEx, name) == 12 &&
              offsetof(TirelDFInfoEx, rules) == 42 && offsetof(TirelDFInfoEx, ruleCount) == 520 &&
              offsetof(TirelDFInfoEx, ext1) == 528);

}  // namespace valcora
