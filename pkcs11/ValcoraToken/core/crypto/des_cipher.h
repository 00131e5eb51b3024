// DES (FIPS 46-3) on single blocks. Chaining, padding and MACs are the caller's.
#pragma once

#include <array>

#include "core/bytes.h"

namespace valcora {

inline constexpr std::size_t kDesBlockSize = 8;
inline constexpr std::size_t kDesKeySize = 8;

// Parity bits are neither used nor checked.
using DesKeyView = std::span<const u8, kDesKeySize>;
using DesBlockView = std::span<const u8, kDesBlockSize>;
using MutableDesBlockView = std::span<u8, kDesBlockSize>;

// Shares nothing with other ciphers, so it needs no lock. A new cipher is ready for SetKey in the standard
// mode, and wipes its key schedule when it goes.
class DesCipher {
public:
    enum class Mode {
        Standard,
        NoPermutations,  // Without the initial and the final permutation.
        RawSchedule,     // As NoPermutations, and SetKey takes 16 round keys of eight 6-bit groups.
    };

    // Chooses the mode. Further calls change nothing until Done.
    void Init(Mode mode = Mode::Standard);

    // Takes 8 bytes, or 128 in Mode::RawSchedule; ckeArgumentsBad otherwise.
    void SetKey(ByteView key);

    void EncryptBlock(MutableDesBlockView block) const { Transform(block, Direction::Encrypt); }
    void DecryptBlock(MutableDesBlockView block) const { Transform(block, Direction::Decrypt); }

    // Forgets the key and the mode.
    void Done() noexcept { *this = DesCipher{}; }

private:
    enum class Direction { Encrypt, Decrypt };

    static constexpr std::size_t kRounds = 16;
    static constexpr std::size_t kGroups = 8;

    void DeriveSchedule(ByteView key);
    void Transform(MutableDesBlockView block, Direction direction) const;

    SecureArray<kRounds * kGroups> m_schedule;
    Mode m_mode = Mode::Standard;
    bool m_modeChosen = false;
};

}  // namespace valcora
