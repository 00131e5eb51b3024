// The reference-counting pointer in which the card library's objects travel. The count is not atomic: a
// pointer and its copies stay with one thread at a time.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <utility>

#include "valcora/types.h"

namespace valcora {

// Only making a counter needs the definition of T; copying and releasing go through this interface.
template <class T>
class IRefCount {
public:
    virtual void AddRef() noexcept = 0;
    virtual void Release() noexcept = 0;
    [[nodiscard]] virtual T* Get() const noexcept = 0;
    virtual void Detach() noexcept = 0;
    virtual void Destroy() noexcept = 0;
    virtual ~IRefCount() = default;
};

template <class T>
class SmartPtr {
public:
    SmartPtr() = default;
    SmartPtr(std::nullptr_t) {}

    // The usual way to make one: `return std::make_unique<VerifyApdu>(...);`
    template <class Derived>
    requires std::convertible_to<std::unique_ptr<Derived>, std::unique_ptr<T>> SmartPtr(
        std::unique_ptr<Derived> object)
        : m_counter(object ? new __RefCounter(std::move(object)) : nullptr) {
        AddRef();
    }

    // Takes over a heap object that no other counter holds.
    explicit SmartPtr(T* object) : SmartPtr(std::unique_ptr<T>(object)) {}

    SmartPtr(const SmartPtr& other) noexcept : m_counter(other.m_counter) { AddRef(); }
    SmartPtr(SmartPtr&& other) noexcept : m_counter(std::exchange(other.m_counter, nullptr)) {}

    SmartPtr& operator=(SmartPtr other) noexcept {
        std::swap(m_counter, other.m_counter);
        return *this;
    }

    ~SmartPtr() {
        if (m_counter != nullptr) {
            std::exchange(m_counter, nullptr)->Release();
        }
    }

    [[nodiscard]] T* Get() const noexcept { return m_counter == nullptr ? nullptr : m_counter->Get(); }
    T* operator->() const noexcept { return Get(); }
    T& operator*() const noexcept { return *Get(); }
    explicit operator bool() const noexcept { return Get() != nullptr; }

    // Hands the object to the caller. Every pointer that shared it reads as empty from then on.
    [[nodiscard]] T* Detach() noexcept {
        T* const object = Get();
        if (object != nullptr) {
            m_counter->Detach();
        }
        return object;
    }

    bool operator==(const SmartPtr& other) const noexcept { return Get() == other.Get(); }

private:
    class __RefCounter;

    void AddRef() noexcept {
        if (m_counter != nullptr) {
            m_counter->AddRef();
        }
    }

    IRefCount<T>* m_counter = nullptr;
};

template <class T>
class SmartPtr<T>::__RefCounter final : public IRefCount<T> {
public:
    explicit __RefCounter(std::unique_ptr<T> object) : m_object(std::move(object)) {}

    void AddRef() noexcept override { ++m_count; }
    void Release() noexcept override {
        if (--m_count < 1) {
            Destroy();
        }
    }
    [[nodiscard]] T* Get() const noexcept override { return m_object.get(); }
    void Detach() noexcept override { static_cast<void>(m_object.release()); }
    void Destroy() noexcept override { delete this; }

private:
    i32 m_count = 0;
    std::unique_ptr<T> m_object;
};

}  // namespace valcora
