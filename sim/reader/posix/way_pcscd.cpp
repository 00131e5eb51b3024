// The program plays the card in the virtual reader of a real pcscd, and reaches it through the real library.
#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/pcsc.h"
#include "sim/reader/posix/private_pcscd.h"
#include "sim/reader/posix/sockets.h"
#include "sim/reader/slot.h"

namespace valcora::sim {
namespace {

using namespace std::chrono_literals;
namespace pcsc = platform::pcsc;

// Every message is a 16-bit length and that many bytes. One byte alone is one of these, else it is a command.
enum class Signal : u8 { PowerOff = 0, PowerOn = 1, Reset = 2, SendAtr = 4 };

std::optional<Bytes> ReceiveFromDriver(const Socket& driver) {
    std::array<u8, 2> length{};
    if (!driver.Read(length)) {
        return std::nullopt;
    }
    HurryPeer(driver);
    Bytes message(length[0] << 8 | length[1]);
    return driver.Read(message) ? std::optional{std::move(message)} : std::nullopt;
}

bool SendToDriver(const Socket& driver, Bytes message) {
    message.insert(message.begin(), {static_cast<u8>(message.size() >> 8), static_cast<u8>(message.size())});
    return driver.Write(message);
}

// 0 while the daemon is starting.
u32 StateOf(const std::string& reader) {
    pcsc::Context context = 0;
    if (pcsc::EstablishContext(pcsc::kScopeUser, nullptr, nullptr, &context) != pcsc::kSuccess) {
        return 0;
    }
    pcsc::ReaderState state{reader.c_str()};
    const pcsc::Result result = pcsc::GetStatusChange(context, 0, &state, 1);
    pcsc::ReleaseContext(context);
    return result == pcsc::kSuccess ? state.eventState : 0;
}

bool readerInUse = false;

// The driver knows one mishap, a line that was hung up. So whatever fault the card suffers, it is out of the
// reader until it is inserted again.
class PcscdSlot final : public Slot {
public:
    explicit PcscdSlot(const PrivatePcscd& daemon) : m_daemon(daemon) {
        if (std::exchange(readerInUse, true)) {
            throw std::logic_error("the private pcscd has only one reader");
        }
    }
    ~PcscdSlot() override {
        HangUp();
        readerInUse = false;
    }

    const std::string& Name() const override { return m_daemon.ReaderName(); }
    CardLock Lock() const override { return CardLock{m_mutex}; }

    void Insert(SmartCard& card) override {
        Remove();
        Checked(Redial(Driver(), PrivatePcscd::kCardPort) ? 0 : -1, "calling the virtual reader");
        m_player = std::jthread{[this, &card] { Play(card); }};
        AwaitState(pcsc::kStatePresent);
    }

    void Remove() override {
        HangUp();
        AwaitState(pcsc::kStateEmpty);
    }

private:
    // pcscd looks at the reader a few times a second.
    void AwaitState(u32 wanted) const {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while ((StateOf(Name()) & wanted) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("pcscd does not follow its reader: " + m_daemon.Log());
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    const Socket& Driver() const { return m_daemon.CardSocket(); }

    void HangUp() {
        if (m_player.joinable()) {
            ShutDown(Driver());
            m_player.join();
        }
    }

    void Play(SmartCard& card) const {
        auto message = ReceiveFromDriver(Driver());
        while (message && Answer(card, *message)) {
            message = ReceiveFromDriver(Driver());
        }
        ShutDown(Driver());
        const CardLock lock = Lock();
        card.PowerOff();
    }

    bool Answer(SmartCard& card, const Bytes& message) const {
        const CardLock lock = Lock();
        if (message.size() != 1) {
            Response response = card.Exchange(message);
            return response.outcome == Outcome::Answered && SendToDriver(Driver(), std::move(response.reply));
        }
        switch (Signal{message[0]}) {
            case Signal::PowerOff:
                card.PowerOff();
                return true;
            case Signal::PowerOn:
            case Signal::Reset:
                card.Reset();
                return true;
            case Signal::SendAtr:
                return SendToDriver(Driver(), card.Atr());
        }
        return false;
    }

    const PrivatePcscd& m_daemon;
    mutable std::recursive_mutex m_mutex;
    std::jthread m_player;
};

}  // namespace

std::unique_ptr<Slot> OpenSlot() {
    static const PrivatePcscd daemon;
    auto slot = std::make_unique<PcscdSlot>(daemon);
    slot->Remove();
    return slot;
}

}  // namespace valcora::sim
