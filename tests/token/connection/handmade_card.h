// A token on a simulated card whose files the test plants, without access rules.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

#include "sim/card/card.h"
#include "sim/reader/reader.h"
#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"
#include "tests/token/bare_host.h"

namespace valcora::test {

// Resizing also cuts. A text longer than size loses its tail, and a size equal to the length, as
// in Padded("user", 4), gives the bare characters with no blank after them.
inline Bytes Padded(std::string text, std::size_t size = 32) {
    text.resize(size, ' ');
    return {text.begin(), text.end()};
}

// For a field of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
// empty. Leading blanks stay.
inline std::string TextOf(ByteView field) {
    const std::string text{field.begin(), field.end()};
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

class HandmadeCard : public ::testing::Test {
protected:
    static constexpr u16 kOfficerKey = 0x1111;
    static constexpr u16 kUserPin = 0x1112;

    // The folder must already be on the card, since the result of FindDf is used unchecked. An
    // empty name plants in the master file.
    sim::File& Plant(const char* folder, sim::File file) {
        file.lifeCycle = sim::LifeCycle::Operational;
        return card.FindDf(folder)->children.emplace_back(std::move(file));
    }
    void PlantFile(const char* folder, u16 id, Bytes data) {
        // The length has to be read before the move below empties data.
        const u32 size = LengthOf(data);
        Plant(folder, {.kind = sim::FileKind::Transparent, .id = id, .size = size, .data = std::move(data)});
    }
    void PlantKey(u16 id, sim::KeyType type, Bytes secret) {
        const sim::Rule freeUse{.mode = 0xA0, .conditions = {{.kind = sim::Condition::Kind::Always}}};
        Plant("", {.kind = sim::FileKind::Key,
                   .id = id,
                   .rules = {freeUse},
                   .key = {.type = type, .tryLimit = 5, .triesLeft = 5, .secret = std::move(secret)}});
    }
    // Looks at the folder's direct children and leaves subfolders alone. An id that is not there
    // changes nothing.
    void Remove(const char* folder, u16 id) {
        std::erase_if(card.FindDf(folder)->children, [&](const sim::File& file) { return file.id == id; });
    }
    // This is the simulated card's own storage, so a write through it changes the card without a
    // command in the log. The file must exist.
    Bytes& Data(const char* folder, u16 id) { return card.Find(folder, id)->data; }

    // The folder's data objects.
    std::map<u16, Bytes>& Objects(const char* folder) {
        if (card.Find(folder, 0xEEEF) == nullptr) {
            Plant(folder, {.kind = sim::FileKind::DataObjects, .id = 0xEEEF, .size = 100});
        }
        return card.Find(folder, 0xEEEF)->objects;
    }

    // Flags 0x408: initialised, and so is the user's PIN.
    void PlantToken() {
        // Parents come first, because Plant looks up the folder it is given.
        Plant("", {.name = "QENPKCS"});
        Plant("QENPKCS", {.name = "PUBLIC"});
        // Bytes 96 and 97 hold the flags with the low byte first, so 08 04 is 0x408. The text
        // differs from the label file's, which shows where a label was read, and the 0x77 at the
        // end shows whether a rewrite kept the rest.
        Bytes record = Padded("in the record", 96);
        record.resize(161);
        record[96] = 0x08;
        record[97] = 0x04;
        record[160] = 0x77;
        PlantFile("QENPKCS", 0xC000, record);
        PlantFile("QENPKCS", 0xCC00, Padded("in the label file"));
        PlantFile("PUBLIC", 0xD000, Hex("00 D0 D0 00 00 00 00"));
    }
    // The log is cleared last, so a test counts its own commands and not those of connecting. A
    // failed assertion leaves this helper but not the test that called it.
    void ConnectToToken() {
        PlantToken();
        token.Connect(false);
        ASSERT_TRUE(token.IsTokenReady());
        card.ClearLog();
    }

    CK_TOKEN_INFO Info() {
        CK_TOKEN_INFO info{};
        token.GetTokenInfo(&info);
        return info;
    }

    // How many commands since the log was cleared began with these bytes.
    std::ptrdiff_t Sent(const char* prefix) const {
        const auto matches = sim::StartsWith(Hex(prefix));
        return std::ranges::count_if(card.Log(), [&](const auto& entry) { return matches(entry.command); });
    }
    bool IsIdle() { return reader.TransactionDepth() == 0 && HoldsNoLock(token); }

    // The order matters: the reader is built on the card and the token on the host and the
    // reader's name. Destruction runs backwards, so the token goes while the others still exist.
    BareHost host;
    sim::Card card;
    sim::Reader reader{card};
    OpenToken token{&host, reader.Name().c_str()};
};

}  // namespace valcora::test
