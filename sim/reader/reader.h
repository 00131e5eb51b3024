// A stand-in reader, plugged in for as long as the object lives. Link the program with sim_reader_in_process
// (or, on Linux, with sim_reader_shared, and call ShareReaders) and the library finds it under its name:
//
//     sim::Card card;
//     sim::Reader reader{card};
//     TirelCreateTalker(reader.Name().c_str(), &talker);
//
// As with a real service, a call waits while another connection holds a transaction, also within one thread.
#pragma once

#include "sim/reader/bay.h"
#include "sim/reader/slot.h"

namespace valcora::sim {

class Service;

class Reader final : public Slot {
public:
    explicit Reader(std::string name = UniqueReaderName());
    explicit Reader(SmartCard& card) : Reader() { Insert(card); }
    // The last reader to go leaves the service running, with nothing injected and nothing counted.
    ~Reader() override;

    const std::string& Name() const override { return m_name; }
    void Insert(SmartCard& card) override;
    void Remove() override;
    CardLock Lock() const override;

    // As if another program had done it.
    void ResetCard();
    void SetResetReport(ResetReport report);
    void SetNesting(Nesting nesting);
    // What the card speaks, T=1 at first. A connection must ask for at least one of its bits.
    void SetProtocol(u32 protocol);

    u32 TransactionDepth() const;
    // How often a transaction has ended and left the card free for any connection.
    std::size_t Releases() const;
    std::size_t ConnectionCount() const;

    // The rest concerns the whole service, whichever reader is asked.

    // Once, after letting `skip` such calls through, the call does nothing but return this result.
    void InjectResult(Call call, pcsc::Result result, std::size_t skip = 0);
    // Stopping ends every wait and voids every context and connection.
    void StopService();
    void StartService();

    std::size_t ContextCount() const;
    // The calls that are waiting for a transaction or a card event at this moment.
    std::size_t WaitingCalls() const;
    std::size_t CallCount(Call call) const;
    // Throws std::out_of_range if there was no such call.
    Numbers LastCall(Call call) const;

private:
    Service& m_service;
    std::string m_name;
    Bay* m_bay = nullptr;
};

}  // namespace valcora::sim
