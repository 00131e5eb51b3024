/*
 * Turns a card's objects into a map of text that tests can compare, and gives them direct access
 * to its files, change counter and the disk cache. TakeInventory first describes each object the
 * host lists, checking its values against its file and trying its key, and then searches the zones
 * for files and ids that no listed object accounts for. Such finds become entries of their own, so
 * two inventories are equal only if the leftovers are too.
 */
#include "tests/token/objects/support/object_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/attribute_record.h"
#include "core/crypto/sha1.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

std::filesystem::path CacheFolder() {
    return std::filesystem::path{SandboxAppDataFolder()} / "QenCerts";
}

// Gives names such as "PUBLIC 05 01". Trial picks out public keys by the start of such a name, so
// the form must not change alone.
std::string NameOf(const char* folder, u32 file) {
    return folder + (" " + ToHex(Bytes{HighByte(file), LowByte(file)}));
}

// Uses the key where it can: a private key signs and the signature is checked with the stored
// modulus. Kinds without a key count as working.
bool KeyWorks(sim::Host& host, const sim::Card& card, sim::Object& key) {
    switch (key.GetKind()) {
        case kPrivateKey:
            return sim::IsSignatureOf("text", host.Sign(key.handle, sim::Sha256DigestInfo("text")),
                                      key.Value(CKA_MODULUS));
        // Holds for one fixed key only, so any other AES key in an inventory is reported as
        // broken.
        case kSecretKey:
            // The first example of NIST SP 800-38A.
            return host.Encrypt(key.handle, Hex("6BC1BEE22E409F96E93D7E117393172A")) ==
                   Hex("3AD77BB40D7A3660A89ECAF32466EF97");
        case kPublicKey: {
            // The key's own file has the object's id in its low byte: id 3 gives 0x8103. Without
            // that file the key is broken.
            const sim::File* file = card.Find(card_folder::Of(key.Id().Class()), 0x8100 | key.Id().Id());
            return file != nullptr && file->key.rsa.n == key.Value(CKA_MODULUS);
        }
        default:
            return true;
    }
}

// Catches a stale copy, which can look just like an operation that has not happened.
bool IsInFile(sim::Object& object, CK_ATTRIBUTE_TYPE type, const sim::Card& card) {
    // The kind gives the high byte and the id the low one, so the first data object is file
    // 0x0501.
    const sim::File* file = card.Find(card_folder::Of(object.Id().Class()),
                                      static_cast<u16>(object.GetKind() | object.Id().Id()));
    if (file == nullptr) {
        return false;
    }
    ByteReader record{file->data};
    // Behind three bytes of the record come the length in two bytes and then the value.
    record.Skip(object.Entry(type).recordOffset + 3);
    return std::ranges::equal(record.Take(record.U16()), object.Value(type));
}

// Key material is left out: KeyWorks speaks for it, and only its maker ever sees the secret parts.
std::string Describe(sim::Object& object, const sim::Card& card) {
    ByteWriter values;
    for (const CK_ATTRIBUTE_TYPE type : sim::AttributeTypesOf(object.GetKind())) {
        const bool isKeyMaterial = type == CKA_MODULUS || IsPrivateKeyComponent(type) ||
                                   (type == CKA_VALUE && object.GetKind() == kSecretKey);
        if (isKeyMaterial || IsNeverStored(type)) {
            continue;
        }
        if (!IsInFile(object, type, card)) {
            return "differs from its file in attribute " + std::to_string(type);
        }
        const Bytes value = object.Value(type);
        // The length goes in front, so that "ab", "c" and "a", "bc" give different digests.
        values.U32(LengthOf(value)).Append(value);
    }
    const Bytes label = object.Value(CKA_LABEL);
    // Only a description that matches its file has a "#", and Trial relies on that.
    return std::string{label.begin(), label.end()} + " #" +
           ToHex(ByteView{Sha1Digest(values.View())}.first(4));
}

// The inventory must already hold the listed objects, or their files would all be reported here.
void AddLeftovers(Inventory& inventory, const sim::Card& card, const char* folder) {
    const auto requireListed = [&](u32 objectFile, const std::string& leftover) {
        if (!inventory.contains(NameOf(folder, objectFile))) {
            inventory[leftover] = "belongs to no object";
        }
    };
    for (const sim::File& file : card.FindDf(folder)->children) {
        const std::string name = NameOf(folder, file.id);
        if ((file.id & 0xF000) == 0x4000) {
            if (file.data.at(0) != 0) {
                inventory[name] = "has a pending id";
            }
            // The byte for an id is at id + 1: in file 0x4100, byte 4 stands for id 3 and calls
            // for object file 0x0103.
            for (u32 id = 1; id + 1 < file.data.size(); ++id) {
                if (file.data[id + 1] != 0) {
                    requireListed((file.id & 0x0F00) | id, name + " id " + std::to_string(id));
                }
            }
        } else if (file.id == 0xD000 && file.data.at(2) != 0xD0) {
            inventory[name] = "is not idle";
        } else if (file.id != 0 && file.id < 0xB000) {
            // The mask leads from a key's file to its object, 0x8103 to 0x0103, and leaves an
            // object's own file as it is.
            requireListed(file.id & 0x0FFF, name + " (file)");
        }
    }
}

}  // namespace

// The reference is to the card's own file, so writing through it changes the card.
sim::File& ObjectsTest::FileAt(std::string_view folder, u16 id) {
    sim::File* file = card.Find(folder, id);
    if (file == nullptr) {
        throw std::out_of_range{"no file " + NameOf(std::string{folder}.c_str(), id)};
    }
    return *file;
}

std::string ObjectsTest::ChangeCounter() {
    return ToHex(ByteView{FileAt("QENCARDMOD", 0x4001).data}.last(4));
}

// Replaces the end of the file, so it takes at most four bytes.
void ObjectsTest::SetChangeCounter(std::string_view bytes) {
    std::ranges::copy(Hex(bytes), FileAt("QENCARDMOD", 0x4001).data.end() - 4);
}

std::size_t ObjectsTest::ReadsOf(u16 file) const {
    // For file 0x0501 this is 8B 81 02 05 01, looked for anywhere in a read command.
    const Bytes fileItem{0x8B, 0x81, 0x02, HighByte(file), LowByte(file)};
    return std::ranges::count_if(card.Log(), [&](const sim::LogEntry& entry) {
        const Bytes& command = entry.command;
        return sim::StartsWith({0x80, 0x30, 0xB0})(command) &&
               std::search(command.begin(), command.end(), fileItem.begin(), fileItem.end()) != command.end();
    });
}

void ObjectsTest::Store(ObjectKind kind, IPKCSObject& object) {
    host.InBracket(
        [&](ICardAPI&) { host.Files().CreateObject(nullptr, nullptr, kind, &object, nullptr, 0); });
}

Inventory TakeInventory(sim::Host& host, const sim::Card& card) {
    sim::ObjectHandles handles = host.List();
    for (const ObjectKind kind : {kPublicKey, kSecretKey, kData, kOther}) {
        const sim::ObjectHandles more = host.List(kind, ObjectScope::Sorvek);
        handles.insert(handles.end(), more.begin(), more.end());
    }
    Inventory inventory;
    for (const ObjectHandle handle : handles) {
        sim::Object& object = host.ObjectAt(handle);
        // An object that is listed twice lands on the same name and is counted once.
        inventory[NameOf(card_folder::Of(object.Id().Class()), object.GetKind() | object.Id().Id())] =
            Describe(object, card) + (KeyWorks(host, card, object) ? "" : " with a broken key");
    }
    for (const ObjectClass zone : kZones) {
        AddLeftovers(inventory, card, card_folder::Of(zone));
    }
    return inventory;
}

CacheFiles ReadDiskCache() {
    CacheFiles files;
    std::error_code noFolder;
    // With the error code, a missing folder gives an empty result instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator{CacheFolder(), noFolder}) {
        files[entry.path().filename().string()] = ReadWholeFile(entry.path().string());
    }
    return files;
}

void WriteDiskCache(const CacheFiles& files) {
    // Files that are not in the map must not survive from an earlier cache.
    EmptyDiskCache();
    std::filesystem::create_directory(CacheFolder());
    for (const auto& [name, content] : files) {
        std::ofstream{CacheFolder() / name, std::ios::binary} << content;
    }
}

}  // namespace valcora::test
