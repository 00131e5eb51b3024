// A card in a reader and a card API on it, connected as the token connects.
#pragma once

#include <gtest/gtest.h>

#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/reader.h"
#include "sim/reader/reader.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "valcora/access_conditions.h"

namespace valcora::test {

inline const ShortFID kOfficer{0x1111};
inline const ShortFID kUserPin{0x1112};
inline const ShortFID kFingers{0x1122};

template <class Card>
struct ConnectedCard {
    explicit ConnectedCard(Card inserted = Card{}) : card(std::move(inserted)) {
        EXPECT_EQ(TirelCreateTalker(reader.Name().c_str(), &api.m_talker), TirelResult::Ok);
        EXPECT_EQ(TirelConnect(api.m_talker, TirelLib::kProtocolT1, true), TirelResult::Ok);
        EXPECT_EQ(TirelSetMaxTransmitSizes(api.m_talker, 600, 600), TirelResult::Ok);
    }
    ~ConnectedCard() { TirelDestroyTalker(api.m_talker); }

    Card card;
    sim::Reader reader{card};
    ValcoraCardAPI api{nullptr};
};

// Bytes that differ from their neighbours and do not repeat after 256 or 512.
inline Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<u8>(i % 251 + 1);
    }
    return bytes;
}

// What an operation leaves in an (out, in/out length) pair.
template <class Length = u32, class Operation>
Bytes OutputOf(Operation operation, Length room = 1024) {
    Bytes out(room);
    operation(out.data(), &room);
    out.resize(room);
    return out;
}

}  // namespace valcora::test
