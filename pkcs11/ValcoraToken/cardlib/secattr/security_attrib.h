// The conditions of a rule as they are sent to the card.
#pragma once

#include "cardlib/interfaces.h"
#include "cardlib/secattr/conditions.h"

namespace valcora {

// One key of an expression: 89 03, the key reference, the key file. Alone among the objects that are sent,
// it has its length in the short form.
class Key final : public TLVValue {
public:
    explicit Key(u8 keyRef = 0, u16 keyFileId = 0) : m_keyRef(keyRef), m_keyFileId(keyFileId) {}

    [[nodiscard]] u32 GetSize() const override { return kHeaderSize + kValueSize; }
    void Write(ByteWriter& out) const override;
    u32 Read(TLVReader& in, u32 available) override;

private:
    static constexpr u8 kHeaderSize = 2;
    static constexpr u8 kValueSize = 3;

    u8 m_keyRef;
    u16 m_keyFileId;
};

class ExpressionObject final : public SequenceObject<Key>, public TirelLib::IExpression {
public:
    explicit ExpressionObject(bool isAnd) : SequenceObject(ExpressionTag(isAnd)) {}

    void AddKey(u8 keyRef, u16 keyFileId) override { Append(std::make_unique<Key>(keyRef, keyFileId)); }

private:
    SmartPtr<Key> ReadItem(TLVReader& in) const override { return ReadNew<Key>(in); }
};

class SecurityAttrib final : public TirelLib::ISecurityAttrib, public ConditionList {
public:
    void AddFreeAccess(SmartPtr<FreeAccessObject> condition) { m_free.push_back(std::move(condition)); }
    void AddNoAccess(SmartPtr<NoAccessObject> condition) { m_never.push_back(std::move(condition)); }
    void AddTempSessionKey(SmartPtr<TempSessionKeyObject> condition) {
        m_tempSession.push_back(std::move(condition));
    }
    void AddAutoClear(SmartPtr<AutoClearObject> condition) { m_autoClear.push_back(std::move(condition)); }

    // Shares the expression: keys added to it later are written too. An empty reference gives
    // InvalidParametersError.
    void AddExpression(SmartPtr<TirelLib::IExpression> expression);

private:
    void WriteExpressions(ByteWriter& out) const override;
    bool ReadExpression(u16 tag, TLVReader& in) override;

    SmartList<TirelLib::IExpression> m_expressions;
};

}  // namespace valcora
