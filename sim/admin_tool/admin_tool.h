// A stand-in for an administration tool. It loads the built library and calls nothing but its Control2
// exports.
//
//     const sim::AdminTool tool{"ValcoraToken.dll", readerName};
//     CK_RV result = tool.UnblockUserPin(officerKey, "new PIN");
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/bytes.h"
#include "platform/dynamic_library.h"
#include "valcora/control2.h"

namespace valcora::sim {

// An officer's key has 8, 16 or 24 bytes.
class AdminTool {
public:
    // Throws std::runtime_error when the library cannot be loaded.
    AdminTool(const std::string& libraryFile, std::string readerName);
    ~AdminTool();
    AdminTool(const AdminTool&) = delete;
    AdminTool& operator=(const AdminTool&) = delete;

    // Each is a whole visit to the card.
    CK_RV Authenticate(std::string_view officerKey) const;
    CK_RV InitUserPin(std::string_view officerKey, std::string_view pin) const;
    CK_RV UnblockUserPin(std::string_view officerKey, std::string_view pin) const;
    CK_RV ChangeOfficerKey(std::string_view officerKey, std::string_view newKey) const;

    // Connects, begins a transaction, works out the answer to a challenge and gives it to `present`. Then it
    // clears the officer and lets go of the card, also after a failure. Returns the first error.
    using Presenter = std::function<CK_RV(TirelTalkerHandle talker, ByteView cryptogram)>;
    CK_RV Visit(std::string_view officerKey, const Presenter& present) const;

    // The two items in their shortest form.
    static SecureBytes Blob(ByteView cryptogram, std::string_view newCredential);

private:
    CK_RV ChallengeAndPresent(TirelTalkerHandle talker, std::string_view officerKey,
                              const Presenter& present) const;

    // Throws std::runtime_error for a missing export.
    template <class Signature>
    Signature* Export(const char* name) const;

    platform::Handle m_library;
    std::string m_readerName;
};

}  // namespace valcora::sim
