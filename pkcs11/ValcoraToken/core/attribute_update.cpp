// Changing attributes of a stored object, by the cheapest way that a pulled card cannot leave half done.
#include <algorithm>
#include <memory>

#include "core/arguments.h"
#include "core/attribute_record.h"
#include "core/token_base.h"
#include "valcora/card_api.h"

namespace valcora {
namespace {

using Template = std::span<const CK_ATTRIBUTE>;

constexpr u32 kLengthFieldSize = 2;

enum class Destination { Memory, FileInOneCommand, File, Journal };

// Checks the whole template before it answers.
bool NeedsRebuild(IPKCSObject& object, Template changes) {
    bool outgrown = false;
    for (const CK_ATTRIBUTE& change : changes) {
        outgrown |= EntryToChange(object, change.type).DoesNotFit(change.ulValueLen);
        if (change.pValue == nullptr && change.ulValueLen != 0) {
            throw ckeArgumentsBad{};
        }
    }
    return outgrown;
}

void Apply(IToken& token, IPKCSObject& object, Template changes, Destination destination) {
    const bool write = destination != Destination::Memory;
    for (const CK_ATTRIBUTE& change : changes) {
        object.SetAttribute(&EntryToChange(object, change.type), write ? &token : nullptr, change.pValue,
                            change.ulValueLen, write, destination == Destination::FileInOneCommand,
                            destination == Destination::Journal);
    }
}

void UpdateRecords(ITokenBaseImp& token, IPKCSObject& object, Template changes) {
    if (changes.size() == 1 &&
        u64{EntryToChange(object, changes.front().type).reservedSize} + kLengthFieldSize <=
            token.GetMaxAttributeUpdateSize()) {
        Apply(token, object, changes, Destination::FileInOneCommand);
    } else if (token.QueryObjectSizeBeforeUpdating(&object)) {
        Apply(token, object, changes, Destination::File);
    } else {
        const u16 length = token.BeginObjectUpdating(&object, false);
        Apply(token, object, changes, Destination::Journal);
        token.EndObjectUpdating(&object, false, length);
    }
}

// Tries the changes on a copy, so that a full card leaves the host's object as it was.
u32 SizeAfterChanges(ITokenBaseImp& token, IPKCSObject& object, Template changes, IObjectFactory& factory) {
    const std::unique_ptr<IPKCSObject> copy{factory.Create(object.GetKind(), &token, 0)};
    if (copy == nullptr) {
        throw ckeHostMemory{};
    }
    token.CopyObjectVersion(&object, copy.get());
    std::for_each(object.AttributesBegin(), object.AttributesEnd(), [&](const PKCSAttributeEntry* entry) {
        if (entry == nullptr) {
            throw ckeGeneralError{};
        }
        Apply(token, *copy, {&entry->attribute, 1}, Destination::Memory);
    });
    return token.SetAttributesGetStoredSize(copy.get(), changes.data(), static_cast<u32>(changes.size()));
}

void Rebuild(ITokenBaseImp& token, IPKCSObject& object, Template changes, IObjectFactory* factory) {
    RequireNonNull(factory);
    const u32 size = SizeAfterChanges(token, object, changes, *factory);
    if (token.GetCardAPI()->GetFreeMemoryMin() < size) {
        object.onToken = true;
        throw ckeDeviceMemory{};
    }
    Apply(token, object, changes, Destination::Memory);
    token.BeginObjectUpdating(&object, true);
    token.EndObjectUpdating(&object, true, 0);
}

// The object's values and record offsets may no longer be those of its file, and a write by wrong offsets
// would wreck the file. A stamp from the past makes the next refresh load the object again.
void MarkStale(IPKCSObject& object) {
    if (auto* version = dynamic_cast<ValcoraObjectVersionData*>(object.GetVersionData())) {
        --version->stamp;
    }
}

}  // namespace

void ITokenBaseImp::SetAttributeValue(IPKCSObject* object, void*, const CK_ATTRIBUTE* attributes, u32 count,
                                      IObjectFactory* factory) {
    RequireNonNull(object);
    if (count != 0) {
        RequireNonNull(attributes);
    }
    const Template changes{attributes, count};
    const bool rebuild = NeedsRebuild(*object, changes);

    // Without a hash no cached copy is believed, so a failure leaves it withdrawn.
    WithHostCardLock([&] { EraseObjectHash(object); });
    UndoingOnFailure(
        [&] { rebuild ? Rebuild(*this, *object, changes, factory) : UpdateRecords(*this, *object, changes); },
        [&] { MarkStale(*object); });
    WithHostCardLock([&] { StoreObjectHash(object, true, true); });
}

}  // namespace valcora
