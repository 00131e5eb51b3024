// The data objects of a rule that are the same in both directions, and the list of a rule's conditions.
#pragma once

#include <memory>
#include <vector>

#include "cardlib/secattr/format.h"
#include "cardlib/smart_ptr.h"
#include "core/tlv/objects.h"

namespace valcora {

// A condition that says everything with its tag.
template <u8 Tag>
class EmptyRuleObject final : public TLVDataObject {
public:
    EmptyRuleObject() : TLVDataObject(Tag) {}
    void RegisterMembers() override {}
};

// Keeps `Default` when it is read from an object without a value.
template <u8 Tag, u8 Default>
class ByteRuleObject final : public TLVValueObject<TLVByteValue> {
public:
    explicit ByteRuleObject(u8 value = Default) : TLVValueObject(TLVByteValue{value}, Tag) {}
};

using AccessModeByteObject = ByteRuleObject<secattr_tag::kAccessMode, 0>;
using FreeAccessObject = EmptyRuleObject<secattr_tag::kAlways>;
using NoAccessObject = EmptyRuleObject<secattr_tag::kNever>;
using TempSessionKeyObject = EmptyRuleObject<secattr_tag::kTempSessionKey>;
using AutoClearObject = ByteRuleObject<secattr_tag::kAutoClear, 1>;

template <class Object>
using SmartList = std::vector<SmartPtr<Object>>;

// Makes an Object from `arguments` and reads it from the front of `in`.
template <class Object, class... Arguments>
std::unique_ptr<Object> ReadNew(TLVReader& in, Arguments... arguments) {
    auto object = std::make_unique<Object>(arguments...);
    object->Read(in, static_cast<u32>(in.Remaining()));
    return object;
}

// The conditions of one rule, kept by kind. Expressions differ between the two directions and are left to
// the subclass.
class ConditionList {
public:
    virtual ~ConditionList() = default;

    // Always, never, expressions, session key, auto-clear; each kind in the order of its addition.
    void Write(ByteWriter& out) const;

    // Appends conditions until `budget` bytes are read or a tag comes that is no condition, normally the
    // next rule's. Returns the number of bytes consumed.
    u32 Read(TLVReader& in, u32 budget);

    SmartList<FreeAccessObject> m_free;
    SmartList<NoAccessObject> m_never;
    SmartList<TempSessionKeyObject> m_tempSession;
    SmartList<AutoClearObject> m_autoClear;

private:
    virtual void WriteExpressions(ByteWriter& out) const = 0;

    // These two return false, with nothing read, when `tag` is not theirs.
    virtual bool ReadExpression(u16 tag, TLVReader& in) = 0;
    bool ReadCondition(u16 tag, TLVReader& in);
};

constexpr u8 ExpressionTag(bool isAnd) {
    return isAnd ? secattr_tag::kAnd : secattr_tag::kOr;
}

constexpr bool IsExpressionTag(u16 tag) {
    return tag == secattr_tag::kAnd || tag == secattr_tag::kOr;
}

// A data object whose value is any number of Items back to back.
template <class Item>
class SequenceObject : public TLVDataObject {
public:
    [[nodiscard]] const SmartList<Item>& Items() const { return m_items; }

    [[nodiscard]] TLVLength GetLength() const override { return TLVLength{TotalSize(m_items)}; }
    void RegisterMembers() override {}

protected:
    explicit SequenceObject(u8 tag) : TLVDataObject(tag) {}

    void Append(SmartPtr<Item> item) { m_items.push_back(std::move(item)); }

private:
    virtual SmartPtr<Item> ReadItem(TLVReader& in) const = 0;

    void WriteValue(ByteWriter& out) const override { WriteEach(m_items, out); }

    void ReadValue(TLVReader& value, u32 length) override {
        TLVReader items{value.Take(length)};
        while (!items.AtEnd()) {
            Append(ReadItem(items));
        }
    }

    SmartList<Item> m_items;
};

}  // namespace valcora
