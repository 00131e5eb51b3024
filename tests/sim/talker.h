// A talker as the token sets one up, and the two commands by which the reader tests see the card's state.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cardlib/flat/tirel.h"
#include "sim/card/state.h"
#include "tests/support/hex.h"

namespace valcora::test {

// Sets up talkers as owning pointers, connected over T=1 with room for 600 bytes each way, and
// checks by expectations that the card's two commands succeed. VerifyTransportPin marks the card,
// and AnyKeyIsVerified later tells whether the mark is still there.
constexpr TirelResult kOk = TirelResult::Ok;

using Talker = std::unique_ptr<TirelLib::IApduTalker>;

inline Talker NewTalker(const std::string& reader) {
    TirelTalkerHandle talker = nullptr;
    EXPECT_EQ(TirelCreateTalker(reader.c_str(), &talker), kOk);
    return Talker{talker};
}

inline Talker ConnectTo(const std::string& reader) {
    Talker talker = NewTalker(reader);
    talker->Connect(TirelLib::kProtocolT1, true, true);
    talker->SetMaxTransmitSizes(600, 600);
    return talker;
}

inline void VerifyTransportPin(const Talker& talker) {
    const std::string pin = sim::CardSettings{}.transportPin;
    u16 sw = 0;
    EXPECT_EQ(TirelVerify(talker.get(), 1, ViewOf(pin).data(), LengthOf(ViewOf(pin)), &sw), kOk);
    EXPECT_EQ(sw, 0x9000);
}

inline bool AnyKeyIsVerified(const Talker& talker) {
    Bytes keys(kKeyMapSize);
    u32 length = LengthOf(keys);
    u16 sw = 0;
    EXPECT_EQ(TirelGetData(talker.get(), 0x0113, keys.data(), &length, &sw), kOk);
    EXPECT_EQ(sw, 0x9000);
    // The map is all zeros while no key is verified, so a single other byte is enough for true.
    return keys != Bytes(kKeyMapSize);
}

}  // namespace valcora::test
