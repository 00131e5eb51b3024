// A card in a reader with a host on it: what every test of the token starts from.
//
//     Rig rig{InitialisedCard()};
//     rig.host.Login(CKU_USER, kUserPin);
//     sim::Host second = rig.NewHost();
#pragma once

#include <gtest/gtest.h>

#include "sim/card/card.h"
#include "sim/host/host.h"
#include "sim/plugins/biometric/biometric.h"
#include "sim/plugins/pin_prompt/pin_prompt.h"
#include "sim/reader/reader.h"
#include "tests/support/expect_ck.h"
#include "tests/token/support/cards.h"
#include "tests/token/support/tries_watch.h"

namespace valcora::test {

// The library's code as linked into this program. It has no logs; a LogCapture gives it some.
sim::Library& LinkedLibrary();

struct Rig {
    explicit Rig(sim::Card start, const sim::HostOptions& options = {});

    // Another process's host on the same reader.
    sim::Host NewHost(const sim::HostOptions& options = {}) const;

    // Takes the card out, unless a fault has, and puts it or another one in. Pending faults are dropped.
    void Reinsert();
    void Insert(const sim::Card& other);

    sim::Card card;
    // From the rig's start, also over a card put in by Insert.
    TriesWatch tryWatch{card};
    sim::Reader reader;
    sim::Host host;
};

// For a suite whose tests all start from one card.
class TokenTest : public testing::Test, public Rig {
protected:
    explicit TokenTest(sim::Card start = InitialisedCard()) : Rig(std::move(start)) {}
};

// No card transaction is open, and no lock of this host, its token or the reader's shared memory is held.
void ExpectNothingHeld(const sim::Reader& reader, sim::Host& host);

// The card holds neither the user, the officer nor the transport key verified, except that a logged-in
// officer who answers challenges has to stay so.
void ExpectNobodyVerified(const sim::Card& card, const sim::Host& host);

// Both: the state in which every operation leaves things, however it ends.
void ExpectAtRest(Rig& rig);

}  // namespace valcora::test
