// A host with an empty reader. It uses each public class whose code is in the host library, and has objects
// and an exception cross the boundary.
#include <valcora/access_conditions.h>
#include <valcora/card_api.h>
#include <valcora/dialog_records.h>
#include <valcora/exports.h>
#include <valcora/token.h>
#include <valcora/trace_log.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <source_location>

using namespace valcora;

namespace {

class EmptySlot final : public IHostSlot {
public:
    u32 GetSlotValue() override { return 0; }
    bool IsCardPresent() override { return false; }
};

void Expect(bool holds, std::source_location where = std::source_location::current()) {
    if (!holds) {
        std::printf("failed at line %u\n", static_cast<unsigned>(where.line()));
        std::exit(EXIT_FAILURE);
    }
}

template <class Error, class Work>
bool Throws(Work work) {
    try {
        work();
    } catch (const Error&) {
        return true;
    }
    return false;
}

void UseToken(IToken& token) {
    Expect(dynamic_cast<IToken*>(static_cast<IFileSystem*>(&token)) == &token);
    Expect(Throws<ckeTokenNotPresent>([&] { token.CheckTokenPresent(); }));

    const ValcoraObjectId id{1, ObjectClass::Private};
    Expect(token.IsPrivateObjectId(&id));

    // Only a path and a builder that the library recognises as such get as far as a command.
    const ValcoraEFAccessCondition rules{EFAccess::Free, 1};
    const FIDInDFPathFID path{0x0101, "PUBLIC"};
    Expect(Throws<ckeDeviceError>([&] { token.GetCardAPI()->CreateTransparentEF(path, 1, rules); }));

    const ExclusiveHold hold{token.Objects()};
    const u32 handle = token.Objects().AddUnlocked(std::make_unique<CHandleObject>().release());
    Expect(CollectionIdOfHandle(handle) == 1);
}

}  // namespace

int main() {
    u32 cards = 0;
    Expect(GetSupportedCards(nullptr, &cards) == ckeOK::kCode && cards >= 1);
    Expect(ExchangeRecord{}.fingerTemplates != nullptr);

    HostTraceLog log;
    HostHandleRegistry registry;
    EmptySlot slot;
    SetGlobals(&log, nullptr, nullptr, &registry);

    std::unique_ptr<IToken> token{GetLibToken(&slot, "Reader of the outside host")};
    Expect(token != nullptr && registry.size() == 1);
    UseToken(*token);
    token.reset();
    Expect(registry.empty());

    SetGlobals(nullptr, nullptr, nullptr, nullptr);
}
