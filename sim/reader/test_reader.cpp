/*
 * Passes orders to a keeper, and resets the card through a short PC/SC connection of its own.
 */
#include "sim/reader/test_reader.h"

#include <stdexcept>

#include "platform/pcsc.h"

namespace valcora::sim {

// The keeper is made first, since the name is asked of it.
TestReader::TestReader(Profile profile) : m_keeper(NewKeeper()), m_name(m_keeper->ReaderName()) {
    InsertNew(profile);
}

void TestReader::ResetCard() const {
    using namespace platform::pcsc;
    Context context = 0;
    CardHandle card = 0;
    u32 protocol = 0;
    const bool done =
        EstablishContext(kScopeUser, nullptr, nullptr, &context) == kSuccess &&
        Connect(context, m_name.c_str(), kShareShared, kProtocolT1, &card, &protocol) == kSuccess &&
        Disconnect(card, kResetCard) == kSuccess;
    // Reached after a failed step too, so the context does not outlive the exception below.
    ReleaseContext(context);
    if (!done) {
        throw std::runtime_error("cannot reset the card in " + m_name);
    }
}

}  // namespace valcora::sim
