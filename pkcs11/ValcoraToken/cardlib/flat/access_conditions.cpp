#include "cardlib/flat/access_conditions.h"

#include "cardlib/factory.h"
#include "cardlib/flat/catch_list.h"
#include "cardlib/flat/object_handle.h"
#include "cardlib/secattr/format.h"
#include "core/bytes.h"

namespace valcora {
namespace {

using TirelLib::IAccessConditionsDF;
using TirelLib::IAccessConditionsDO;
using TirelLib::IAccessConditionsEF;
using TirelLib::IAccessConditionsKey;
using TirelLib::IExpression;
using Attrib = SmartPtr<TirelLib::ISecurityAttrib>;

// Runs a builder that returns a new handle, or null for a malformed argument.
template <class Builder>
TirelResult Build(TirelObjectHandle* out, Builder&& builder) noexcept {
    return Catching(CatchList::None, [&] {
        TirelObjectHandle handle = out == nullptr ? nullptr : builder();
        if (handle == nullptr) {
            return TirelResult::InvalidParameters;
        }
        *out = handle;
        return TirelResult::Ok;
    });
}

TirelObjectHandle NewRuleSet(u8 kind) {
    switch (kind) {
        case rule_set_kind::kEF:
            return HandOut(GetFactory()->NewAccessConditionsEF());
        case rule_set_kind::kDF:
            return HandOut(GetFactory()->NewAccessConditionsDF());
        case rule_set_kind::kKey:
            return HandOut(GetFactory()->NewAccessConditionsKey());
        case rule_set_kind::kDO:
            return HandOut(GetFactory()->NewAccessConditionsDO());
        default:
            return nullptr;
    }
}

// Empty for a malformed argument.
SmartPtr<IExpression> NewExpression(u8 kind, const u8* keyRefs, u32 keyRefsLen) {
    const bool isAnd = kind == expression_type::kAnd;
    if ((!isAnd && kind != expression_type::kOr) || keyRefs == nullptr ||
        keyRefsLen % sizeof(KeyReference) != 0) {
        return nullptr;
    }
    SmartPtr<IExpression> expression =
        isAnd ? GetFactory()->NewAndExpression() : GetFactory()->NewOrExpression();
    ByteReader references{ViewOf(keyRefs, keyRefsLen)};
    while (!references.AtEnd()) {
        const u8 keyRef = references.U8();
        expression->AddKey(keyRef, references.U16());
    }
    return expression;
}

TirelObjectHandle NewAttrib(const SmartPtr<IExpression>& first, const SmartPtr<IExpression>& second,
                            u8 flags) {
    return HandOut(GetFactory()->NewExpressionAccessAttrib(
        first, second, flags & attrib_flag::kSecureMessaging, flags & attrib_flag::kAutoClearMask));
}

template <class Set>
struct Setter {
    u8 accessMode;
    void (Set::*append)(Attrib);
};

constexpr Setter<IAccessConditionsEF> kEFSetters[]{
    {access_mode::kRead, &IAccessConditionsEF::SetReadAccess},
    {access_mode::kUpdate, &IAccessConditionsEF::SetUpdateAccess},
    {access_mode::kWrite, &IAccessConditionsEF::SetWriteAccess},
};

constexpr Setter<IAccessConditionsDF> kDFSetters[]{
    {access_mode::kDeleteChild, &IAccessConditionsDF::SetDeleteChildAccess},
    {access_mode::kCreateEF, &IAccessConditionsDF::SetCreateEFAccess},
    {access_mode::kCreateDF, &IAccessConditionsDF::SetCreateDFAccess},
};

constexpr Setter<IAccessConditionsKey> kKeySetters[]{
    {access_mode::kKey82, &IAccessConditionsKey::SetAccessMode82},
    {access_mode::kKey90, &IAccessConditionsKey::SetAccessMode90},
    {access_mode::kKeyA0, &IAccessConditionsKey::SetAccessModeA0},
    {access_mode::kKeyC0, &IAccessConditionsKey::SetAccessModeC0},
};

constexpr Setter<IAccessConditionsDO> kDOSetters[]{
    {access_mode::kGetData, &IAccessConditionsDO::SetGetDataAccess},
    {access_mode::kPutData, &IAccessConditionsDO::SetPutDataAccess},
};

template <class Set>
constexpr Setter<Set> kLifeCycleSetters[]{
    {access_mode::kDeactivate, &Set::SetDeactivateAccess},
    {access_mode::kActivate, &Set::SetActivateAccess},
    {access_mode::kTerminate, &Set::SetTerminateAccess},
    {access_mode::kDelete, &Set::SetDeleteAccess},
};

template <class Set, class Setters>
void AppendSelected(Set& set, const Setters& setters, u8 mask, const Attrib& attrib) {
    for (const Setter<Set>& setter : setters) {
        if ((mask & setter.accessMode) == setter.accessMode) {
            (set.*setter.append)(attrib);
        }
    }
}

// False when the handle is no set of this kind.
template <class Set, std::size_t Count>
bool AppendRules(TirelObjectHandle handle, const Setter<Set> (&ownSetters)[Count], u8 mask,
                 const Attrib& attrib) {
    const SmartPtr<Set> set = Borrow<Set>(handle);
    if (!set) {
        return false;
    }
    AppendSelected(*set, ownSetters, mask, attrib);
    // The key operations reuse the life-cycle bits.
    if (!std::is_same_v<Set, IAccessConditionsKey> || (mask & access_mode::kKeyOperation) == 0) {
        AppendSelected(*set, kLifeCycleSetters<Set>, mask, attrib);
    }
    return true;
}

}  // namespace

TirelResult TirelNewAccessConditions(u8 kind, TirelObjectHandle* out) noexcept {
    return Build(out, [&] { return NewRuleSet(kind); });
}

TirelResult TirelNewFreeAccessAttrib(TirelObjectHandle* out, u8 secureMessaging) noexcept {
    return Build(out, [&] { return HandOut(GetFactory()->NewFreeAccessAttrib(secureMessaging)); });
}

TirelResult TirelNewNoAccessAttrib(TirelObjectHandle* out, u8 secureMessaging) noexcept {
    return Build(out, [&] { return HandOut(GetFactory()->NewNoAccessAttrib(secureMessaging)); });
}

TirelResult TirelNewExpressionAttrib(TirelObjectHandle* out, u8 exprKind, const u8* keyRefs, u32 keyRefsLen,
                                     u8 flags) noexcept {
    return Build(out, [&] {
        const auto expression = NewExpression(exprKind, keyRefs, keyRefsLen);
        return expression ? NewAttrib(expression, nullptr, flags) : nullptr;
    });
}

TirelResult TirelNewTwoExpressionAttrib(TirelObjectHandle* out, u8 kind1, const u8* keyRefs1, u32 len1,
                                        u8 kind2, const u8* keyRefs2, u32 len2, u8 flags) noexcept {
    return Build(out, [&] {
        const auto first = NewExpression(kind1, keyRefs1, len1);
        const auto second = NewExpression(kind2, keyRefs2, len2);
        return first && second ? NewAttrib(first, second, flags) : nullptr;
    });
}

TirelResult TirelSetAccessCondition(TirelObjectHandle accessConditions, u8 accessModeMask,
                                    TirelObjectHandle securityAttrib) noexcept {
    return Catching(CatchList::None, [&] {
        const Attrib attrib = Borrow<TirelLib::ISecurityAttrib>(securityAttrib);
        const auto appendIf = [&](const auto& setters) {
            return AppendRules(accessConditions, setters, accessModeMask, attrib);
        };
        const bool appended = attrib && (appendIf(kEFSetters) || appendIf(kDFSetters) ||
                                         appendIf(kKeySetters) || appendIf(kDOSetters));
        return appended ? TirelResult::Ok : TirelResult::InvalidParameters;
    });
}

TirelResult TirelReleaseLibObject(TirelObjectHandle obj) noexcept {
    if (obj == nullptr) {
        return TirelResult::InvalidParameters;
    }
    DropHandle(obj);
    return TirelResult::Ok;
}

}  // namespace valcora
