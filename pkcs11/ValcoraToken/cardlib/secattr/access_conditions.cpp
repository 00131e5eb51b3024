#include "cardlib/secattr/access_conditions.h"

#include "cardlib/errors.h"

namespace valcora {

void AccessConditions::Add(Attrib attrib, SmartPtr<AccessModeByteObject> accessMode) {
    if (!attrib || !accessMode) {
        throw TirelLib::InvalidParametersError{};
    }
    m_rules.push_back({std::move(accessMode), std::move(attrib)});
}

void AccessConditions::AddRule(u8 accessMode, Attrib attrib) {
    Add(std::move(attrib), std::make_unique<AccessModeByteObject>(accessMode));
}

void AccessConditions::Write(ByteWriter& out) const {
    for (const Rule& rule : m_rules) {
        rule.accessMode->Write(out);
        dynamic_cast<const SecurityAttrib&>(*rule.attrib).Write(out);
    }
}

u32 AccessConditions::Read(TLVReader& in, u32 length) {
    TLVReader rules{in.Take(length)};
    while (!rules.AtEnd()) {
        auto accessMode = ReadNew<AccessModeByteObject>(rules);
        Add(ReadNew<SecurityAttrib>(rules), std::move(accessMode));
    }
    return length;
}

}  // namespace valcora
