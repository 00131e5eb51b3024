#include "sim/card/os/rules.h"

#include <algorithm>

namespace valcora::sim::os {
namespace {

constexpr u8 kModeTag = 0x80;
constexpr u8 kKeyTag = 0x89;
constexpr u8 kAutoClearTag = 0x94;
constexpr u8 kTwoExpressionsTag = 0xA1;
constexpr u8 kSecureMessagingTag = 0xB4;

constexpr std::size_t kMaxEfRules = 8;
constexpr std::size_t kMaxDfRules = 7;
constexpr std::size_t kMaxConditions = 2;
constexpr std::size_t kMaxKeyNumber = 255;
constexpr std::size_t kKeyMapSize = 32;

u8 OnlyByte(ByteView value) {
    Require(value.size() == 1, sw::kWrongData);
    return value[0];
}

Condition ParseCondition(const Tlv& object, const std::string& ownDf) {
    Condition condition{static_cast<Condition::Kind>(object.tag)};
    BodyReader keys(object.value);
    switch (condition.kind) {
        case Condition::Kind::Always:
        case Condition::Kind::Never:
            keys.End();
            return condition;
        case Condition::Kind::AnyOf:
        case Condition::Kind::AllOf:
            while (!keys.AtEnd()) {
                condition.keys.push_back(ParseKeyRef(keys.Object(kKeyTag), ownDf));
            }
            return condition;
    }
    throw Refusal{sw::kWrongData};
}

Rule ParseRule(BodyReader& reader, const std::string& ownDf) {
    Rule rule{OnlyByte(reader.Object(kModeTag))};
    while (!reader.AtEnd() && reader.Rest()[0] != kModeTag) {
        const Tlv object = reader.Object();
        if (object.tag == kSecureMessagingTag) {
            rule.secureMessaging = true;
        } else if (object.tag == kAutoClearTag) {
            rule.autoClear = OnlyByte(object.value);
        } else {
            rule.conditions.push_back(ParseCondition(object, ownDf));
        }
    }
    Require(!rule.conditions.empty() && rule.conditions.size() <= kMaxConditions, sw::kWrongData);
    return rule;
}

Bytes ReportConditions(const Storage& storage, const std::vector<Condition>& conditions) {
    Bytes out;
    for (const Condition& condition : conditions) {
        Bytes numbers;
        for (const KeyRef& key : condition.keys) {
            numbers.push_back(KeyNumber(storage, key));
        }
        AppendObject(out, static_cast<u8>(condition.kind), numbers);
    }
    return out;
}

std::size_t MapIndex(std::size_t number) {
    return kKeyMapSize - 1 - number / 8;
}

u8 MapBit(std::size_t number) {
    return static_cast<u8>(1U << (number % 8));
}

}  // namespace

bool Governs(const Rule& rule, u8 operation) {
    if (((rule.mode | operation) & mode::kKeyOperation) != 0) {
        return rule.mode == operation;
    }
    return (rule.mode & operation) != 0;
}

KeyRef ParseKeyRef(ByteView bytes, const std::string& ownDf) {
    BodyReader reader(bytes);
    const u8 scope = reader.U8();
    Require(scope == key_scope::kMf || scope == key_scope::kOwnDf, sw::kWrongData);
    return {scope == key_scope::kMf ? std::string() : ownDf, ToU16(reader.Rest())};
}

std::vector<Rule> ParseRules(ByteView bytes, FileKind kind, const std::string& ownDf) {
    std::vector<Rule> rules;
    for (BodyReader reader(bytes); !reader.AtEnd();) {
        rules.push_back(ParseRule(reader, ownDf));
    }
    Require(rules.size() <= (kind == FileKind::Df ? kMaxDfRules : kMaxEfRules), sw::kWrongData);
    return rules;
}

Bytes ReportRules(const Storage& storage, const std::vector<Rule>& rules) {
    Bytes out;
    for (const Rule& rule : rules) {
        AppendObject(out, kModeTag, Bytes{rule.mode});
        const Bytes conditions = ReportConditions(storage, rule.conditions);
        if (rule.conditions.size() > 1) {
            AppendObject(out, kTwoExpressionsTag, conditions);
        } else {
            Append(out, conditions);
        }
        if (rule.secureMessaging) {
            AppendObject(out, kSecureMessagingTag, {});
        }
        if (rule.autoClear != 0) {
            AppendObject(out, kAutoClearTag, Bytes{rule.autoClear});
        }
    }
    return out;
}

u8 KeyNumber(const Storage& storage, const KeyRef& key) {
    const auto found = std::ranges::find(storage.numberedKeys, key);
    return found != storage.numberedKeys.end() ? static_cast<u8>(found - storage.numberedKeys.begin() + 1)
                                               : 0;
}

void NumberKey(Storage& storage, const KeyRef& key) {
    if (KeyNumber(storage, key) == 0) {
        Require(storage.numberedKeys.size() < kMaxKeyNumber, sw::kNoRoom);
        storage.numberedKeys.push_back(key);
    }
}

void NumberKeys(Storage& storage, const std::vector<Rule>& rules) {
    for (const Rule& rule : rules) {
        for (const Condition& condition : rule.conditions) {
            for (const KeyRef& key : condition.keys) {
                NumberKey(storage, key);
            }
        }
    }
}

Bytes KeyMapOf(const Storage& storage, const std::vector<KeyRef>& keys) {
    Bytes map(kKeyMapSize);
    for (const KeyRef& key : keys) {
        if (const u8 number = KeyNumber(storage, key); number != 0) {
            map[MapIndex(number)] |= MapBit(number);
        }
    }
    return map;
}

std::vector<KeyRef> KeysInMap(const Storage& storage, ByteView map) {
    Require(map.size() == kKeyMapSize, sw::kWrongLength);
    std::vector<KeyRef> keys;
    for (std::size_t number = 1; number <= storage.numberedKeys.size(); ++number) {
        if ((map[MapIndex(number)] & MapBit(number)) != 0) {
            keys.push_back(storage.numberedKeys[number - 1]);
        }
    }
    return keys;
}

}  // namespace valcora::sim::os
