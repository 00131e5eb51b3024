// One PC/SC call or its answer, in the form that also travels between processes.
#pragma once

#include <string>

#include "platform/pcsc.h"
#include "sim/card/smart_card.h"

namespace valcora::sim {

namespace pcsc = platform::pcsc;

enum class Call : u32 {
    EstablishContext,
    ReleaseContext,
    ListReaders,
    FreeMemory,
    GetStatusChange,
    Connect,
    Reconnect,
    Disconnect,
    BeginTransaction,
    EndTransaction,
    Status,
    Transmit,
    // No PC/SC call: a TestReader's order to the server. The data are the order, and the handle is its
    // argument. The answer has the reader's name, and the order's result as the handle.
    Control,
};

// The numbers are those of Windows. A call uses the fields that its function has, and leaves the rest 0.
struct Numbers {
    u64 handle = 0;  // A context or a card handle.
    Call call = Call::EstablishContext;
    pcsc::Result result = pcsc::kSuccess;
    u32 shareMode = 0;
    u32 protocol = 0;
    u32 disposition = 0;
    u32 state = 0;
    u32 timeoutMs = 0;
    u32 capacity = 0;  // The room for the card's reply.
};

struct Message : Numbers {
    std::string reader;  // In the answer to ListReaders: every name, each with its terminator.
    Bytes data;          // A command, a reply or an ATR.
};

inline Message Failure(pcsc::Result result) {
    return {{.result = result}};
}

// Takes a call to the service. Defined by the way in which the program is linked.
Message AskService(const Message& request);

}  // namespace valcora::sim
