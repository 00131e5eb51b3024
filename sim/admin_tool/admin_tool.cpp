/*
 * Drives the officer's operations on a card through entry points looked up by name in a loaded
 * library. Each public operation hands Visit a callable that presents the answer to a challenge,
 * either bare or packed with a new credential. Visit opens the talker and transaction, has the
 * challenge enciphered and presented, and then unwinds in reverse order, keeping the first error.
 */
#include "sim/admin_tool/admin_tool.h"

#include <array>
#include <stdexcept>

#include "core/crypto/des_engine.h"

// decltype takes only the function's type from the declaration, so the call is type-checked while
// its address comes from the loaded library.
#define EXPORTED(name) Export<decltype(name)>(#name)

namespace valcora::sim {
namespace {

constexpr CK_RV kOk = ckeOK::kCode;

using Block = std::array<u8, kDesBlockSize>;

// A shorter key starts again from its beginning.
Block Encipher(ByteView key, const Block& challenge) {
    const auto part = [&](std::size_t index) {
        // A 16-byte key gives offsets 0, 8 and 16 % 16 = 0, so the third part repeats the first;
        // an 8-byte key gives 0 three times. An empty key would divide by zero.
        return key.subspan(index * kDesKeySize % key.size()).first<kDesKeySize>();
    };
    Block cryptogram{};
    TripleDes3KeyEncryptEcb(part(0), part(1), part(2), challenge, cryptogram);
    return cryptogram;
}

CK_RV FirstError(CK_RV earlier, CK_RV later) {
    return earlier != kOk ? earlier : later;
}

// `call` takes the talker, the blob and its length.
template <class Call>
AdminTool::Presenter WithBlob(std::string_view newCredential, Call call) {
    // The credential is captured as a view, so its characters must outlive the visit.
    return [=](TirelTalkerHandle talker, ByteView cryptogram) {
        const SecureBytes blob = AdminTool::Blob(cryptogram, newCredential);
        const u32 length = LengthOf(blob);
        return call(talker, blob.data(), &length);
    };
}

}  // namespace

AdminTool::AdminTool(const std::string& libraryFile, std::string readerName)
    : m_library(platform::LoadDynamicLibrary(libraryFile)), m_readerName(std::move(readerName)) {
    // A throw here skips the destructor, which is right, since there is no handle to unload.
    if (m_library == nullptr) {
        throw std::runtime_error{"cannot load " + libraryFile};
    }
}

AdminTool::~AdminTool() {
    platform::UnloadDynamicLibrary(m_library);
}

template <class Signature>
Signature* AdminTool::Export(const char* name) const {
    Signature* const function = platform::FindEntryPoint<Signature>(m_library, name);
    if (function == nullptr) {
        throw std::runtime_error{std::string{"the library does not export "} + name};
    }
    return function;
}

CK_RV AdminTool::Authenticate(std::string_view officerKey) const {
    return Visit(officerKey, [&](TirelTalkerHandle talker, ByteView cryptogram) {
        const u32 length = LengthOf(cryptogram);
        return EXPORTED(Control2ExtAuth)(talker, cryptogram.data(), &length);
    });
}

CK_RV AdminTool::InitUserPin(std::string_view officerKey, std::string_view pin) const {
    return Visit(officerKey, WithBlob(pin, [&](TirelTalkerHandle talker, const u8* blob, const u32* length) {
                     return EXPORTED(Control2ExtAuthAndInitUserPIN)(talker, nullptr, blob, length);
                 }));
}

CK_RV AdminTool::UnblockUserPin(std::string_view officerKey, std::string_view pin) const {
    // This export already has the signature that WithBlob calls, so it needs no lambda. It is
    // looked up before Visit starts, and a missing one throws before the card is touched.
    return Visit(officerKey, WithBlob(pin, EXPORTED(Control2ExtAuthAndUnblockUserPIN)));
}

CK_RV AdminTool::ChangeOfficerKey(std::string_view officerKey, std::string_view newKey) const {
    return Visit(officerKey,
                 WithBlob(newKey, [&](TirelTalkerHandle talker, const u8* blob, const u32* length) {
                     return EXPORTED(Control2ExtAuthAndChangeChalResSOPIN)(talker, nullptr, blob, length);
                 }));
}

CK_RV AdminTool::Visit(std::string_view officerKey, const Presenter& present) const {
    TirelTalkerHandle talker = nullptr;
    CK_RV result = EXPORTED(Control2CreateTalker)(&talker, m_readerName.c_str());
    if (result == kOk) {
        result = EXPORTED(Control2BeginTransaction)(talker);
    }
    if (result == kOk) {
        result = ChallengeAndPresent(talker, officerKey, present);
        // The call is an argument of FirstError, so it runs even when presenting failed, and its
        // own error counts only if nothing failed earlier. The officer is cleared while the
        // transaction still holds the card.
        result = FirstError(result, EXPORTED(Control2ClearExtAuth)(talker));
        result = FirstError(result, EXPORTED(Control2EndTransaction)(talker));
    }
    return FirstError(result, EXPORTED(Control2DestroyTalker)(talker));
}

CK_RV AdminTool::ChallengeAndPresent(TirelTalkerHandle talker, std::string_view officerKey,
                                     const Presenter& present) const {
    Block challenge{};
    const u32 length = LengthOf(challenge);
    const CK_RV result = EXPORTED(Control2GetChallenge)(talker, challenge.data(), &length);
    return result != kOk ? result : present(talker, Encipher(ViewOf(officerKey), challenge));
}

SecureBytes AdminTool::Blob(ByteView cryptogram, std::string_view newCredential) {
    ByteWriter blob;
    const auto append = [&](u8 tag, ByteView value) {
        // The length takes one byte, so a value may have at most 255. An 8-byte cryptogram and a
        // 6-byte PIN make 2 + 8 + 2 + 6 = 18 bytes.
        blob.U8(tag).U8(LowByte(LengthOf(value))).Append(value);
    };
    append(control2_tag::kCryptogram, cryptogram);
    append(control2_tag::kNewCredential, ViewOf(newCredential));
    return blob.Take();
}

}  // namespace valcora::sim
