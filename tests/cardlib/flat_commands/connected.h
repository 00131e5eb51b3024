#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cardlib/flat/tirel.h"
#include "sim/reader/reader.h"
#include "tests/support/hex.h"

namespace valcora::test {

constexpr TirelResult kOk = TirelResult::Ok;
constexpr u16 kUnwritten = 0xEEEE;

// A talker connected to a card, as the token sets one up.
template <class Card>
class Connected : public testing::Test {
protected:
    explicit Connected(Card inserted = Card{}) : card(std::move(inserted)) {
        EXPECT_EQ(TirelCreateTalker(reader.Name().c_str(), &talker), kOk);
        EXPECT_EQ(TirelConnect(talker, TirelLib::kProtocolT1, true), kOk);
        EXPECT_EQ(TirelSetMaxTransmitSizes(talker, 600, 600), kOk);
    }
    ~Connected() override { TirelDestroyTalker(talker); }

    Card card;
    sim::Reader reader{card};
    TirelTalkerHandle talker = nullptr;
    u16 sw = kUnwritten;
};

struct ReleaseObject {
    void operator()(TirelObjectHandle handle) const { EXPECT_EQ(TirelReleaseLibObject(handle), kOk); }
};
using Object = std::unique_ptr<TirelObject, ReleaseObject>;

inline Object Always() {
    TirelObjectHandle attribute = nullptr;
    EXPECT_EQ(TirelNewFreeAccessAttrib(&attribute, 0), kOk);
    return Object{attribute};
}

inline Object RuleSet(u8 kind, u8 modes, const Object& attribute) {
    TirelObjectHandle set = nullptr;
    EXPECT_EQ(TirelNewAccessConditions(kind, &set), kOk);
    EXPECT_EQ(TirelSetAccessCondition(set, modes, attribute.get()), kOk);
    return Object{set};
}

}  // namespace valcora::test
