// The token's copies of the card's allocation files and hash files.
#pragma once

#include <memory>

#include "cardapi/admin_file.h"
#include "token/cache/card_hash_file.h"

namespace valcora {

class ValcoraToken;

class ObjectCaches final : public IAdminFileOwner {
public:
    // Touches neither the card nor the token, which is still being built.
    explicit ObjectCaches(ValcoraToken& token);

    // Kinds without a file of their own share that of the secret keys.
    AdminFile& AdminFileOf(ObjectKind kind);
    CardHashFile& HashFileOf(ObjectClass zone);

    // Stop trusting what was read.
    void InvalidateAdminFiles() noexcept;
    void InvalidateHashFiles() noexcept;

    ValcoraCardAPI& Card() override;
    void RequireSameCard() override;
    u32 ReadObjectChangeCounter(bool fromCard) override;
    void WriteObjectChangeCounter(u32 value) override;
    AdminFileSharedState& SharedSlot(ObjectKind kind, ObjectClass zone) override;
    void EraseCertificateHash(const ValcoraObjectId& id) override;
    void DeleteCachedCertificate(const ValcoraObjectId& id) override;
    ObjectRemains InspectPendingObject(const ObjectLocation& object) override;
    bool IsUserLoggedIn() override;
    void WithUserVerified(const std::function<void()>& work) override;

private:
    ValcoraToken& m_token;
    std::array<std::unique_ptr<AdminFile>, kAllocatedKinds.size()> m_adminFiles;
    std::array<CardHashFile, 3> m_hashFiles;  // Public, private, the maker's.
};

}  // namespace valcora
