// The factory's operations for access rules, and for the commands that replace those of the current file.
#pragma once

#include "cardlib/commands/create_commands.h"
#include "cardlib/secattr/access_conditions.h"

namespace valcora::TirelLib {

template <class Base>
class RuleOperations : public Base {
public:
    SmartPtr<IExpression> NewAndExpression() override { return std::make_unique<ExpressionObject>(true); }

    SmartPtr<IExpression> NewOrExpression() override { return std::make_unique<ExpressionObject>(false); }

    SmartPtr<ISecurityAttrib> NewFreeAccessAttrib(u8 secureMessaging) override {
        auto attrib = std::make_unique<SecurityAttrib>();
        attrib->AddFreeAccess(std::make_unique<FreeAccessObject>());
        return WithOptions(std::move(attrib), secureMessaging);
    }

    SmartPtr<ISecurityAttrib> NewNoAccessAttrib(u8 secureMessaging) override {
        auto attrib = std::make_unique<SecurityAttrib>();
        attrib->AddNoAccess(std::make_unique<NoAccessObject>());
        return WithOptions(std::move(attrib), secureMessaging);
    }

    SmartPtr<ISecurityAttrib> NewKeyAccessAttrib(u8 keyRef, u16 keyFileId, u8 secureMessaging,
                                                 u8 flags) override {
        const SmartPtr<IExpression> key = NewOrExpression();
        key->AddKey(keyRef, keyFileId);
        return NewExpressionAccessAttrib(key, nullptr, secureMessaging, flags);
    }

    SmartPtr<ISecurityAttrib> NewExpressionAccessAttrib(SmartPtr<IExpression> first,
                                                        SmartPtr<IExpression> second, u8 secureMessaging,
                                                        u8 flags) override {
        auto attrib = std::make_unique<SecurityAttrib>();
        attrib->AddExpression(first);
        if (second) {
            attrib->AddExpression(second);
        }
        return WithOptions(std::move(attrib), secureMessaging, flags);
    }

    SmartPtr<IAccessConditionsEF> NewAccessConditionsEF() override {
        return std::make_unique<AccessConditionsEF>();
    }

    SmartPtr<IAccessConditionsDF> NewAccessConditionsDF() override {
        return std::make_unique<AccessConditionsDF>();
    }

    SmartPtr<IAccessConditionsKey> NewAccessConditionsKey() override {
        return std::make_unique<AccessConditionsKey>();
    }

    SmartPtr<IAccessConditionsDO> NewAccessConditionsDO() override {
        return std::make_unique<AccessConditionsDO>();
    }

    SmartPtr<IApdu> NewManageFileAttribApdu(SmartPtr<IAccessConditionsEF> accessConditions) override {
        return std::make_unique<ManageFileAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageDOAttribApdu(SmartPtr<IAccessConditionsDO> accessConditions) override {
        return std::make_unique<ManageDOAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageDirAttribApdu(SmartPtr<IAccessConditionsDF> accessConditions) override {
        return std::make_unique<ManageDirAttribApdu>(accessConditions);
    }

    SmartPtr<IApdu> NewManageKeyAttribApdu(SmartPtr<IAccessConditionsKey> accessConditions) override {
        return std::make_unique<ManageKeyAttribApdu>(accessConditions);
    }

private:
    static SmartPtr<ISecurityAttrib> WithOptions(std::unique_ptr<SecurityAttrib> attrib, u8 secureMessaging,
                                                 u8 flags = 0) {
        constexpr u8 kAutoClearBits = 0x06;
        if (secureMessaging != 0) {
            attrib->AddTempSessionKey(std::make_unique<TempSessionKeyObject>());
        }
        if (flags != 0) {
            attrib->AddAutoClear(std::make_unique<AutoClearObject>(LowByte((flags & kAutoClearBits) >> 1)));
        }
        return attrib;
    }
};

}  // namespace valcora::TirelLib
