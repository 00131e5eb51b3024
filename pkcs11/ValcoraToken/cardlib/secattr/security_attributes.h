// A file's access rules as the card reports them in its file control information.
//
// The grammar is tolerant: whatever opens a rule is its access mode, and what an object does not need of its
// value is read as the next objects. Only an object that runs past the one around it is an error.
#pragma once

#include <array>

#include "cardlib/secattr/conditions.h"
#include "valcora/file_info.h"

namespace valcora {

// These are read exactly as they are written.
using AccessModeByte = AccessModeByteObject;
using FreeSecCondition = FreeAccessObject;
using NeverSecCondition = NoAccessObject;
using TempSessionSecCondition = TempSessionKeyObject;
using AutoClearSecCondition = AutoClearObject;

// The number by which the card knows an authentication key.
using Akn = TLVByteValue;

struct KeyNumberMap {
    bool isAnd = false;
    std::array<u8, kKeyMapSize> keys{};  // Laid out as a key map of TirelAccessRule.
};

// Every byte of the value is one key number.
class ExpressionSecCondition final : public SequenceObject<Akn> {
public:
    explicit ExpressionSecCondition(bool isAnd) : SequenceObject(ExpressionTag(isAnd)), m_isAnd(isAnd) {}

    [[nodiscard]] KeyNumberMap GetKeyMap() const;

private:
    SmartPtr<Akn> ReadItem(TLVReader& in) const override { return ReadNew<Akn>(in); }

    bool m_isAnd;
};

// Normally two expressions. Every object inside counts as one, and as an AND unless its tag says OR.
class TwoExpressionSecCondition final : public SequenceObject<ExpressionSecCondition> {
public:
    TwoExpressionSecCondition() : SequenceObject(secattr_tag::kTwoExpressions) {}

private:
    SmartPtr<ExpressionSecCondition> ReadItem(TLVReader& in) const override;
};

class SecurityCondition final : public ConditionList {
public:
    SmartList<ExpressionSecCondition> m_expressions;
    SmartList<TwoExpressionSecCondition> m_twoExpressions;

private:
    void WriteExpressions(ByteWriter& out) const override;
    bool ReadExpression(u16 tag, TLVReader& in) override;
};

struct SecurityRule final : WritableObject {
    [[nodiscard]] u32 GetSize() const override { return LengthOf(Encode(*this)); }
    void Write(ByteWriter& out) const override;
    u32 Read(TLVReader& in, u32 available) override;

    AccessModeByte accessMode;
    SecurityCondition condition;
};

// The rules in the card's order. Each Read appends to them.
class SecurityAttributes final : public SequenceObject<SecurityRule> {
public:
    SecurityAttributes() : SequenceObject(secattr_tag::kRuleList) {}

    // Written without tag and length; whoever embeds the rules supplies those.
    [[nodiscard]] u32 GetSize() const override { return static_cast<u32>(TotalSize(Items())); }
    void Write(ByteWriter& out) const override { WriteEach(Items(), out); }

private:
    SmartPtr<SecurityRule> ReadItem(TLVReader& in) const override { return ReadNew<SecurityRule>(in); }
};

}  // namespace valcora
