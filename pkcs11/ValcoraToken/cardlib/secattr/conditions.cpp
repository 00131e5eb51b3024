#include "cardlib/secattr/conditions.h"

namespace valcora {

void ConditionList::Write(ByteWriter& out) const {
    WriteEach(m_free, out);
    WriteEach(m_never, out);
    WriteExpressions(out);
    WriteEach(m_tempSession, out);
    WriteEach(m_autoClear, out);
}

u32 ConditionList::Read(TLVReader& in, u32 budget) {
    TLVReader conditions{TLVReader{in}.Take(budget)};
    while (!conditions.AtEnd()) {
        if (!ReadCondition(TLVTag::Peek(conditions).Value(), conditions)) {
            break;
        }
    }
    return LengthOf(in.Take(budget - conditions.Remaining()));
}

bool ConditionList::ReadCondition(u16 tag, TLVReader& in) {
    switch (tag) {
        case secattr_tag::kAlways:
            m_free.emplace_back(ReadNew<FreeAccessObject>(in));
            return true;
        case secattr_tag::kNever:
            m_never.emplace_back(ReadNew<NoAccessObject>(in));
            return true;
        case secattr_tag::kTempSessionKey:
            m_tempSession.emplace_back(ReadNew<TempSessionKeyObject>(in));
            return true;
        case secattr_tag::kAutoClear:
            m_autoClear.emplace_back(ReadNew<AutoClearObject>(in));
            return true;
        default:
            return ReadExpression(tag, in);
    }
}

}  // namespace valcora
