#include "cardlib/secattr/security_attrib.h"

#include "cardlib/errors.h"

namespace valcora {

void Key::Write(ByteWriter& out) const {
    out.U8(secattr_tag::kKeyReference).U8(kValueSize).U8(m_keyRef).U16(m_keyFileId);
}

u32 Key::Read(TLVReader& in, u32 /*available*/) {
    in.Skip(kHeaderSize);
    m_keyRef = in.U8();
    m_keyFileId = in.U16();
    return GetSize();
}

void SecurityAttrib::AddExpression(SmartPtr<TirelLib::IExpression> expression) {
    if (!expression) {
        throw TirelLib::InvalidParametersError{};
    }
    m_expressions.push_back(std::move(expression));
}

void SecurityAttrib::WriteExpressions(ByteWriter& out) const {
    for (const auto& expression : m_expressions) {
        dynamic_cast<const ExpressionObject&>(*expression).Write(out);
    }
}

bool SecurityAttrib::ReadExpression(u16 tag, TLVReader& in) {
    if (!IsExpressionTag(tag)) {
        return false;
    }
    AddExpression(ReadNew<ExpressionObject>(in, tag == secattr_tag::kAnd));
    return true;
}

}  // namespace valcora
