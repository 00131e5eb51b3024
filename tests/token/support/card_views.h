// Looking at the simulated card past its access rules, and tampering with it.
#pragma once

#include <stdexcept>

#include "tests/support/hex.h"
#include "tests/token/support/rig.h"

namespace valcora::test {

inline constexpr const char* kNewPin = "New-Pin-8";

inline std::string TextOf(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

// Throws when there is no such file.
inline sim::File& FileOf(sim::Card& card, std::string_view folder, u16 id) {
    sim::File* file = card.Find(folder, id);
    if (file == nullptr) {
        throw std::out_of_range{"a file is missing from\n" + Describe(card.Mf())};
    }
    return *file;
}

inline void RemoveFile(sim::Card& card, std::string_view folder, u16 id) {
    std::erase_if(card.FindDf(folder)->children, [&](const sim::File& file) { return file.id == id; });
}

inline sim::Key& KeyOf(sim::Card& card, u16 id) {
    return FileOf(card, {}, id).key;
}

inline std::string PinOf(sim::Card& card, u16 id = kUserPinKey) {
    return TextOf(KeyOf(card, id).secret);
}

inline Bytes& PolicyObjectOf(sim::Card& card, u16 tag) {
    return FileOf(card, "QENPKCS", 0xEEEE).objects.at(tag);
}

inline std::map<u16, Bytes>& PinStateOf(sim::Card& card) {
    return FileOf(card, "QENPKCS", 0xEEEF).objects;
}

inline u8& PinChangeCounterOf(sim::Card& card) {
    return FileOf(card, "QENCARDMOD", 0x4001).data.at(3);
}

// As stored, without what GetTokenInfo adds.
inline CK_FLAGS StoredFlagsOf(sim::Card& card) {
    ByteReader record{FileOf(card, "QENPKCS", 0xC000).data};
    record.Skip(96);
    return record.U32Le();
}

inline std::vector<u8> FingersOf(sim::Card& card) {
    std::vector<u8> numbers;
    for (const auto& entry : KeyOf(card, kFingerKey).fingers) {
        numbers.push_back(entry.first);
    }
    return numbers;
}

inline void Block(sim::Card& card, u16 key) {
    KeyOf(card, key).triesLeft = 0;
}

// Fails one command, after letting `skip` through from the moment that the card has this key.
inline void FailOnceKeyExists(sim::Card& card, u16 key, std::size_t skip) {
    card.InjectFault([&card, key](ByteView) { return card.Find({}, key) != nullptr; },
                     sim::Fault::FailBefore(), skip);
}

// An operation that has the token present its login's credentials again.
inline void UseLogin(sim::Host& host) {
    host.InBracket([](ICardAPI&) {});
}

// A rig whose officer is logged in.
struct OfficerRig : Rig {
    explicit OfficerRig(sim::Card start) : Rig(std::move(start)) { host.Login(CKU_SO, kOfficerPin); }
};

}  // namespace valcora::test
