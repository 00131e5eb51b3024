#include "cardlib/secattr/security_attributes.h"

namespace valcora {

KeyNumberMap ExpressionSecCondition::GetKeyMap() const {
    KeyNumberMap map{.isAnd = m_isAnd};
    for (const auto& akn : Items()) {
        map.keys[kKeyMapSize - 1 - akn->Value() / 8] |= LowByte(1U << (akn->Value() % 8));
    }
    return map;
}

SmartPtr<ExpressionSecCondition> TwoExpressionSecCondition::ReadItem(TLVReader& in) const {
    return ReadNew<ExpressionSecCondition>(in, TLVTag::Peek(in).Value() != secattr_tag::kOr);
}

void SecurityCondition::WriteExpressions(ByteWriter& out) const {
    WriteEach(m_expressions, out);
    WriteEach(m_twoExpressions, out);
}

bool SecurityCondition::ReadExpression(u16 tag, TLVReader& in) {
    if (tag == secattr_tag::kTwoExpressions) {
        m_twoExpressions.emplace_back(ReadNew<TwoExpressionSecCondition>(in));
        return true;
    }
    if (IsExpressionTag(tag)) {
        m_expressions.emplace_back(ReadNew<ExpressionSecCondition>(in, tag == secattr_tag::kAnd));
        return true;
    }
    return false;
}

void SecurityRule::Write(ByteWriter& out) const {
    accessMode.Write(out);
    condition.Write(out);
}

u32 SecurityRule::Read(TLVReader& in, u32 available) {
    const u32 accessModeSize = accessMode.Read(in, available);
    return accessModeSize + condition.Read(in, available - accessModeSize);
}

}  // namespace valcora
