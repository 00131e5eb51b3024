#include "cardlib/fci/access_rules.h"

#include <algorithm>

#include "cardlib/errors.h"

namespace valcora {
namespace {

void CopyExpression(const ExpressionSecCondition& expression, u8& type, std::span<u8, kKeyMapSize> keyMap) {
    const KeyNumberMap map = expression.GetKeyMap();
    type = map.isAnd ? expression_type::kAnd : expression_type::kOr;
    std::ranges::copy(map.keys, keyMap.begin());
}

// A record has room for one kind of condition. Of several, the first that is tested here stands.
void CopyCondition(const SecurityCondition& condition, TirelAccessRule& rule) {
    if (!condition.m_twoExpressions.empty()) {
        const auto& expressions = condition.m_twoExpressions.front()->Items();
        if (expressions.empty()) {
            throw TirelLib::ApduResponseDataError{};
        }
        rule.kind = rule_kind::kTwoExpressions;
        CopyExpression(*expressions.front(), rule.expr1Type, rule.keyMap1);
        CopyExpression(*expressions.back(), rule.expr2Type, rule.keyMap2);
    } else if (!condition.m_expressions.empty()) {
        rule.kind = rule_kind::kOneExpression;
        CopyExpression(*condition.m_expressions.front(), rule.expr1Type, rule.keyMap1);
    } else if (!condition.m_never.empty()) {
        rule.kind = rule_kind::kNever;
    } else if (!condition.m_free.empty()) {
        rule.kind = rule_kind::kAlways;
    }
}

u8 AutoClearBits(const AutoClearSecCondition& autoClear) {
    constexpr u8 kSettingMask = 0x7F;
    switch (autoClear.Value() & kSettingMask) {
        case 1:
            return rule_kind::kAutoClear1;
        case 2:
            return rule_kind::kAutoClear2;
        default:
            return rule_kind::kAutoClearOther;
    }
}

TirelAccessRule ToAccessRule(const SecurityRule& reported) {
    const SecurityCondition& condition = reported.condition;
    TirelAccessRule rule{.accessMode = reported.accessMode.Value(), .kind = rule_kind::kNone};
    CopyCondition(condition, rule);
    if (!condition.m_tempSession.empty()) {
        rule.kind |= rule_kind::kSecureMessaging;
    }
    if (!condition.m_autoClear.empty()) {
        rule.kind |= AutoClearBits(*condition.m_autoClear.front());
    }
    return rule;
}

}  // namespace

u32 ToAccessRules(const SecurityAttributes& attributes, std::span<TirelAccessRule> rules) {
    if (attributes.Items().size() > rules.size()) {
        throw TirelLib::ApduResponseDataError{};
    }
    u32 count = 0;
    for (const auto& reported : attributes.Items()) {
        rules[count++] = ToAccessRule(*reported);
    }
    return count;
}

}  // namespace valcora
