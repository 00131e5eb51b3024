// The smallest whole host, on the public headers alone: it logs in to the card in a reader and draws random
// bytes from it. usage: check_pin READER, with the user's PIN on standard input
#include <valcora/exports.h>
#include <valcora/token.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace valcora;

namespace {

// This host meets one card and keeps no tickets. One that stays running asks PC/SC what is in the reader, as
// sim/host/reader_slot.cpp does.
class CardCache final : public IHostCardCache {
public:
    CardCache() { Init(); }

    void LockCard() override { MutexGuardAcquire(); }
    void UnlockCard() override { MutexGuardRelease(); }
    void PutBioTicketLength(u8 /*length*/) override {}
    void PutBioTicket(const u8* /*ticket*/) override {}
    u8 GetBioTicketLength() override { return 0; }
    const u8* GetBioTicket() override { return nullptr; }
    void PutPinTicketLength(u8 /*length*/) override {}
    void PutPinTicket(const u8* /*ticket*/) override {}
    u32 GetCardId() override { return 1; }
    u32 GetChangeNumber() override { return 0; }
    void SetChangeNumber(u32 /*number*/) override {}
};

class Slot final : public IHostSlot {
public:
    Slot() { cardCache = &m_cache; }

    u32 GetSlotValue() override { return 0; }
    bool IsCardPresent() override { return true; }

private:
    CardCache m_cache;
};

// Returns who was logged in.
LoginState CloseAllSessions(IToken& token) {
    const ExclusiveHold sessions{token.Sessions()};
    const ExclusiveHold objects{token.Objects()};
    const PlainHold tokenLock{token};
    return token.CloseAllSessions();
}

void LogInAndUseCard(const char* reader, const std::string& pin) {
    static HostHandleRegistry registry;
    SetGlobals(nullptr, nullptr, nullptr, &registry);  // No logs.

    Slot slot;
    const std::unique_ptr<IToken> token{GetLibToken(&slot, reader)};
    if (token == nullptr) {
        throw ckeGeneralError{};
    }
    token->Invalidate(slot.cardCache->GetCardId() & IHostCardCache::kCardIdMask);
    token->Connect(/*useCachedChangeCounter=*/false);
    token->Login(CKU_USER, reinterpret_cast<const u8*>(pin.data()), static_cast<u32>(pin.size()));

    // The user is verified on the card only inside such a bracket.
    u8 random[2];
    token->BeginOperation(nullptr, /*verify=*/true, /*checkExpiry=*/true);
    try {
        token->GenerateRandom(sizeof random, random);
    } catch (...) {
        token->EndOperation(nullptr, /*clearSecurity=*/true);
        throw;
    }
    token->EndOperation(nullptr, /*clearSecurity=*/true);
    std::printf("Logged in. Random bytes: %02X%02X\n", random[0], random[1]);

    token->CardLogout(CloseAllSessions(*token));
}

}  // namespace

int main(int argc, char** argv) {
    std::string pin;
    if (argc != 2 || !std::getline(std::cin, pin)) {
        std::puts("usage: check_pin READER, with the user's PIN on standard input");
        return 2;
    }
    try {
        LogInAndUseCard(argv[1], pin);
        return 0;
    } catch (const ckExcept& error) {
        std::printf("Failed: %s\n", error.name);
        return 1;
    }
}
