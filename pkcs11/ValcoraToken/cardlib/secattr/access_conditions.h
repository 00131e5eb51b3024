// The access rules of a card object that is about to be created, or whose rules are about to be replaced.
#pragma once

#include "cardlib/secattr/security_attrib.h"

namespace valcora {

class AccessConditions {
public:
    using Attrib = SmartPtr<TirelLib::ISecurityAttrib>;

    virtual ~AccessConditions() = default;

    // Appends a whole rule or, on failure, nothing. The attribute is shared, not copied. An empty reference
    // gives InvalidParametersError.
    void Add(Attrib attrib, SmartPtr<AccessModeByteObject> accessMode);

    // The rules in the order of their addition, with no enclosing tag.
    void Write(ByteWriter& out) const;

    // Appends the rules in `length` bytes of what Write produces, and returns that length.
    u32 Read(TLVReader& in, u32 length);

protected:
    AccessConditions() = default;

    void AddRule(u8 accessMode, Attrib attrib);
    void RemoveRules() { m_rules.clear(); }

private:
    struct Rule {
        SmartPtr<AccessModeByteObject> accessMode;
        Attrib attrib;
    };

    std::vector<Rule> m_rules;
};

// The setters that the four kinds have in common.
template <class Interface>
class AccessConditionsOf : public AccessConditions, public Interface {
public:
    void Clear() override { RemoveRules(); }

    void SetDeactivateAccess(Attrib attrib) override { AddRule(access_mode::kDeactivate, std::move(attrib)); }
    void SetActivateAccess(Attrib attrib) override { AddRule(access_mode::kActivate, std::move(attrib)); }
    void SetTerminateAccess(Attrib attrib) override { AddRule(access_mode::kTerminate, std::move(attrib)); }
    void SetDeleteAccess(Attrib attrib) override { AddRule(access_mode::kDelete, std::move(attrib)); }
};

class AccessConditionsEF final : public AccessConditionsOf<TirelLib::IAccessConditionsEF> {
public:
    void SetReadAccess(Attrib attrib) override { AddRule(access_mode::kRead, std::move(attrib)); }
    void SetWriteAccess(Attrib attrib) override { AddRule(access_mode::kWrite, std::move(attrib)); }
    void SetUpdateAccess(Attrib attrib) override { AddRule(access_mode::kUpdate, std::move(attrib)); }
};

class AccessConditionsDF final : public AccessConditionsOf<TirelLib::IAccessConditionsDF> {
public:
    void SetDeleteChildAccess(Attrib attrib) override {
        AddRule(access_mode::kDeleteChild, std::move(attrib));
    }
    void SetCreateEFAccess(Attrib attrib) override { AddRule(access_mode::kCreateEF, std::move(attrib)); }
    void SetCreateDFAccess(Attrib attrib) override { AddRule(access_mode::kCreateDF, std::move(attrib)); }
};

class AccessConditionsKey final : public AccessConditionsOf<TirelLib::IAccessConditionsKey> {
public:
    void SetAccessMode82(Attrib attrib) override { AddRule(access_mode::kKey82, std::move(attrib)); }
    void SetAccessMode90(Attrib attrib) override { AddRule(access_mode::kKey90, std::move(attrib)); }
    void SetAccessModeA0(Attrib attrib) override { AddRule(access_mode::kKeyA0, std::move(attrib)); }
    void SetAccessModeC0(Attrib attrib) override { AddRule(access_mode::kKeyC0, std::move(attrib)); }
};

class AccessConditionsDO final : public AccessConditionsOf<TirelLib::IAccessConditionsDO> {
public:
    void SetGetDataAccess(Attrib attrib) override { AddRule(access_mode::kGetData, std::move(attrib)); }
    void SetPutDataAccess(Attrib attrib) override { AddRule(access_mode::kPutData, std::move(attrib)); }
};

}  // namespace valcora
