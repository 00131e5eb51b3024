// Selecting, creating, activating and deleting files.
#include <algorithm>

#include "sim/card/os/commands.h"

namespace valcora::sim::os {
namespace {

constexpr u8 kApplicationName[] = {0xA0, 0x00, 0x00, 0x01, 0x64, 'V', 'A', 'L', 'C', 'O', 'R', 'A', 0x00};

// P1 of the commands that name a file.
constexpr u8 kMfOrCurrent = 0x00;
constexpr u8 kEfById = 0x02;
constexpr u8 kDfByName = 0x04;

// P2 of SELECT.
constexpr u8 kWithInformation = 0x00;
constexpr u8 kWithoutInformation = 0x0C;

constexpr u8 kDescriptionTag = 0x85;
constexpr u8 kRulesTag = 0xAB;
constexpr std::size_t kNameFieldSize = 16;

File& CurrentFile(Context& card) {
    return card.session.ef ? card.CurrentEf() : card.CurrentDf();
}

File& NamedDf(Context& card, ByteView name) {
    Require(!name.empty(), sw::kFileNotFound);
    return card.Df(ToText(name));
}

// So that nothing can rely on what a new file holds.
Bytes Junk(std::size_t size) {
    Bytes junk(size);
    for (std::size_t i = 0; i < size; ++i) {
        junk[i] = static_cast<u8>(0xA5 + 37 * i);
    }
    return junk;
}

void ReadNewDf(BodyReader& fields, File& file) {
    file.size = fields.U16();
    const ByteView name = fields.Take(kNameFieldSize);
    file.name.assign(name.begin(), std::ranges::find(name, 0));
    Require(!file.name.empty(), sw::kWrongData);
}

void ReadNewEf(const Context& card, BodyReader& fields, File& file) {
    file.id = fields.U16();
    Require(file.id != 0 && file.id != file_id::kMf, sw::kWrongData);
    switch (file.kind) {
        case FileKind::Transparent:
        case FileKind::DataObjects:
            Require(fields.U16() == 0, sw::kWrongData);
            file.size = fields.U16();
            file.data = Junk(file.kind == FileKind::Transparent ? file.size : 0);
            return;
        case FileKind::Linear:
        case FileKind::Cyclic:
            file.size = fields.U16();
            file.recordLimit = fields.U16();
            Require(file.size != 0 && file.recordLimit != 0 && file.recordLimit <= 0xFF, sw::kWrongData);
            return;
        case FileKind::Key:
            ReadNewKey(card, fields, file);
            return;
        default:
            throw Refusal{sw::kWrongParameters};
    }
}

File ReadNewFile(const Context& card, const Apdu& apdu) {
    BodyReader body(apdu.data);
    BodyReader fields(body.Object(kDescriptionTag));
    File file{.kind = static_cast<FileKind>(apdu.p1)};
    if (file.kind == FileKind::Df) {
        ReadNewDf(fields, file);
    } else {
        ReadNewEf(card, fields, file);
    }

    // The rules of a fingerprint key follow the description; all others end it.
    const bool rulesFollow = file.kind == FileKind::Key && file.key.type == KeyType::Fingers;
    (rulesFollow ? fields : body).End();
    file.rules = ParseRules((rulesFollow ? body : fields).Rest(), file.kind,
                            file.kind == FileKind::Df ? file.name : card.session.df);
    return file;
}

// Drops what the session remembers of files that no longer exist.
void ForgetDeletedFiles(Context& card, const File& parent) {
    const auto gone = [&](const KeyRef& file) {
        const File* df = card.storage.mf.FindDf(file.df);
        return df == nullptr || df->Child(file.id) == nullptr;
    };
    Session& session = card.session;
    std::erase_if(session.verified, gone);
    std::erase_if(card.tickets.byKey, [&](const auto& ticket) { return gone({{}, ticket.first}); });
    if (session.newestPublicKey && gone(*session.newestPublicKey)) {
        session.newestPublicKey.reset();
    }
    if (card.storage.mf.FindDf(session.df) == nullptr) {
        card.Select(parent.name);
    } else if (session.ef && gone({session.df, *session.ef})) {
        session.ef.reset();
    }
}

}  // namespace

Bytes SelectFile(Context& card, const Apdu& apdu) {
    Require(apdu.p2 == kWithInformation || apdu.p2 == kWithoutInformation, sw::kWrongParameters);
    switch (apdu.p1) {
        case kMfOrCurrent:
            Require(ToU16(apdu.data) == file_id::kMf, sw::kFileNotFound);
            card.Select({});
            break;
        case kEfById:
            card.Select(card.session.df, ToU16(apdu.data));
            break;
        case kDfByName:
            // The application is always selected, and the host selects it again in the middle of its work.
            if (std::ranges::equal(apdu.data, kApplicationName) && card.storage.profile != Profile::Old) {
                return {};
            }
            card.Select(NamedDf(card, apdu.data).name);
            break;
        default:
            throw Refusal{sw::kWrongParameters};
    }
    return apdu.p2 == kWithInformation && apdu.le != 0 ? ControlInformation(card, CurrentFile(card))
                                                       : Bytes();
}

Bytes CreateFile(Context& card, const Apdu& apdu) {
    Require(apdu.p2 == 0, sw::kWrongParameters);
    File file = ReadNewFile(card, apdu);
    const bool isDf = file.kind == FileKind::Df;
    File& parent = card.CurrentDf();
    card.Authorize(parent, isDf ? mode::kCreateDf : mode::kCreateEf);
    Require((isDf ? card.storage.mf.FindDf(file.name) : parent.Child(file.id)) == nullptr, sw::kFileExists);
    Require(file.Footprint() <= card.RoomIn(parent), sw::kNoRoom);

    NumberKeys(card.storage, file.rules);
    if (file.kind == FileKind::Key) {
        const KeyRef key{parent.name, file.id};
        if (key.df.empty()) {
            NumberKey(card.storage, key);
        }
        if (file.key.type == KeyType::Rsa && !file.key.rsa.isPrivate) {
            card.session.newestPublicKey = key;
        }
    }

    const File& created = parent.children.emplace_back(std::move(file));
    if (isDf) {
        card.Select(created.name);
    } else {
        card.Select(parent.name, created.id);
    }
    return {};
}

Bytes ActivateFile(Context& card, const Apdu& apdu) {
    File* file = nullptr;
    switch (apdu.p1) {
        case kMfOrCurrent:
            Require(apdu.data.empty() || ToU16(apdu.data) == file_id::kMf, sw::kFileNotFound);
            file = apdu.data.empty() ? &CurrentFile(card) : &card.storage.mf;
            break;
        case kEfById:
            file = &card.Ef(ToU16(apdu.data));
            break;
        case kDfByName:
            file = &NamedDf(card, apdu.data);
            break;
        default:
            throw Refusal{sw::kWrongParameters};
    }
    card.Authorize(*file, mode::kActivate);
    file->lifeCycle = LifeCycle::Operational;
    for (File& child : file->children) {
        if (child.kind != FileKind::Df) {
            child.lifeCycle = LifeCycle::Operational;
        }
    }
    return {};
}

Bytes DeleteFile(Context& card, const Apdu& apdu) {
    Require(apdu.p1 == kEfById || apdu.p1 == kDfByName, sw::kWrongParameters);
    const File& file = apdu.p1 == kEfById ? card.Ef(ToU16(apdu.data)) : NamedDf(card, apdu.data);
    File& parent = card.ParentOf(file);
    card.Authorize(parent, mode::kDeleteChild);
    card.Authorize(file, mode::kDelete);
    parent.children.erase(parent.children.begin() + (&file - parent.children.data()));
    ForgetDeletedFiles(card, parent);
    return {};
}

Bytes ReplaceRules(Context& card, const Apdu& apdu) {
    Require((apdu.p1 == kEfById || apdu.p1 == kDfByName) && apdu.p2 == kRulesTag, sw::kWrongParameters);
    File& file = apdu.p1 == kEfById ? card.CurrentEf() : card.CurrentDf();
    card.AuthorizeManagement(file);
    std::vector<Rule> rules = ParseRules(apdu.data, file.kind, card.session.df);
    NumberKeys(card.storage, rules);
    file.rules = std::move(rules);
    return {};
}

}  // namespace valcora::sim::os
