#include "cardapi/condition_set.h"

#include "cardapi/flat_result.h"
#include "core/bytes.h"

namespace valcora {
namespace {

constexpr u8 kNoSecureMessaging = 0;

SecureBytes KeyReferences(const std::vector<u16>& keys) {
    ByteWriter references;
    for (const u16 key : keys) {
        references.U8(0).U16(key);
    }
    return references.Take();
}

TirelResult NewAttribute(const Condition& condition, TirelObjectHandle* out) {
    if (condition.kind == Condition::Kind::Free) {
        return TirelNewFreeAccessAttrib(out, kNoSecureMessaging);
    }
    if (condition.kind == Condition::Kind::Never) {
        return TirelNewNoAccessAttrib(out, kNoSecureMessaging);
    }
    const u8 type = condition.kind == Condition::Kind::AnyOf ? expression_type::kOr : expression_type::kAnd;
    const SecureBytes keys = KeyReferences(condition.keys);
    const SecureBytes further = KeyReferences(condition.furtherKeys);
    if (further.empty()) {
        return TirelNewExpressionAttrib(out, type, keys.data(), LengthOf(keys), kNoSecureMessaging);
    }
    return TirelNewTwoExpressionAttrib(out, type, keys.data(), LengthOf(keys), type, further.data(),
                                       LengthOf(further), kNoSecureMessaging);
}

}  // namespace

ConditionSet::ConditionSet(u8 kind, const std::vector<AccessRule>& rules) {
    TirelObjectHandle made = nullptr;
    RequireOk(TirelNewAccessConditions(kind, &made));
    m_set.reset(made);
    for (const AccessRule& rule : rules) {
        OwnedHandle& attribute = m_attributes.emplace_back();
        RequireOk(NewAttribute(rule.condition, &made));
        attribute.reset(made);
        RequireOk(TirelSetAccessCondition(m_set.get(), rule.operations, attribute.get()));
    }
}

void ConditionSet::Releaser::operator()(TirelObjectHandle handle) const noexcept {
    // This runs in destructors, and a failure costs only memory.
    static_cast<void>(TirelReleaseLibObject(handle));
}

}  // namespace valcora
