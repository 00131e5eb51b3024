// ValcoraCardAPI: hashing on the card, and naming the card key behind a host's object.
#include <algorithm>
#include <memory>
#include <optional>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/object_location.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "valcora/host_objects.h"
#include "valcora/pkcs11_types.h"

namespace valcora {
namespace {

// P2 of HASH WITH ALGORITHM.
constexpr u8 kHashData = 0x80;
constexpr u8 kHashKey = 0x89;

constexpr u8 kMorePieces = 0x10;

// What stands for a key in the hash input: this tag and length, then the key's file id.
constexpr u16 kKeyReferenceHeader = 0x3602;
constexpr u32 kKeyReferenceSize = 4;

u8 HashAlgorithm(u32 mechanism) {
    switch (mechanism) {
        case CKM_SHA_1:
            return 1;
        case CKM_MD5:
            return 2;
        case CKM_SHA256:
            return 4;
        case CKM_SHA384:
            return 5;
        default:
            return 6;  // SHA-512
    }
}

const char* FolderOf(IPKCSObject& object) {
    return card_folder::Of(ZoneOf(object));
}

u16 KeyFileOf(IPKCSObject& object) {
    return card_file::KeyFile(object.GetKind(), As<ValcoraObjectId>(Required(object.GetObjectId())).Id());
}

class ValcoraDigestDataChunk final : public IDigestDataChunk {
public:
    explicit ValcoraDigestDataChunk(ByteView bytes, std::optional<StringFID> folder = std::nullopt)
        : keyFolder(std::move(folder)) {
        data.assign(bytes.begin(), bytes.end());
    }
    ~ValcoraDigestDataChunk() override { SecureWipe(data.data(), data.size()); }

    std::optional<StringFID> keyFolder;  // Set when the data stands for a key.
};

}  // namespace

FIDInDFPathFID* ValcoraCardAPI::GetObjectPath(IPKCSObject& object) {
    return std::make_unique<FIDInDFPathFID>(KeyFileOf(object), FolderOf(object)).release();
}

IDigestDataChunk* ValcoraCardAPI::MakeDigestChunk(const u8* data, u32 length) {
    return std::make_unique<ValcoraDigestDataChunk>(RequiredBytes(data, length)).release();
}

IDigestDataChunk* ValcoraCardAPI::MakeObjectDigestChunk(IPKCSObject& object) {
    const SecureBytes reference = ByteWriter{}.U16(kKeyReferenceHeader).U16(KeyFileOf(object)).Take();
    return std::make_unique<ValcoraDigestDataChunk>(reference, StringFID{FolderOf(object)}).release();
}

void ValcoraCardAPI::DigestChunks(u32 mechanism, const IDigestDataChunk& chunk, bool more, u8* out,
                                  u32* outLength) {
    const auto& keyFolder = As<ValcoraDigestDataChunk>(chunk).keyFolder;
    if (keyFolder) {
        Digest(mechanism, kHashKey, &*keyFolder, chunk.data, more, out, Required(outLength));
    } else {
        Digest(mechanism, kHashData, nullptr, chunk.data, more, out, Required(outLength));
    }
}

u32 ValcoraCardAPI::DigestOnCard(const IFID& path, u32 mechanism, bool more, u8 p2, u8* data, u32 length,
                                 u8* out, u32* outLength) {
    const auto [folder, file] = SplitPath(path);
    const ByteView input = RequiredBytes(data, length);
    if (p2 == kHashKey) {
        if (input.size() < kKeyReferenceSize) {
            throw ckeArgumentsBad{};
        }
        data[2] = HighByte(file.Id());
        data[3] = LowByte(file.Id());
    }
    Digest(mechanism, p2, p2 == kHashKey ? &folder : nullptr, input, more, out, Required(outLength));
    return *outLength;
}

void ValcoraCardAPI::Digest(u32 mechanism, u8 p2, const IFID* keyFolder, ByteView data, bool more, u8* out,
                            u32& outLength) {
    // The command cannot go without data, so nothing would close the hash and fetch its result.
    if (data.empty() && !more) {
        throw ckeDataLenRange{};
    }
    // The caller's length changes only with the result, so that after a failure it still gives the room.
    const u32 room = outLength;
    u32 received = room;
    ByteReader pieces{data};
    while (!pieces.AtEnd()) {
        const ByteView piece = pieces.Take(std::min(pieces.Remaining(), kMaxPieceSize));
        const u8 chaining = more || !pieces.AtEnd() ? kMorePieces : 0;
        if (keyFolder != nullptr) {
            SelectDF(*keyFolder);
        }
        received = room;
        Check(TirelHashWithAlgorithm(m_talker, HashAlgorithm(mechanism), chaining, p2, piece.data(),
                                     LengthOf(piece), out, &received, &m_lastSW));
    }
    outLength = received;
}

}  // namespace valcora
