// A byte string as a caller hands it to a command, and the ways in which a command may take it.
#pragma once

#include "cardlib/errors.h"
#include "core/bytes.h"

namespace valcora::TirelLib {

class Input {
public:
    Input() = default;
    Input(const u8* data, u32 length) : m_data(data), m_length(length) {}
    explicit Input(ByteView bytes) : Input(bytes.data(), LengthOf(bytes)) {}

    [[nodiscard]] bool Given() const { return m_data != nullptr && m_length != 0; }

    // For a part that may be left out: a null pointer means absent, whatever the length.
    [[nodiscard]] ByteView Optional() const { return ViewOf(m_data, m_length); }

    // As Optional, for a field of limited size.
    [[nodiscard]] ByteView AtMost(u32 limit) const {
        if (m_length > limit) {
            throw InvalidParametersError{};
        }
        return Optional();
    }

    // For a part that must be there.
    [[nodiscard]] ByteView Required() const {
        if (!Given()) {
            throw MissingParametersError{};
        }
        return Optional();
    }

    // For a value that may be empty, but where sending nothing in place of announced bytes would do harm.
    [[nodiscard]] ByteView Exact() const {
        if (m_data == nullptr && m_length != 0) {
            throw InvalidParametersError{};
        }
        return Optional();
    }

private:
    const u8* m_data = nullptr;
    u32 m_length = 0;
};

}  // namespace valcora::TirelLib
