// What the tests of the object store share.
#pragma once

#include <map>

#include "cardapi/card_layout.h"
#include "tests/support/hex.h"
#include "tests/token/support/samples.h"
#include "tests/token/support/sweep.h"

namespace valcora::test {

using namespace object_kind;
using sim::Binary;
using sim::Number;
using sim::ObjectHandle;
using sim::Text;

inline constexpr ObjectClass kZones[] = {ObjectClass::Public, ObjectClass::Private, ObjectClass::Sorvek};

// A host whose user is logged in.
struct UserHost : sim::Host {
    explicit UserHost(const Rig& rig, const sim::HostOptions& options = {})
        : Host(LinkedLibrary(), rig.reader.Name(), options) {
        Login(CKU_USER, kUserPin);
    }
};

class ObjectsTest : public TokenTest {
protected:
    explicit ObjectsTest(sim::Card start = InitialisedCard()) : TokenTest(std::move(start)) {
        host.Login(CKU_USER, kUserPin);
    }

    // Throws when the card has no such file.
    sim::File& FileAt(std::string_view folder, u16 id);

    // The four bytes on the card, in hexadecimal.
    std::string ChangeCounter();
    void SetChangeCounter(std::string_view bytes);

    // How many commands since the log was last cleared read this file.
    std::size_t ReadsOf(u16 file) const;

    // Stores an object that the host would not make.
    void Store(ObjectKind kind, IPKCSObject& object);
};

// Every object that a logged-in host lists, by folder and file, with its values and whether its key works;
// and whatever else is in the zones that should not be.
using Inventory = std::map<std::string, std::string>;
Inventory TakeInventory(sim::Host& host, const sim::Card& card);

// The disk cache's files, by name.
using CacheFiles = std::map<std::string, std::string>;
CacheFiles ReadDiskCache();
void WriteDiskCache(const CacheFiles& files);

}  // namespace valcora::test
