#include "cardapi/admin_file.h"

#include <algorithm>
#include <atomic>

#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "core/error_handling.h"
#include "core/log.h"

namespace valcora {
namespace {

// The file: the pending id, an unused byte, then one byte for each id from 1 on.
constexpr u16 kPendingOffset = 0;
constexpr u16 kHeaderSize = 2;
constexpr u8 kNoId = 0;
constexpr u8 kFree = 0;
constexpr u8 kTaken = 1;

constexpr u16 OffsetOf(unsigned id) {
    return static_cast<u16>(id + 1);
}

bool IsListed(ObjectClass zone, ObjectKind kind, ObjectScope scope) {
    const bool wantsPrivate = scope == ObjectScope::Private || scope == ObjectScope::All;
    const bool wantsPublic = scope == ObjectScope::Public || scope == ObjectScope::All;
    if (zone != ObjectClass::Sorvek) {
        return zone == ObjectClass::Private ? wantsPrivate : wantsPublic;
    }
    return scope == ObjectScope::Sorvek || (kind == object_kind::kPrivateKey && wantsPrivate) ||
           (kind == object_kind::kCertificate && (wantsPrivate || wantsPublic));
}

}  // namespace

unsigned AdminFile::ZoneImage::LastId() const {
    return length > kHeaderSize ? length - kHeaderSize : 0;
}

bool AdminFile::ZoneImage::IsTaken(unsigned id) const {
    return id != PendingId() && id != kNoId && id <= LastId() && bytes[OffsetOf(id)] != kFree;
}

AdminFile::ZoneImage& AdminFile::GetZoneImage(ObjectClass zone) {
    if (zone == ObjectClass::Private) {
        return m_zones[0];
    }
    return zone == ObjectClass::Public ? m_zones[1] : m_zones[2];
}

FIDInDFPathFID AdminFile::PathIn(ObjectClass zone) const {
    return {card_file::AllocationFile(m_kind), card_folder::Of(zone)};
}

void AdminFile::InvalidateCache() noexcept {
    m_zones = {};
}

bool AdminFile::IsCurrent(ObjectClass zone, u32 counter) {
    const ZoneImage& image = GetZoneImage(zone);
    return image.valid && image.stamp == counter;
}

const std::vector<ValcoraObjectId>& AdminFile::GetUsedObjectIds(ObjectScope scope) {
    m_usedIds.clear();
    for (const ObjectClass zone : {ObjectClass::Sorvek, ObjectClass::Public, ObjectClass::Private}) {
        if (!IsListed(zone, m_kind, scope)) {
            continue;
        }
        ReadFileContentsNoLocks(zone);
        const ZoneImage& image = GetZoneImage(zone);
        for (unsigned id = 1; id <= image.LastId(); ++id) {
            if (image.IsTaken(id)) {
                m_usedIds.emplace_back(static_cast<u8>(id), zone);
            }
        }
    }
    return m_usedIds;
}

void AdminFile::ReadFileContentsNoLocks(ObjectClass zone) {
    ReadZone(zone, false);
}

void AdminFile::ReadZone(ObjectClass zone, bool forChange) {
    LogSecondary(" AdminFile::ReadFileContentsNoLocks - begin");
    m_token.RequireSameCard();
    LogSecondary(" AdminFile::ReadFileContentsNoLocks - 1");
    LogSecondary(" AdminFile::ReadFileContentsNoLocks - 2");
    const u32 counter = m_token.ReadObjectChangeCounter(forChange);
    // Every process of the session can write the shared slot, and the counter that makes it look current
    // stands in the same block. A forged slot may hide objects from a listing; a change that built on it
    // would hand out an id in use and have the clean-up delete that object. So a change reads the file.
    if (forChange || !TakeFromSharedSlot(zone, counter)) {
        ReadFromCard(zone, counter);
    }
    LogSecondary(" AdminFile::ReadFileContentsNoLocks - end");
}

bool AdminFile::TakeFromSharedSlot(ObjectClass zone, u32 counter) {
    // A copy, so that the length that is checked is the length that is used.
    const AdminFileSharedState slot = GetSharedState(zone);
    if (slot.valid == 0 || slot.counter != counter || slot.length > kMaxFileSize) {
        return false;
    }
    ZoneImage& image = GetZoneImage(zone);
    image = {.length = slot.length, .stamp = counter, .valid = true};
    for (unsigned id = 1; id <= image.LastId(); ++id) {
        image.bytes[OffsetOf(id)] = slot.entries[id] != kFree ? kTaken : kFree;
    }
    return true;
}

void AdminFile::ReadFromCard(ObjectClass zone, u32 counter) {
    LogSecondary(" AdminFile::ReadFileContentsNoLocks - 3");
    Distrust(zone);
    ZoneImage image{.length = kMaxFileSize, .stamp = counter};
    m_token.Card().ReadBinary(PathIn(zone), 0, &image.length, image.bytes.data());
    GetZoneImage(zone) = image;

    LogSecondary(" AdminFile::ReadFileContentsNoLocks - 4");
    if (image.PendingId() != kNoId) {
        RecoverPendingNoLocks(zone);
    }
    LogSecondary(" AdminFile::ReadFileContentsNoLocks - 5");
    Publish(zone);
}

// Copies the image to the shared slot. Both are valid unless an id is pending.
void AdminFile::Publish(ObjectClass zone) {
    ZoneImage& image = GetZoneImage(zone);
    AdminFileSharedState& slot = GetSharedState(zone);
    image.valid = image.PendingId() == kNoId;

    // The fences keep a process that is killed here from leaving a half-filled slot valid.
    slot.valid = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.counter = image.stamp;
    slot.length = image.length;
    for (unsigned id = 1; id < slot.entries.size(); ++id) {
        slot.entries[id] = image.IsTaken(id) ? image.bytes[OffsetOf(id)] : kFree;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    slot.valid = image.valid ? 1 : 0;
}

void AdminFile::Distrust(ObjectClass zone) {
    GetZoneImage(zone).valid = false;
    GetSharedState(zone).valid = 0;
}

ValcoraObjectId AdminFile::BeginCreateNoLocks(ObjectClass zone, u32& counter, bool advanceCounter) {
    LogSecondary(" AdminFile::BeginCreateNoLocks - begin");
    ReadZone(zone, true);
    LogSecondary(" AdminFile::BeginCreateNoLocks - 1");
    PrepareChange(zone, advanceCounter);

    LogSecondary(" AdminFile::BeginCreateNoLocks - 2");
    const ZoneImage& image = GetZoneImage(zone);
    unsigned id = 1;
    while (image.IsTaken(id)) {
        ++id;
    }
    if (id > image.LastId()) {
        LogSecondary(" AdminFile::BeginCreateNoLocks - 3");
        return {kNoId, zone};
    }

    const ValcoraObjectId object{static_cast<u8>(id), zone};
    if (m_kind == object_kind::kCertificate) {
        m_token.EraseCertificateHash(object);
    }
    MarkPending(zone, object.Id(), kTaken);
    LogSecondary(" AdminFile::BeginCreateNoLocks - 3");
    LogSecondary(" AdminFile::BeginCreateNoLocks - 4");
    counter = image.stamp;
    LogSecondary(" AdminFile::BeginCreateNoLocks - end objId = ", object.GetIdString());
    return object;
}

void AdminFile::BeginDestroyNoLocks(ObjectClass zone, const ValcoraObjectId& object) {
    ReadZone(zone, true);
    if (object.Id() == kNoId || object.Id() > GetZoneImage(zone).LastId()) {
        throw ckeObjectHandleInvalid{};
    }
    PrepareChange(zone, true);
    if (m_kind == object_kind::kCertificate) {
        m_token.EraseCertificateHash({object.Id(), zone});
        m_token.DeleteCachedCertificate({object.Id(), zone});
    }
    MarkPending(zone, object.Id(), kFree);
}

void AdminFile::PrepareChange(ObjectClass zone, bool advanceCounter) {
    ZoneImage& image = GetZoneImage(zone);
    // The file has room for one mark. Overwriting it would make a half-made object permanent.
    if (image.PendingId() != kNoId) {
        throw ckeDeviceError{};
    }
    if (advanceCounter) {
        const u32 next = NextObjectChangeCounter(image.stamp);
        m_token.WriteObjectChangeCounter(next);
        image.stamp = next;
        Publish(zone);
    }
}

void AdminFile::MarkPending(ObjectClass zone, u8 id, u8 state) {
    Distrust(zone);
    WriteByteNoLocks(zone, kPendingOffset, id);
    WriteByteNoLocks(zone, OffsetOf(id), state);
    GetSharedState(zone).entries[id] = state;
}

void AdminFile::EndUpdateNoLocks(ObjectClass zone) {
    const bool begun = GetZoneImage(zone).PendingId() != kNoId;
    WriteByteNoLocks(zone, kPendingOffset, kNoId);
    if (begun) {
        Publish(zone);
    }
}

void AdminFile::WithdrawNoLocks(ObjectClass zone) {
    const u8 id = GetZoneImage(zone).PendingId();
    if (id == kNoId) {
        return;
    }
    WriteByteNoLocks(zone, OffsetOf(id), kFree);
    EndUpdateNoLocks(zone);
}

void AdminFile::WriteByteNoLocks(ObjectClass zone, u16 offset, u8 value) {
    if (offset >= kMaxFileSize) {
        throw ckeArgumentsBad{};
    }
    m_token.Card().UpdateBinary(PathIn(zone), offset, 1, &value, false);
    GetZoneImage(zone).bytes[offset] = value;
}

void AdminFile::RecoverPendingNoLocks(ObjectClass zone) {
    // In the public and the maker's zones anybody may write this file, so the mark only says where to look.
    // What decides is what is left of the object, which in the maker's zone only the user can have written.
    const ObjectRemains remains =
        m_token.InspectPendingObject({m_kind, GetZoneImage(zone).PendingId(), zone});
    if (remains == ObjectRemains::Whole) {
        SettlePendingId(zone, kTaken);
        return;
    }
    if (zone != ObjectClass::Sorvek) {
        // Whoever could read the file may delete here, so what else is left of the id goes too.
        RemovePendingObject(zone);
    } else if (remains == ObjectRemains::Nothing) {
        // Only the user deletes in this zone, and nothing of the object is left that would be worth the PIN.
        SettlePendingId(zone, kFree);
    } else {
        m_token.WithUserVerified([&] { RemovePendingObject(zone); });
    }
}

// Gives the pending id the state and clears the mark.
void AdminFile::SettlePendingId(ObjectClass zone, u8 state) {
    const ZoneImage& image = GetZoneImage(zone);
    const u8 id = image.PendingId();
    if (id <= image.LastId() && image.bytes[OffsetOf(id)] != state) {
        WriteByteNoLocks(zone, OffsetOf(id), state);
    }
    WriteByteNoLocks(zone, kPendingOffset, kNoId);
}

void AdminFile::RemovePendingObject(ObjectClass zone) {
    const ZoneImage& image = GetZoneImage(zone);
    const u8 id = image.PendingId();
    ValcoraCardAPI& card = m_token.Card();
    const bool deleted = IgnoringCardErrors([&] { DeleteObjectFiles(card, {m_kind, id, zone}); });

    // What the card denies even to the user is there to stay, and keeps its id.
    if (!deleted && !(card.Answered(card_status::kAccessDenied) && m_token.IsUserLoggedIn())) {
        return;
    }
    if (id <= image.LastId()) {
        WriteByteNoLocks(zone, OffsetOf(id), deleted ? kFree : kTaken);
    }
    WriteByteNoLocks(zone, kPendingOffset, kNoId);
}

void KeyPairAdminFile::BeginCreateNoLocks(ObjectClass publicZone, ValcoraObjectId& publicId,
                                          ObjectClass privateZone, ValcoraObjectId& privateId, u32& counter) {
    publicId = m_publicKeys.BeginCreateNoLocks(publicZone, counter, true);
    privateId = m_privateKeys.BeginCreateNoLocks(privateZone, counter, true);
}

void KeyPairAdminFile::EndUpdateNoLocks(ObjectClass publicZone, ObjectClass privateZone) {
    m_publicKeys.EndUpdateNoLocks(publicZone);
    m_privateKeys.EndUpdateNoLocks(privateZone);
}

}  // namespace valcora
