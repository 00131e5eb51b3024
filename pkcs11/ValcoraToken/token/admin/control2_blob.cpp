#include "token/admin/control2_blob.h"

#include <optional>

#include "valcora/control2.h"

namespace valcora {
namespace {

using BlobReader = BasicByteReader<ckeArgumentsBad>;

constexpr u8 kOneLengthByteFollows = 0x81;
constexpr u8 kTwoLengthBytesFollow = 0x82;

// Unlike in BER, every other first byte is a length, also one above 0x7F.
std::size_t ReadLength(BlobReader& items) {
    switch (const u8 first = items.U8()) {
        case kOneLengthByteFollows:
            return items.U8();
        case kTwoLengthBytesFollow:
            return items.U16();
        default:
            return first;
    }
}

}  // namespace

Control2TlvBlob ParseControl2Blob(ByteView blob) {
    std::optional<ByteView> cryptogram;
    std::optional<ByteView> newCredential;
    for (BlobReader items{blob}; !items.AtEnd();) {
        const u8 tag = items.U8();
        const ByteView value = items.Take(ReadLength(items));
        if (tag == control2_tag::kCryptogram) {
            cryptogram = value;
        } else if (tag == control2_tag::kNewCredential) {
            newCredential = value;
        }
    }
    if (!cryptogram || !newCredential) {
        throw ckeArgumentsBad{};
    }
    return {*cryptogram, *newCredential};
}

}  // namespace valcora
