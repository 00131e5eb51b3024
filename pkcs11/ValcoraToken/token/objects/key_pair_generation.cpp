// Having the card generate an RSA pair. Both object files are made first, with room for the modulus, so that
// a full card is found out before the slow part.
#include "cardapi/arguments.h"
#include "core/log.h"
#include "token/objects/key_material.h"
#include "token/objects/object_caches.h"
#include "token/objects/object_file.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

// As the file of a public key: the card makes none.
constexpr u16 kNoPublicKeyFile = 0;

// Support staff follow a generation in the log by these marks.
template <class... Marks>
void Trace(Marks... marks) {
    (LogSecondary(" ValcoraToken::GenerateKeyPairObjects - ", marks), ...);
}

}  // namespace

// What both ways of generating share. It refers to the host's objects without owning them, so it
// must not outlive the call. The size has passed RequireModulusBits by then, so it fits u16 and
// divides evenly into bytes.
struct ValcoraToken::KeyPairRequest {
    IPKCSObject& publicKey;
    IPKCSObject& privateKey;
    u16 bits;
    SecureBytes exponent;
    bool hasKeyFileData;

    // Must run before StartObject, which makes the files from these values: for 2048 bits each
    // object gets 256 zero bytes, the length that the real modulus will need. Both objects must
    // already have the attributes, or SetValue throws. The private key takes its public exponent
    // from the public key's object.
    void ReserveRoom() const {
        const Bytes placeholder(bits / 8);
        SetValue(publicKey, CKA_MODULUS, placeholder);
        SetValue(privateKey, CKA_MODULUS, placeholder);
        SetValue(privateKey, CKA_PUBLIC_EXPONENT, exponent);
    }

    void Generate(ICardAPI& card, const IFID& publicPath, const IFID& privatePath) const {
        card.GenerateRSAKeyPair(publicPath, privatePath, bits, exponent.data(), LengthOf(exponent));
        // Set only once the card has made the pair, and never cleared here.
        privateKey.ownKeyFile |= hasKeyFileData;
    }

    // Read from the private key, since the card may have made no public key file.
    Bytes ReadModulus(ICardAPI& card, const IFID& privatePath) const {
        Bytes modulus(bits / 8);
        u32 length = LengthOf(modulus);
        card.GetRSAPublicModulus(privatePath, modulus.data(), &length);
        if (length == 0) {
            throw ckeDeviceError{};
        }
        modulus.resize(length);
        return modulus;
    }
};

void ValcoraToken::GenerateKeyPairObjects(void*, void*, IPKCSObject* publicKey, IPKCSObject* privateKey,
                                          const u8* keyFileData, u32 keyFileDataLength) {
    Trace("begin");
    CheckTokenPresent();
    Trace(1);
    // Required checks the pointer here, which is why the lines below can dereference publicKey
    // directly.
    const CK_ULONG bits = RequiredUlong(Required(publicKey), CKA_MODULUS_BITS);
    Trace(2);
    RequireModulusBits(bits, m_cardSecureMode);
    Trace("2.5");
    const KeyPairRequest request{*publicKey, Required(privateKey), static_cast<u16>(bits),
                                 SecureCopy(RequiredValue(*publicKey, CKA_PUBLIC_EXPONENT)),
                                 !ViewOf(keyFileData, keyFileDataLength).empty()};
    RequireExponentSize(request.exponent);
    request.ReserveRoom();
    Trace(3, 4, 5);

    const auto generate = [&] {
        // Only the public key's flag decides; either way the private key is stored on the card.
        publicKey->IsTokenObject() ? GenerateStoredPair(request) : GeneratePairWithSessionPublicKey(request);
    };
    // The lock spans the whole generation, because the NoLocks calls inside rely on it. A failure
    // only adds marks 19 and 20 to the log; the pending objects are left to the next reader of the
    // allocation file.
    UndoingOnFailure([&] { WithHostCardLock(generate); }, [] { Trace(19, 20); });
    Trace("end");
}

void ValcoraToken::GenerateStoredPair(const KeyPairRequest& request) {
    Trace(6);
    KeyPairAdminFile adminFiles{Caches().AdminFileOf(object_kind::kPrivateKey),
                                Caches().AdminFileOf(object_kind::kPublicKey)};
    ValcoraObjectId publicId{0, ZoneOf(request.publicKey)};
    ValcoraObjectId privateId{0, ZoneOf(request.privateKey)};
    u32 counter = 0;
    // One call allocates both ids, and both objects are started with the same counter.
    adminFiles.BeginCreateNoLocks(publicId.Class(), publicId, privateId.Class(), privateId, counter);
    Trace("6.1");
    // An id of 0 means that no room was found, and a pair needs both.
    if (publicId.Id() == 0 || privateId.Id() == 0) {
        Trace("6.5");
        throw ckeDeviceMemory{};
    }

    Trace(7, 8);
    const ObjectLocation publicKey = LocationOf(object_kind::kPublicKey, &publicId);
    const ObjectLocation privateKey = LocationOf(object_kind::kPrivateKey, &privateId);
    // The private key's location goes along because its file is not started yet: if the public
    // key's file turns out to exist, the private key's allocation is withdrawn too.
    const ObjectFileHeaderBytes publicHeader =
        StartObject(publicKey, request.publicKey, counter, &privateKey);
    // When this one finds its file there, the public key stays pending: its file is this generation's own.
    const ObjectFileHeaderBytes privateHeader = StartObject(privateKey, request.privateKey, counter);
    Trace(9);

    // The card fills a public key only beside the private one.
    const bool sameZone = publicKey.zone == privateKey.zone;
    request.Generate(Card(), publicKey.PathOf(sameZone ? publicKey.KeyFile() : kNoPublicKeyFile),
                     privateKey.KeyPath());
    Trace(10);
    const Bytes modulus = request.ReadModulus(Card(), privateKey.KeyPath());
    Trace(11);
    // In different zones the card was given file 0 for the public key, so its key file is made
    // here from the modulus just read.
    if (!sameZone) {
        Card().CreateRSAPublicKey(publicKey.KeyPath(), modulus.data(), LengthOf(modulus),
                                  request.exponent.data(), LengthOf(request.exponent));
    }
    Trace(12);
    PublishModulus(request, modulus);
    Trace(13);

    // Both files are finished before the pending marks go. Calling FinishObject for one key after
    // the other would let a cut in between keep half a pair.
    FinishObjectFile(publicKey, publicHeader);
    FinishObjectFile(privateKey, privateHeader);
    adminFiles.EndUpdateNoLocks(publicKey.zone, privateKey.zone);
}

void ValcoraToken::GeneratePairWithSessionPublicKey(const KeyPairRequest& request) {
    Trace(14);
    u32 counter = 0;
    const ObjectLocation privateKey = AllocateObject(object_kind::kPrivateKey, request.privateKey, counter);
    Trace(15, 16);
    const ObjectFileHeaderBytes header = StartObject(privateKey, request.privateKey, counter);
    // The public key has no file on the card, so the path names file 0 in the folder of its zone.
    request.Generate(Card(), FIDInDFPathFID{kNoPublicKeyFile, card_folder::Of(ZoneOf(request.publicKey))},
                     privateKey.KeyPath());
    // StartObject sets the kind of a stored object; this public key never passes through it.
    request.publicKey.SetKind(object_kind::kPublicKey);
    Trace(17);
    // Has to follow Generate and precede FinishObject, so that a private key whose record still
    // holds the zero placeholder stays pending.
    PublishModulus(request, request.ReadModulus(Card(), privateKey.KeyPath()));
    Trace(18);
    FinishObject(privateKey, header);
}

// The host writes it to the file of each object that has one.
void ValcoraToken::PublishModulus(const KeyPairRequest& request, ByteView modulus) {
    for (IPKCSObject* key : {&request.publicKey, &request.privateKey}) {
        key->SetAttribute(&RequiredEntry(*key, CKA_MODULUS), this, modulus.data(), LengthOf(modulus), true,
                          false, false);
    }
}

}  // namespace valcora
