// The hand that operates a reader, whichever service drives that reader.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "sim/card/smart_card.h"

namespace valcora::sim {

using CardLock = std::unique_lock<std::recursive_mutex>;

// Each operation returns once the PC/SC service has seen its effect.
class Slot {
public:
    virtual ~Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // Unique on this machine, so that the locks and shared memory named after a reader are a test's own.
    virtual const std::string& Name() const = 0;

    // Takes out the card that was there. The new one is borrowed until it is removed or the reader is gone.
    virtual void Insert(SmartCard& card) = 0;
    virtual void Remove() = 0;

    // Keeps commands away from the card. Hold it to look at a card that another thread or process is using,
    // but not across a call into the library.
    virtual CardLock Lock() const = 0;

protected:
    Slot() = default;
};

std::string UniqueReaderName();

// An empty reader. Defined by the way in which the program is linked.
std::unique_ptr<Slot> OpenSlot();

}  // namespace valcora::sim
