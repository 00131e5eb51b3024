// Turn the reply of a SELECT into a result record. They keep no state and do not look at the status word.
#pragma once

#include "cardlib/fci/select_results.h"
#include "cardlib/interfaces.h"

namespace valcora::TirelLib {

class SelectEFResponseParser final : public ISelectEFResponseParser {
public:
    void Parse(SelectEFResult& out, SmartPtr<IApdu> select) override;
};

class SelectDFResponseParser final : public ISelectDFResponseParser {
public:
    void Parse(SelectDFResult& out, SmartPtr<IApdu> select) override;
};

// Takes the DF's memory numbers from the object 87, or from 85 when the card sends no 87.
class SelectDFResponseParserEx final : public ISelectDFResponseParserEx {
public:
    void Parse(SelectDFResultEx& out, SmartPtr<IApdu> select) override;
};

}  // namespace valcora::TirelLib
