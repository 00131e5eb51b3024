// The token's copies of the card's allocation files and hash files.
#pragma once

namespace valcora {

class ValcoraToken;

class ObjectCaches {
public:
    // Touches neither the card nor the token, which is still being built.
    explicit ObjectCaches(ValcoraToken& token);

    // Stop trusting what was read.
    void InvalidateAdminFiles() noexcept;
    void InvalidateHashFiles() noexcept;
};

}  // namespace valcora
