#include "core/tlv/objects.h"

#include <algorithm>

namespace valcora {
namespace {

struct Header {
    TLVTag tag;
    u32 length;
    u32 size;  // Of the tag and length fields as they were read.
};

Header ReadHeader(TLVReader& in) {
    TLVTag tag;
    TLVLength length;
    const u32 tagSize = tag.Read(in, 0);
    const u32 lengthSize = length.Read(in, 0);
    return {tag, length.Value(), tagSize + lengthSize};
}

u32 SkipDataObject(TLVReader& in) {
    const Header header = ReadHeader(in);
    in.Skip(header.length);
    return header.size + header.length;
}

}  // namespace

u32 TLVDataObject::GetSize() const {
    const TLVLength length = GetLength();
    return GetTag().GetSize() + length.GetSize() + length.Value();
}

TLVLength TLVDataObject::GetLength() const {
    return TLVLength{TotalSize(m_children)};
}

void TLVDataObject::Write(ByteWriter& out) const {
    const TLVLength length = GetLength();
    GetTag().Write(out);
    length.Write(out);
    WriteValue(out);
}

void TLVDataObject::WriteValue(ByteWriter& out) const {
    WriteEach(m_children, out);
}

u32 TLVDataObject::Read(TLVReader& in, u32 /*available*/) {
    const Header header = ReadHeader(in);
    SetTag(header.tag);

    // The children get a reader of their own, so that none can take its neighbour's bytes.
    const std::size_t present = std::min<std::size_t>(header.length, in.Remaining());
    TLVReader value{TLVReader{in}.Take(present)};
    ReadValue(value, header.length);

    return header.size + LengthOf(in.Take(present - value.Remaining()));
}

void TLVDataObject::ReadValue(TLVReader& value, u32 length) {
    u32 left = length;
    if (m_readBy == ReadBy::Tag) {
        while (left > 0) {
            left -= ReadChildByTag(value);
        }
        return;
    }
    for (WritableObject* child : m_children) {
        if (left == 0) {
            break;
        }
        left -= child->Read(value, left);
    }
}

u32 TLVDataObject::ReadChildByTag(TLVReader& value) {
    const auto found = m_byTag.find(TLVTag::Peek(value));
    return found == m_byTag.end() ? SkipDataObject(value) : found->second->Read(value, 0);
}

void TLVDataObject::AddChild(TLVObject* child, u16 tag) {
    child->SetTag(TLVTag{tag});
    m_children.push_back(child);
    if (m_readBy == ReadBy::Tag) {
        m_byTag.emplace(TLVTag{tag}, child);
    }
}

TLVDynamicStringObject::TLVDynamicStringObject(i32 minSize, i32 maxSize, ByteView value, u16 tag)
    : TLVValueObject(TLVDynamicStringValue{minSize, maxSize}, tag) {
    SetValue(value);
}

u32 TLVListObject::GetSize() const {
    return static_cast<u32>(TotalSize(m_elements));
}

void TLVListObject::Write(ByteWriter& out) const {
    WriteEach(m_elements, out);
}

u32 TLVListObject::Read(TLVReader& in, u32 /*available*/) {
    std::unique_ptr<TLVObject> element = CreateElement();
    const u32 consumed = element->Read(in, 0);
    m_elements.push_back(std::move(element));
    return consumed;
}

void TLVListObject::SetTag(const TLVTag& tag) {
    TLVObject::SetTag(tag);
    for (const auto& element : m_elements) {
        element->SetTag(tag);
    }
}

void TLVListObject::RegisterMembers() {
    for (const auto& element : m_elements) {
        element->RegisterMembers();
    }
}

void TLVListObject::Append(std::unique_ptr<TLVObject> element) {
    element->SetTag(GetTag());
    m_elements.push_back(std::move(element));
}

std::unique_ptr<TLVObject> TLVDynamicStringListObject::CreateElement() const {
    return std::make_unique<TLVDynamicStringObject>(m_minSize, m_maxSize);
}

void TLVDynamicStringListObject::AppendValue(ByteView value) {
    Append(std::make_unique<TLVDynamicStringObject>(m_minSize, m_maxSize, value));
}

SecureBytes Encode(const WritableObject& object) {
    ByteWriter out;
    object.Write(out);
    return out.Take();
}

}  // namespace valcora
