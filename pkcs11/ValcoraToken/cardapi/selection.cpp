// ValcoraCardAPI: selecting and activating, and what a selection tells about a file.
#include <algorithm>
#include <array>
#include <cstring>

#include "cardapi/arguments.h"
#include "cardapi/card_codes.h"
#include "cardapi/valcora_card_api.h"
#include "cardlib/flat/tirel.h"
#include "core/error_handling.h"

namespace valcora {
namespace {

constexpr std::array<u8, 18> kSelectApplication{0x00, 0xA4, 0x04, 0x00, 0x0D, 0xA0, 0x00, 0x00, 0x01,
                                                0x64, 'V',  'A',  'L',  'C',  'O',  'R',  'A',  0x00};
constexpr u32 kMaxApplicationReply = 100;
constexpr u32 kStatusWordSize = 2;

constexpr u32 kMaxKeyListSize = 1024;
constexpr std::size_t kKeyEntrySize = 4;
constexpr u8 kGuardKeyEntry = 2;

// Bits of a rule's access mode.
constexpr u8 kKeyUseModes = 0x80 | 0x20;
constexpr u8 kKeyUpkeepModes = 0x80 | 0x10;

std::span<const TirelAccessRule> RulesOf(const TirelEFInfo& info) {
    return {info.rules, std::min<std::size_t>(info.ruleCount, kMaxEFRules)};
}

u8 ConditionOf(const TirelAccessRule& rule) {
    return rule.kind & rule_kind::kConditionMask;
}

bool GuardsUseByKeys(const TirelAccessRule& rule) {
    const u8 condition = ConditionOf(rule);
    return (rule.accessMode & kKeyUseModes) != 0 &&
           (condition == rule_kind::kOneExpression || condition == rule_kind::kTwoExpressions);
}

// Whether a reply to GET AUTH KEY FILE ID has a whole entry that holds `kind` and `key` from `offset` on.
bool ListsKey(ByteView keyList, std::size_t offset, u8 kind, u16 key) {
    ByteReader entries{keyList};
    while (entries.Remaining() >= kKeyEntrySize) {
        ByteReader entry{entries.Take(kKeyEntrySize)};
        entry.Skip(offset);
        if (entry.U8() == kind && entry.U16() == key) {
            return true;
        }
    }
    return false;
}

// Hands an information record to the caller, who receives its padding too.
template <class Record, class Fill>
void CopyOutRecord(u16* length, void* out, Fill fill) {
    const u16 room = std::exchange(Required(length), u16{sizeof(Record)});
    if (out == nullptr) {
        return;
    }
    if (room < sizeof(Record)) {
        throw ckeBufferTooSmall{};
    }
    Record record;
    std::memset(&record, 0, sizeof record);
    fill(&record);
    std::memcpy(out, &record, sizeof record);
}

}  // namespace

void ValcoraCardAPI::SelectApplication() {
    auto command = kSelectApplication;
    std::array<u8, kMaxApplicationReply> reply{};
    u32 length = LengthOf(reply);
    m_lastResult = TirelSendRawApdu(m_talker, command.data(), LengthOf(command), reply.data(), &length);
    if (m_lastResult != TirelResult::Ok || length < kStatusWordSize) {
        throw ckeDeviceError{};
    }
    m_lastSW = ByteReader{ByteReader{reply}.Take(length).last(kStatusWordSize)}.U16();
    CheckStatusWord();
}

void ValcoraCardAPI::SelectMF() {
    Check(TirelSelectDF(m_talker, card_target::kByIdOrCurrent, card_file::kMasterFile, nullptr, &m_lastSW));
}

void ValcoraCardAPI::SelectDF(const IFID& folder) {
    if (Is<MFFID>(folder)) {
        SelectMF();
    } else if (Is<StringFID>(folder)) {
        const ByteView name = NameOf(folder);
        Check(TirelSelectDFByName(m_talker, 0, name.data(), LengthOf(name), nullptr, &m_lastSW));
    } else {
        Check(TirelSelectDF(m_talker, card_target::kByIdOrCurrent, IdOf(folder), nullptr, &m_lastSW));
    }
}

void ValcoraCardAPI::SelectEF(const IFID& file, bool* hasOwnKeyFile) {
    const u16 id = IdOf(file);
    if (hasOwnKeyFile == nullptr) {
        SelectFile(id);
        return;
    }
    const TirelEFInfo info = SelectForInfo(id);
    *hasOwnKeyFile = false;
    for (const TirelAccessRule& rule : RulesOf(info)) {
        if (!GuardsUseByKeys(rule)) {
            continue;
        }
        const Bytes keyList = AskForKeyFiles(rule.keyMap1);
        CheckStatusWord();
        *hasOwnKeyFile |= ListsKey(keyList, 0, kGuardKeyEntry, card_file::GuardKeyFile(id));
    }
}

void ValcoraCardAPI::ActivateDF(const IFID& name) {
    const ByteView bytes = NameOf(name);
    Check(
        TirelActivateFile(m_talker, 0, card_target::kFolderByName, bytes.data(), LengthOf(bytes), &m_lastSW));
}

void ValcoraCardAPI::ActivateCurrentFile() {
    Check(TirelActivateFile(m_talker, 0, card_target::kByIdOrCurrent, nullptr, 0, &m_lastSW));
}

void ValcoraCardAPI::GetDFInfo(const IFID& folder, u16* length, void* info) {
    CopyOutRecord<TirelDFInfoEx>(length, info, [&](TirelDFInfoEx* record) {
        if (Is<StringFID>(folder)) {
            const ByteView name = NameOf(folder);
            Check(TirelSelectDFByNameEx(m_talker, 0, name.data(), LengthOf(name), record, &m_lastSW));
        } else {
            const u16 id = Is<MFFID>(folder) ? card_file::kMasterFile : IdOf(folder);
            Check(TirelSelectDFEx(m_talker, card_target::kByIdOrCurrent, id, record, &m_lastSW));
        }
    });
}

void ValcoraCardAPI::GetEFInfo(const IFID& file, u16* length, void* info) {
    CopyOutRecord<TirelEFInfo>(length, info, [&](TirelEFInfo* record) {
        Check(TirelSelectEF(m_talker, IdOf(file), record, &m_lastSW));
    });
}

u16 ValcoraCardAPI::GetEFDataSize(const IFID& file) {
    return SelectForInfo(IdOf(file)).dataSize;
}

bool ValcoraCardAPI::IsEFAccessible(const IFID& key) {
    const u16 id = IdOf(key);
    SelectMF();
    const TirelEFInfo info = SelectForInfo(id);
    return std::ranges::none_of(RulesOf(info), [](const TirelAccessRule& rule) {
        return (rule.accessMode & kKeyUpkeepModes) != 0 && ConditionOf(rule) == rule_kind::kNever;
    });
}

bool ValcoraCardAPI::IsWrittenOnlyBy(u16 id, u8 accessMode, std::initializer_list<u16> keys) {
    // Until a file is activated, the card counts none of its rules.
    constexpr u8 kOperational = 0x05;
    bool only = false;
    IgnoringCardErrors([&] {
        const TirelEFInfo info = SelectForInfo(id);
        bool governed = false;
        bool othersExcluded = info.lifeCycle == kOperational;
        for (const TirelAccessRule& rule : RulesOf(info)) {
            if ((rule.accessMode & accessMode) == 0) {
                continue;
            }
            governed = true;
            const u8 condition = ConditionOf(rule);
            if (condition != rule_kind::kOneExpression && condition != rule_kind::kTwoExpressions) {
                othersExcluded = condition == rule_kind::kNever && othersExcluded;
                continue;
            }
            // An expression holds for the keys that it lists, so each one must be among them.
            const auto listsOnlyThose = [&](ByteView map) {
                const Bytes keyList = AskForKeyFiles(map);
                CheckStatusWord();
                ByteReader entries{keyList};
                bool any = false;
                while (entries.Remaining() >= kKeyEntrySize) {
                    ByteReader entry{entries.Take(kKeyEntrySize)};
                    entry.Skip(1);
                    const bool inMasterFile = entry.U8() == 0;
                    const u16 key = entry.U16();
                    if (!inMasterFile || std::ranges::find(keys, key) == keys.end()) {
                        return false;
                    }
                    any = true;
                }
                return any;
            };
            othersExcluded = othersExcluded && listsOnlyThose(rule.keyMap1) &&
                             (condition != rule_kind::kTwoExpressions || listsOnlyThose(rule.keyMap2));
        }
        only = governed && othersExcluded;
    });
    return only;
}

bool ValcoraCardAPI::IsAuthKeyFile(const IFID& key) {
    const u16 id = IdOf(key);
    bool listed = false;
    IgnoringCardErrors([&] {
        const Bytes keyList = AskForKeyFiles(GetDataHere(card_tag::kVerifiedKeys, kMaxKeyListSize));
        // "Not found" is the card's way of giving an empty list.
        if (!Answered(card_status::kFileNotFound)) {
            CheckStatusWord();
            listed = ListsKey(keyList, 1, 0, id);
        }
    });
    return listed;
}

void ValcoraCardAPI::SelectFile(u16 file) {
    Check(TirelSelectEF(m_talker, file, nullptr, &m_lastSW));
}

void ValcoraCardAPI::SelectPath(const IFID& path) {
    const auto [folder, file] = SplitPath(path);
    SelectDF(folder);
    SelectFile(file.Id());
}

void ValcoraCardAPI::SelectKey(u16 key) {
    SelectMF();
    SelectFile(key);
}

TirelEFInfo ValcoraCardAPI::SelectForInfo(u16 file) {
    TirelEFInfo info{};
    Check(TirelSelectEF(m_talker, file, &info, &m_lastSW));
    return info;
}

Bytes ValcoraCardAPI::AskForKeyFiles(ByteView keyMap) {
    Bytes keyList(kMaxKeyListSize);
    u32 length = kMaxKeyListSize;
    m_lastResult = TirelGetAuthKeyFileID(m_talker, 0, keyMap.data(), LengthOf(keyMap), keyList.data(),
                                         &length, &m_lastSW);
    keyList.resize(length);
    return keyList;
}

}  // namespace valcora
