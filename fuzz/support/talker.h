#pragma once

#include <gtest/gtest.h>

#include "cardlib/flat/reader.h"
#include "sim/reader/reader.h"

namespace valcora::fuzz {

// A talker of the card library, connected to the card in a reader.
class Talker {
public:
    explicit Talker(const sim::Reader& reader) {
        EXPECT_EQ(TirelCreateTalker(reader.Name().c_str(), &m_handle), TirelResult::Ok);
        EXPECT_EQ(TirelConnect(m_handle, TirelLib::kProtocolT0 | TirelLib::kProtocolT1, true),
                  TirelResult::Ok);
    }
    ~Talker() { TirelDestroyTalker(m_handle); }
    Talker(const Talker&) = delete;
    Talker& operator=(const Talker&) = delete;

    [[nodiscard]] TirelTalkerHandle Handle() const { return m_handle; }

private:
    TirelTalkerHandle m_handle = nullptr;
};

}  // namespace valcora::fuzz
