// A script whose disturbances are lies in the PC/SC answers: results, lengths, reader states, ATRs, reader
// lists, protocols, handles and replies. The calls go over the virtual channel, which this program's name in
// citrixApps routes them to; the channel hands them to the PC/SC service and its answers back. Each lie
// stands in that path, so it reaches the talker exactly as an answer of the platform's service or of a remote
// session's channel would.
//
//     a disturbance   the call, how many such calls pass first, once or for good and what is changed, an Edit
#include <cstring>
#include "fuzz/support/script.h"
#include "fuzz/support/target.h"

#include "cardlib/flat/reader.h"
#include "platform/process.h"
#include "sim/plugins/channel/channel.h"
#include "tests/support/sandbox.h"
#include "valcora/exports.h"

namespace valcora::fuzz {
namespace {

namespace pcsc = platform::pcsc;

enum class Entry : u8 {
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
    Transmit,
    Count,
};

constexpr pcsc::Result kResults[] = {
    pcsc::kSuccess,
    pcsc::kInvalidHandle,
    pcsc::kInsufficientBuffer,
    pcsc::kUnknownReader,
    pcsc::kTimeout,
    pcsc::kSharingViolation,
    pcsc::kNoCard,
    pcsc::kProtocolMismatch,
    pcsc::kSystemCancelled,
    pcsc::kNotTransacted,
    pcsc::kNoService,
    pcsc::kServiceStopped,
    pcsc::kNoReadersAvailable,
    pcsc::kCardWasReset,
    pcsc::kCardWasRemoved,
    pcsc::kSystemInvalidHandle,
    pcsc::kSystemSemaphoreIsSet,
    pcsc::kSystemBrokenPipe,
    pcsc::kSystemWaitTimeout,
    sim::kChannelBusyAnswer,
    0x80100001,  // An internal error.
};

struct Lie {
    Disturbance plan;
    std::size_t passed = 0;
    bool told = false;

    [[nodiscard]] Entry Call() const { return static_cast<Entry>(plan.kind % static_cast<u8>(Entry::Count)); }
    // Even: the answer is a result and nothing else. Odd: the answer's data is changed.
    [[nodiscard]] bool ChangesData() const { return plan.detail / 2 % 2 != 0; }
    [[nodiscard]] pcsc::Result Result() const { return kResults[plan.edit.Value() % std::size(kResults)]; }
    // A busy channel is asked again until it answers, so it is busy only once.
    [[nodiscard]] bool IsOnce() const {
        return plan.detail % 2 == 0 || (!ChangesData() && Result() == sim::kChannelBusyAnswer);
    }
    // Of the data that a call hands back, the part that is changed.
    [[nodiscard]] u8 Aspect() const { return plan.detail / 4; }
};

// The channel's far end is a plain function, so the lies of the current run are the program's.
std::vector<Lie> g_lies;
// The reader lists that a lie has handed out in place of the service's.
std::vector<std::unique_ptr<char[]>> g_lists;

Lie* DueLie(Entry call) {
    for (Lie& lie : g_lies) {
        if (lie.Call() != call || (lie.told && lie.IsOnce())) {
            continue;
        }
        if (lie.passed < lie.plan.place % 16U) {
            ++lie.passed;
            continue;
        }
        lie.told = true;
        return &lie;
    }
    return nullptr;
}

template <class Value>
void ApplyTo(const Edit& edit, Value& value) {
    edit.ApplyWithin({reinterpret_cast<u8*>(&value), sizeof value});
}

// A lie about the outcome of a call that frees or ends something is told after the call: otherwise it would
// leave behind what no library could know of.
template <class Far, class... Arguments>
pcsc::Result Answer(Entry call, Far far, Arguments... arguments) {
    Lie* const lie = DueLie(call);
    if (lie == nullptr || lie->ChangesData()) {
        return far(arguments...);
    }
    const bool frees = call == Entry::ReleaseContext || call == Entry::FreeMemory ||
                       call == Entry::Disconnect || call == Entry::EndTransaction;
    if (frees) {
        far(arguments...);
    }
    return lie->Result();
}

// For the calls whose data a lie changes: the lie that is due, else none, and the result of the real call.
template <class Far, class... Arguments>
std::pair<Lie*, pcsc::Result> Changing(Entry call, Far far, Arguments... arguments) {
    Lie* const lie = DueLie(call);
    if (lie != nullptr && !lie->ChangesData()) {
        return {nullptr, lie->Result()};
    }
    return {lie, far(arguments...)};
}

pcsc::Result EstablishContext(u32 scope, const void* reserved1, const void* reserved2,
                              pcsc::Context* context) {
    const auto [lie, result] =
        Changing(Entry::EstablishContext, pcsc::EstablishContext, scope, reserved1, reserved2, context);
    if (lie != nullptr) {
        ApplyTo(lie->plan.edit, *context);
    }
    return result;
}

pcsc::Result ReleaseContext(pcsc::Context context) {
    return Answer(Entry::ReleaseContext, pcsc::ReleaseContext, context);
}

// The list's bytes, or, when the caller has given no room, the length.
pcsc::Result ListReaders(pcsc::Context context, const char* groups, char* readers, u32* length) {
    const bool allocates = readers != nullptr && *length == pcsc::kAutoAllocate;
    const auto [lie, result] =
        Changing(Entry::ListReaders, pcsc::ListReaders, context, groups, readers, length);
    if (lie == nullptr || result != pcsc::kSuccess) {
        return result;
    }
    if (!allocates) {
        ApplyTo(lie->plan.edit, *length);
        return result;
    }
    char* list = nullptr;
    std::memcpy(&list, readers, sizeof list);
    Bytes names{list, list + *length};
    pcsc::FreeMemory(context, list);
    lie->plan.edit.ApplyTo(names);

    auto& lent = g_lists.emplace_back(std::make_unique<char[]>(names.size()));
    std::ranges::copy(names, lent.get());
    char* const address = lent.get();
    std::memcpy(readers, &address, sizeof address);
    *length = LengthOf(names);
    return result;
}

pcsc::Result FreeMemory(pcsc::Context context, const void* memory) {
    const auto lent = std::ranges::find(g_lists, memory, &std::unique_ptr<char[]>::get);
    if (lent == g_lists.end()) {
        return Answer(Entry::FreeMemory, pcsc::FreeMemory, context, memory);
    }
    g_lists.erase(lent);
    return Answer(
        Entry::FreeMemory, [](auto...) { return pcsc::kSuccess; }, context, memory);
}

pcsc::Result GetStatusChange(pcsc::Context context, u32 timeoutMs, pcsc::ReaderState* states, u32 count) {
    const auto [lie, result] =
        Changing(Entry::GetStatusChange, pcsc::GetStatusChange, context, timeoutMs, states, count);
    if (lie == nullptr || count == 0) {
        return result;
    }
    pcsc::ReaderState& state = states[0];
    switch (lie->Aspect() % 3) {
        case 0:
            ApplyTo(lie->plan.edit, state.eventState);
            break;
        case 1:
            ApplyTo(lie->plan.edit, state.atrLength);
            break;
        default: {
            // The ATR, whose length may then be larger than its room.
            Bytes atr{state.atr, state.atr + std::min<u32>(state.atrLength, sizeof state.atr)};
            lie->plan.edit.ApplyTo(atr);
            std::copy_n(atr.begin(), std::min(atr.size(), sizeof state.atr), state.atr);
            state.atrLength = LengthOf(atr);
            break;
        }
    }
    return result;
}

pcsc::Result Connect(pcsc::Context context, const char* reader, u32 shareMode, u32 preferredProtocols,
                     pcsc::CardHandle* card, u32* activeProtocol) {
    const auto [lie, result] = Changing(Entry::Connect, pcsc::Connect, context, reader, shareMode,
                                        preferredProtocols, card, activeProtocol);
    if (lie != nullptr) {
        lie->Aspect() % 2 == 0 ? ApplyTo(lie->plan.edit, *activeProtocol) : ApplyTo(lie->plan.edit, *card);
    }
    return result;
}

pcsc::Result Reconnect(pcsc::CardHandle card, u32 shareMode, u32 preferredProtocols, u32 initialization,
                       u32* activeProtocol) {
    const auto [lie, result] = Changing(Entry::Reconnect, pcsc::Reconnect, card, shareMode,
                                        preferredProtocols, initialization, activeProtocol);
    if (lie != nullptr) {
        ApplyTo(lie->plan.edit, *activeProtocol);
    }
    return result;
}

pcsc::Result Disconnect(pcsc::CardHandle card, u32 disposition) {
    return Answer(Entry::Disconnect, pcsc::Disconnect, card, disposition);
}

pcsc::Result BeginTransaction(pcsc::CardHandle card) {
    return Answer(Entry::BeginTransaction, pcsc::BeginTransaction, card);
}

pcsc::Result EndTransaction(pcsc::CardHandle card, u32 disposition) {
    return Answer(Entry::EndTransaction, pcsc::EndTransaction, card, disposition);
}

// The reply's bytes, of which no more than the room is written, and its length, which may be larger.
pcsc::Result Transmit(pcsc::CardHandle card, const pcsc::ProtocolHeader* commandHeader, const u8* command,
                      u32 commandLength, pcsc::ProtocolHeader* replyHeader, u8* reply, u32* replyLength) {
    const u32 room = *replyLength;
    const auto [lie, result] = Changing(Entry::Transmit, pcsc::Transmit, card, commandHeader, command,
                                        commandLength, replyHeader, reply, replyLength);
    if (lie == nullptr || result != pcsc::kSuccess) {
        return result;
    }
    if (lie->Aspect() % 2 == 0) {
        ApplyTo(lie->plan.edit, *replyLength);
    } else {
        Bytes bytes{reply, reply + std::min(*replyLength, room)};
        lie->plan.edit.ApplyTo(bytes);
        std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), room), reply);
        *replyLength = LengthOf(bytes);
    }
    return result;
}

// Before the first talker: the library settles its route once in a process.
sim::ChannelScript& RouteThroughChannel() {
    static sim::ChannelScript& channel = [&]() -> sim::ChannelScript& {
        sim::ChannelScript& loaded = sim::LoadChannel();
        loaded.mode = sim::kChannelModeListedPrograms;
        test::MachineSettings().SetText("citrixApps", platform::QueryProgramName().name);
        loaded.establishContext.farEnd = EstablishContext;
        loaded.releaseContext.farEnd = ReleaseContext;
        loaded.listReaders.farEnd = ListReaders;
        loaded.freeMemory.farEnd = FreeMemory;
        loaded.getStatusChange.farEnd = GetStatusChange;
        loaded.connect.farEnd = Connect;
        loaded.reconnect.farEnd = Reconnect;
        loaded.disconnect.farEnd = Disconnect;
        loaded.beginTransaction.farEnd = BeginTransaction;
        loaded.endTransaction.farEnd = EndTransaction;
        loaded.transmit.farEnd = Transmit;
        return loaded;
    }();
    return channel;
}

// What the talker's own callers ask of the reader: its list, the card's ATR and a card event, and whether the
// library supports the card.
void AskReader(Stage& stage) {
    TirelTalkerHandle talker = nullptr;
    ASSERT_EQ(TirelCreateTalker(stage.rig.reader.Name().c_str(), &talker), TirelResult::Ok);
    try {
        u32 length = 0;
        talker->ListReaders(nullptr, &length);
        // With room for at least one byte: without a buffer, the talker only tells the length.
        std::vector<char> list(std::clamp<u32>(length, 1, 4096));
        length = static_cast<u32>(list.size());
        talker->ListReaders(list.data(), &length);
        EXPECT_LE(length, list.size());
    } catch (const TirelLib::Error&) {
    }
    u32 present = 0;
    TirelWaitForCardEvent(talker, &present, /*timeoutMs=*/0, nullptr);
    u8 atr[pcsc::kMaxAtrSize];
    u32 length = sizeof atr;
    if (TirelGetATR(talker, atr, &length) == TirelResult::Ok) {
        EXPECT_LE(length, sizeof atr);
    }
    TirelDestroyTalker(talker);
    CardIsSupportedByLib(stage.rig.reader.Name().c_str(), nullptr, nullptr, nullptr);
}

bool Run(ByteView input) {
    const sim::ChannelScript& channel = RouteThroughChannel();
    Script script{input};
    Stage stage{script.ChosenStock()};
    EXPECT_NE(channel.connect.calls, 0U) << "the talkers do not use the channel";
    g_lies.clear();
    const bool succeeded = script.Play(stage, [&](const Disturbance& lie) { g_lies.push_back({lie}); });
    AskReader(stage);
    g_lies.clear();
    EXPECT_TRUE(g_lists.empty()) << "a reader list was not freed";
    g_lists.clear();
    return succeeded;
}

std::vector<Bytes> Seeds() {
    using enum Stock;
    using enum Verb;
    const std::vector<Steps> everyday = {
        {Connect, Ask, {Ask, 1}, Reinsert},
        {Connect, LogIn, List, UseKeys, LogOut},
        {Connect, LogInByDialog, {ChangePin, 1}},
    };
    std::vector<Bytes> seeds = ScriptsFor({Standard, Protected, Secure, PinOrFinger}, everyday);
    // An enrolment goes over the channel on a talker of its own.
    const std::vector<Bytes> enrolment = ScriptsFor({PinOrFinger}, {{Connect, {UnblockPin, 4}}});
    seeds.insert(seeds.end(), enrolment.begin(), enrolment.end());
    return seeds;
}

const Registration kTarget{"pcsc_answers", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
