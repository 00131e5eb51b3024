// Commands, status words and data objects as they travel.
#pragma once

#include <optional>
#include <string>

#include "sim/card/smart_card.h"

namespace valcora::sim::os {

namespace sw {
inline constexpr u16 kOk = 0x9000;
inline constexpr u16 kMismatch = 0x6300;
inline constexpr u16 kTriesLeft = 0x63C0;  // Plus the number.
inline constexpr u16 kNoRoom = 0x6502;
inline constexpr u16 kWrongLength = 0x6700;
inline constexpr u16 kWrongFileType = 0x6981;
inline constexpr u16 kAccessDenied = 0x6982;
inline constexpr u16 kBlocked = 0x6983;
inline constexpr u16 kWrongState = 0x6985;
inline constexpr u16 kNoCurrentFile = 0x6986;
inline constexpr u16 kWrongMac = 0x6988;
inline constexpr u16 kWrongData = 0x6A80;
inline constexpr u16 kNotSupported = 0x6A81;
inline constexpr u16 kFileNotFound = 0x6A82;
inline constexpr u16 kRecordNotFound = 0x6A83;
inline constexpr u16 kPastTheEnd = 0x6A84;
inline constexpr u16 kWrongParameters = 0x6A86;
inline constexpr u16 kObjectNotFound = 0x6A88;
inline constexpr u16 kFileExists = 0x6A89;
inline constexpr u16 kWrongOffset = 0x6B00;
inline constexpr u16 kUnknownCommand = 0x6D00;
}  // namespace sw

// Ends the command with this status word and no data.
struct Refusal {
    u16 status;
};

inline void Require(bool condition, u16 status) {
    if (!condition) {
        throw Refusal{status};
    }
}

struct Apdu {
    static constexpr u8 kChainingBit = 0x10;
    static constexpr u8 kProtectionBits = 0x0C;
    static constexpr std::size_t kAll = 0x10000;

    // Takes short and extended lengths. The result points into `bytes`.
    static Apdu Parse(ByteView bytes);

    bool MoreFollows() const { return (cla & kChainingBit) != 0; }
    u16 P1P2() const { return static_cast<u16>(p1 << 8 | p2); }

    u8 cla = 0;
    u8 ins = 0;
    u8 p1 = 0;
    u8 p2 = 0;
    ByteView data;
    std::size_t le = 0;  // 0: no reply data is expected.
};

struct Reply {
    Bytes data;
    u16 status = sw::kOk;
};

struct Tlv {
    u8 tag;
    ByteView value;
};

// Reads the body of a command, and refuses the command if the body is not as asked for.
class BodyReader {
public:
    explicit BodyReader(ByteView bytes) : m_rest(bytes) {}

    bool AtEnd() const { return m_rest.empty(); }
    ByteView Rest() const { return m_rest; }
    void End() const { Require(AtEnd(), sw::kWrongData); }

    ByteView Take(std::size_t count);
    u8 U8() { return Take(1)[0]; }
    u16 U16();

    // Tags have one byte; lengths are n, 81 n or 82 hi lo.
    Tlv Object();
    ByteView Object(u8 tag);
    std::optional<ByteView> OptionalObject(u8 tag);

private:
    ByteView m_rest;
};

// A value of exactly two bytes as a number.
u16 ToU16(ByteView value);
Bytes BigEndian(std::size_t number, std::size_t width);

inline Bytes ToBytes(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

inline std::string ToText(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

void Append(Bytes& out, ByteView bytes);
// With the shortest form of the length.
void AppendObject(Bytes& out, u8 tag, ByteView value);

}  // namespace valcora::sim::os
