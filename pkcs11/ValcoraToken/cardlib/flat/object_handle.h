// The handle of an access-condition set or security attribute that the flat interface has handed out. It is
// one reference to the object; rules and commands hold their own.
#pragma once

#include <memory>
#include <utility>
#include <variant>

#include "cardlib/smart_ptr.h"

namespace valcora {

namespace TirelLib {
class ISecurityAttrib;
class IAccessConditionsEF;
class IAccessConditionsDF;
class IAccessConditionsKey;
class IAccessConditionsDO;
}  // namespace TirelLib

struct TirelObject {
    std::variant<SmartPtr<TirelLib::ISecurityAttrib>, SmartPtr<TirelLib::IAccessConditionsEF>,
                 SmartPtr<TirelLib::IAccessConditionsDF>, SmartPtr<TirelLib::IAccessConditionsKey>,
                 SmartPtr<TirelLib::IAccessConditionsDO>>
        reference;
};

using TirelObjectHandle = TirelObject*;

// The receiver owns the handle until it reaches DropHandle.
template <class Interface>
TirelObjectHandle HandOut(SmartPtr<Interface> object) {
    return std::make_unique<TirelObject>(TirelObject{std::move(object)}).release();
}

// A further reference to the handle's object; empty for a null handle or one of another kind.
template <class Interface>
SmartPtr<Interface> Borrow(TirelObjectHandle handle) {
    const auto* object = handle == nullptr ? nullptr : std::get_if<SmartPtr<Interface>>(&handle->reference);
    return object == nullptr ? SmartPtr<Interface>{} : *object;
}

inline void DropHandle(TirelObjectHandle handle) {
    const std::unique_ptr<TirelObject> dropped{handle};
}

}  // namespace valcora
