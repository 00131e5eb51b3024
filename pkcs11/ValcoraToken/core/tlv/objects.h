// TLV objects with a tag: the constructed data object, wrappers around one value, and repeated elements.
//
// A record derives from TLVDataObject, holds its members as fields, and registers them from its constructor:
//
//     Point::Point() : TLVDataObject(0xC1, ReadBy::Tag) { Point::RegisterMembers(); }
//     void Point::RegisterMembers() { AddChild(&m_x, 0x90); AddChild(&m_y, 0x91); }
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "core/tlv/values.h"

namespace valcora {

// Not copyable: a record points at its own fields.
class TLVObject : public WritableObject {
public:
    TLVObject(const TLVObject&) = delete;
    TLVObject& operator=(const TLVObject&) = delete;

    virtual void SetTag(const TLVTag& tag) { m_tag = tag; }

    // Appends the object's members to its children. Constructors do this; a second call lists them twice.
    virtual void RegisterMembers() = 0;

    [[nodiscard]] const TLVTag& GetTag() const { return m_tag; }

    // The length field. Throws TLVError when the value is too long for one.
    [[nodiscard]] virtual TLVLength GetLength() const = 0;

protected:
    explicit TLVObject(u16 tag) : m_tag(tag) {}

private:
    TLVTag m_tag;
};

// Tag, length, and the children in the order of their registration.
class TLVDataObject : public TLVObject {
public:
    enum class ReadBy {
        // Children in order, until the value or the children run out. What is then left of the value stays
        // unread, and the enclosing object meets it as its next bytes.
        Position,
        // Children in any order; unknown tags are skipped, and an absent child keeps its value.
        Tag,
    };

    [[nodiscard]] u32 GetSize() const override;
    void Write(ByteWriter& out) const override;

    // Adopts whatever tag it finds. Nothing beyond the object's own length is read: a child that needs more
    // fails with TLVBufferOutOfRangeError. A length of 0 leaves every child as it is.
    u32 Read(TLVReader& in, u32 available) override;

    [[nodiscard]] TLVLength GetLength() const override;

protected:
    explicit TLVDataObject(u16 tag = 0, ReadBy readBy = ReadBy::Position)
        : TLVObject(tag), m_readBy(readBy) {}

    // Gives `child`, a field of the record, its tag and registers it. Of two children under one tag, the
    // first is the one that is read.
    void AddChild(TLVObject* child, u16 tag);

    // Registers a field that is written without a tag of its own.
    void AddValue(TLVValue* value) { m_children.push_back(value); }

    // An object whose value is not a fixed set of fields overrides these two and GetLength. `value` ends
    // after `length` bytes, or earlier when the input is cut short.
    virtual void WriteValue(ByteWriter& out) const;
    virtual void ReadValue(TLVReader& value, u32 length);

private:
    u32 ReadChildByTag(TLVReader& value);

    ReadBy m_readBy;
    std::vector<WritableObject*> m_children;
    std::map<TLVTag, WritableObject*> m_byTag;
};

// A tag around one primitive value.
template <class Primitive>
class TLVValueObject : public TLVDataObject {
public:
    [[nodiscard]] auto Value() const { return m_value.Value(); }

    template <class Source>
    void SetValue(const Source& value) {
        m_value.SetValue(value);
    }

    void RegisterMembers() override { AddValue(&m_value); }

protected:
    explicit TLVValueObject(Primitive value, u16 tag = 0) : TLVDataObject(tag), m_value(std::move(value)) {
        TLVValueObject::RegisterMembers();
    }

private:
    Primitive m_value;
};

class TLVShortObject : public TLVValueObject<TLVShortValue> {
public:
    TLVShortObject() : TLVValueObject(TLVShortValue{}) {}
};

class TLVIntObject : public TLVValueObject<TLVIntValue> {
public:
    TLVIntObject() : TLVValueObject(TLVIntValue{}) {}
};

class TLVFixedStringObject : public TLVValueObject<TLVFixedStringValue> {
public:
    explicit TLVFixedStringObject(i32 size) : TLVValueObject(TLVFixedStringValue{size}) {}
};

class TLVDynamicStringObject : public TLVValueObject<TLVDynamicStringValue> {
public:
    TLVDynamicStringObject(i32 minSize, i32 maxSize)
        : TLVValueObject(TLVDynamicStringValue{minSize, maxSize}) {}

    // A record that is built to be written. A member of a template leaves its tag to AddChild.
    TLVDynamicStringObject(i32 minSize, i32 maxSize, ByteView value, u16 tag = 0);
};

// Any number of data objects under one tag. The list has no header of its own.
class TLVListObject : public TLVObject {
public:
    [[nodiscard]] u32 GetSize() const override;
    void Write(ByteWriter& out) const override;

    // Reads one more element.
    u32 Read(TLVReader& in, u32 available) override;

    void SetTag(const TLVTag& tag) override;
    void RegisterMembers() override;
    [[nodiscard]] TLVLength GetLength() const override { return TLVLength{}; }

    // A new element that is not yet in the list.
    [[nodiscard]] virtual std::unique_ptr<TLVObject> CreateElement() const = 0;

    // Gives `element` the list's tag and appends it.
    void Append(std::unique_ptr<TLVObject> element);

    [[nodiscard]] const std::vector<std::unique_ptr<TLVObject>>& Elements() const { return m_elements; }

protected:
    TLVListObject() : TLVObject(0) {}

private:
    std::vector<std::unique_ptr<TLVObject>> m_elements;
};

// The bounds are checked when an element is made.
class TLVDynamicStringListObject : public TLVListObject {
public:
    TLVDynamicStringListObject(i32 minSize, i32 maxSize) : m_minSize(minSize), m_maxSize(maxSize) {}

    [[nodiscard]] std::unique_ptr<TLVObject> CreateElement() const override;

    void AppendValue(ByteView value);

private:
    i32 m_minSize;
    i32 m_maxSize;
};

// The sum of GetSize over a sequence of pointers to codec objects.
template <class Objects>
std::size_t TotalSize(const Objects& objects) {
    std::size_t size = 0;
    for (const auto& object : objects) {
        size += object->GetSize();
    }
    return size;
}

template <class Objects>
void WriteEach(const Objects& objects, ByteWriter& out) {
    for (const auto& object : objects) {
        object->Write(out);
    }
}

// The encoding of `object`, ready to be a command's body.
SecureBytes Encode(const WritableObject& object);

}  // namespace valcora
