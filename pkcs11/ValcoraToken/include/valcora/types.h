// Integer types shared with the host. The PKCS#11 types have their 64-bit Windows sizes in every build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace valcora {

using u8 = std::uint8_t;
using u16 = std::uint16_t;
using u32 = std::uint32_t;
using u64 = std::uint64_t;
using i16 = std::int16_t;
using i32 = std::int32_t;
using i64 = std::int64_t;

using CK_ULONG = u32;
using CK_RV = CK_ULONG;

}  // namespace valcora
