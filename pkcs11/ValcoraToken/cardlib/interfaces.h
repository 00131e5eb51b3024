// The interfaces through which the card library hands out commands, access rules and SELECT parsers.
#pragma once

#include "cardlib/smart_ptr.h"
#include "valcora/types.h"

namespace valcora {

struct SelectEFResult;
struct SelectDFResult;
struct SelectDFResultEx;

}  // namespace valcora

namespace valcora::TirelLib {

class IApduTalker;

// One card command. Send it, then read its status word and data.
class IApdu {
public:
    virtual ~IApdu() = default;

    // Returns 0 when the card answered, whatever it answered, and otherwise the reader's failure code.
    // With both `logBuf` and `logLen`, a trace is appended at logBuf + *logLen; the buffer holds
    // kTraceBufferSize bytes.
    virtual u32 Transmit(IApduTalker* talker, u8* logBuf, u32* logLen) = 0;

    // Throws NoStatusAvailableError while there is no reply of at least two bytes.
    virtual u16 GetStatusWord() const = 0;

    // The reply without its status word, valid until the next transmission. Both are null without data.
    virtual const u8* GetResponseData() const = 0;
    virtual const u8* GetResponseDataEnd() const = 0;
};

// The common base of the objects that the flat interface hands out as handles.
class Dummy {
public:
    virtual ~Dummy() = default;
};

// Keys of which one (OR) or all (AND) must have been verified.
class IExpression {
public:
    virtual ~IExpression() = default;
    virtual void AddKey(u8 keyRef, u16 keyFileId) = 0;
};

// The conditions under which the card allows one kind of access.
class ISecurityAttrib : public Dummy {};

// The access rules of one card object. Each setter below appends a rule for the access mode beside it.
class IAccessConditions : public Dummy {
public:
    virtual void Clear() = 0;
};

class IAccessConditionsEF : public IAccessConditions {
public:
    virtual void SetReadAccess(SmartPtr<ISecurityAttrib> attrib) = 0;        // 01
    virtual void SetWriteAccess(SmartPtr<ISecurityAttrib> attrib) = 0;       // 04
    virtual void SetUpdateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;      // 02
    virtual void SetDeactivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;  // 08
    virtual void SetActivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;    // 10
    virtual void SetTerminateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;   // 20
    virtual void SetDeleteAccess(SmartPtr<ISecurityAttrib> attrib) = 0;      // 40
};

class IAccessConditionsDF : public IAccessConditions {
public:
    virtual void SetDeleteChildAccess(SmartPtr<ISecurityAttrib> attrib) = 0;  // 01
    virtual void SetCreateEFAccess(SmartPtr<ISecurityAttrib> attrib) = 0;     // 02
    virtual void SetCreateDFAccess(SmartPtr<ISecurityAttrib> attrib) = 0;     // 04
    virtual void SetDeactivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;   // 08
    virtual void SetActivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;     // 10
    virtual void SetTerminateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;    // 20
    virtual void SetDeleteAccess(SmartPtr<ISecurityAttrib> attrib) = 0;       // 40
};

class IAccessConditionsKey : public IAccessConditions {
public:
    virtual void SetAccessMode82(SmartPtr<ISecurityAttrib> attrib) = 0;      // 82
    virtual void SetAccessMode90(SmartPtr<ISecurityAttrib> attrib) = 0;      // 90
    virtual void SetAccessModeA0(SmartPtr<ISecurityAttrib> attrib) = 0;      // A0
    virtual void SetAccessModeC0(SmartPtr<ISecurityAttrib> attrib) = 0;      // C0
    virtual void SetDeactivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;  // 08
    virtual void SetActivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;    // 10
    virtual void SetTerminateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;   // 20
    virtual void SetDeleteAccess(SmartPtr<ISecurityAttrib> attrib) = 0;      // 40
};

class IAccessConditionsDO : public IAccessConditions {
public:
    virtual void SetGetDataAccess(SmartPtr<ISecurityAttrib> attrib) = 0;     // 01
    virtual void SetPutDataAccess(SmartPtr<ISecurityAttrib> attrib) = 0;     // 02
    virtual void SetDeactivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;  // 08
    virtual void SetActivateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;    // 10
    virtual void SetTerminateAccess(SmartPtr<ISecurityAttrib> attrib) = 0;   // 20
    virtual void SetDeleteAccess(SmartPtr<ISecurityAttrib> attrib) = 0;      // 40
};

// The parsers read the reply of a SELECT that has been sent, and fill `out` only on success. They throw
// ApduTypeMismatchError for another kind of command and ApduResponseDataError for a malformed reply.
class ISelectEFResponseParser {
public:
    virtual ~ISelectEFResponseParser() = default;
    virtual void Parse(SelectEFResult& out, SmartPtr<IApdu> select) = 0;
};

class ISelectDFResponseParser {
public:
    virtual ~ISelectDFResponseParser() = default;
    virtual void Parse(SelectDFResult& out, SmartPtr<IApdu> select) = 0;
};

class ISelectDFResponseParserEx {
public:
    virtual ~ISelectDFResponseParserEx() = default;
    virtual void Parse(SelectDFResultEx& out, SmartPtr<IApdu> select) = 0;
};

}  // namespace valcora::TirelLib
