// A reader with a simulated card, for a program that must run in every way and on both systems. Under Wine
// the card lives in the reader server, so this is all that can be done with it. A program for Linux alone can
// put a Card of its own into OpenSlot() instead, and inspect and fault it freely.
#pragma once

#include <memory>
#include <string>

#include "sim/card/state.h"

namespace valcora::sim {

// Failures are thrown as std::exception.
class TestReader {
public:
    explicit TestReader(Profile profile = Profile::Standard);

    const std::string& Name() const { return m_name; }

    // Puts in a card fresh from the factory, with a serial number of its own and ready-made RSA keys.
    void InsertNew(Profile profile) { Give(Order::InsertNew, static_cast<u16>(profile)); }
    void Remove() { Give(Order::Remove); }
    void Reinsert() { Give(Order::Reinsert); }
    // Through a PC/SC connection of its own, as another program would; so it waits for a transaction to end.
    void ResetCard() const;

    // Of a key in the master file.
    int TriesLeft(u16 keyId) const { return static_cast<int>(Give(Order::TriesLeft, keyId)); }
    // All that the card was sent since it left the factory.
    std::size_t CommandCount() const { return Give(Order::CommandCount); }

    enum class Order : u8 { InsertNew, Remove, Reinsert, TriesLeft, CommandCount };

    // Whoever has the card: this process on Linux, the reader server under Wine.
    class Keeper {
    public:
        virtual ~Keeper() = default;
        virtual std::string ReaderName() = 0;
        virtual u32 Obey(Order order, u16 argument) = 0;
    };
    static std::unique_ptr<Keeper> NewKeeper();

private:
    u32 Give(Order order, u16 argument = 0) const { return m_keeper->Obey(order, argument); }

    std::unique_ptr<Keeper> m_keeper;
    std::string m_name;
};

}  // namespace valcora::sim
