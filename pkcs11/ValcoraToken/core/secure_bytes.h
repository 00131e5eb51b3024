// Storage for PINs, keys, tickets and the buffers that carry them.
#pragma once

#include <array>
#include <memory>
#include <type_traits>
#include <vector>

#include "valcora/types.h"

namespace valcora {

// Zeroes memory in a way that the optimiser cannot drop as a dead store.
void SecureWipe(void* memory, std::size_t size) noexcept;

template <class Record>
void SecureWipe(Record& record) noexcept {
    static_assert(std::is_trivially_copyable_v<Record> && !std::is_pointer_v<Record>);
    SecureWipe(&record, sizeof record);
}

template <class T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) { return std::allocator<T>{}.allocate(count); }
    void deallocate(T* memory, std::size_t count) noexcept {
        SecureWipe(memory, count * sizeof(T));
        std::allocator<T>{}.deallocate(memory, count);
    }

    friend bool operator==(const WipingAllocator&, const WipingAllocator&) = default;
};

// Wipes its storage when that is released, also on growth. clear() releases nothing: to forget a secret
// early, call Forget.
using SecureBytes = std::vector<u8, WipingAllocator<u8>>;

inline void Forget(SecureBytes& secret) noexcept {
    SecureBytes{}.swap(secret);
}

// A fixed-size secret. Starts zeroed.
template <std::size_t Size>
struct SecureArray : std::array<u8, Size> {
    SecureArray() : std::array<u8, Size>{} {}
    SecureArray(const SecureArray&) = default;
    SecureArray& operator=(const SecureArray&) = default;
    ~SecureArray() { SecureWipe(this->data(), Size); }
};

}  // namespace valcora
