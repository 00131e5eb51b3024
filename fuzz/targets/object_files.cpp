// A script whose disturbances damage what is stored on the card, as other software could: object files,
// allocation files, journals, hashes, counters, the token's record and its policy.
#include "cardapi/card_layout.h"
#include "fuzz/support/script.h"
#include "fuzz/support/target.h"

namespace valcora::fuzz {
namespace {

enum class Damage { ObjectFile, AnyFile, Journal, Deletion, Pending };

bool IsObjectFile(const sim::File& file) {
    return file.kind == sim::FileKind::Transparent && file.id > object_kind::kPublicKey &&
           file.id <= (object_kind::kOther | 0xFF);
}

struct Entry {
    sim::File* folder;
    sim::File* file;
};

void Collect(sim::File& folder, Damage damage, std::vector<Entry>& entries) {
    for (sim::File& file : folder.children) {
        if (file.kind == sim::FileKind::Df) {
            Collect(file, damage, entries);
        } else if (damage == Damage::Deletion ||
                   (damage == Damage::AnyFile && file.kind != sim::FileKind::Key) || IsObjectFile(file)) {
            entries.push_back({&folder, &file});
        }
    }
}

void EditContent(sim::File& file, const Disturbance& disturbance) {
    if (!file.records.empty()) {
        disturbance.edit.ApplyTo(file.records[disturbance.detail % file.records.size()]);
    } else if (!file.objects.empty()) {
        const auto index = static_cast<std::ptrdiff_t>(disturbance.detail % file.objects.size());
        disturbance.edit.ApplyTo(std::next(file.objects.begin(), index)->second);
    } else if (file.kind == sim::FileKind::Transparent) {
        disturbance.edit.ApplyTo(file.data);
        file.size = LengthOf(file.data);
    }
}

// As an update leaves things when it is cut off between its two swaps.
void SwapWithJournal(const Entry& entry) {
    if (sim::File* journal = entry.folder->Child(card_file::kJournal)) {
        constexpr std::size_t kOwnHeaderSize = 4;
        const std::size_t shared = std::min(journal->data.size(), entry.file->data.size());
        for (std::size_t i = kOwnHeaderSize; i < shared; ++i) {
            journal->data[i] = entry.file->data[i];
        }
        std::swap(journal->id, entry.file->id);
    }
}

// Tells the token that its copies are stale, and takes away the hashes that would let the disk cache stand
// in.
void Announce(sim::Card& card, const sim::File& folder, const sim::File& changed) {
    if (sim::File* counters = card.Find(card_folder::kCardModule, card_file::kCardModFile)) {
        if (!counters->data.empty()) {
            ++counters->data.back();
        }
    }
    sim::File* hashes = card.Find(folder.name, card_file::kHashes);
    if (hashes != nullptr && IsObjectFile(changed)) {
        for (Bytes& record : hashes->records) {
            record = {record.empty() ? u8{0} : record.front(), 0};
        }
    }
}

// As a creation or a destruction leaves things when it is cut off, in a file that was then damaged: its id
// pending, so that the next reader of the allocation file reads what is left; now and then still in the state
// in which it was created.
void MarkPending(const Entry& entry, const Disturbance& disturbance) {
    EditContent(*entry.file, disturbance);
    // Busy, as a cut creation or a host's bracket leaves it: an idle file is whole without a look at its
    // records.
    if (!entry.file->data.empty()) {
        entry.file->data.front() = 1;
    }
    const auto kind = static_cast<ObjectKind>(entry.file->id & 0xFF00);
    sim::File* allocation = entry.folder->Child(card_file::AllocationFile(kind));
    if (allocation != nullptr && !allocation->data.empty()) {
        allocation->data.front() = LowByte(entry.file->id);
    }
    if (disturbance.detail % 4 == 0) {
        entry.file->lifeCycle = sim::LifeCycle::Creation;
    }
}

void Disturb(sim::Card& card, const Disturbance& disturbance) {
    using enum Damage;
    constexpr Damage kDamages[] = {ObjectFile, ObjectFile, ObjectFile, AnyFile, AnyFile,
                                   AnyFile,    Journal,    Deletion,   Pending, Pending};
    const Damage damage = kDamages[disturbance.kind % std::size(kDamages)];
    std::vector<Entry> entries;
    Collect(card.Mf(), damage, entries);
    if (entries.empty()) {
        return;
    }
    const Entry entry = entries[disturbance.place % entries.size()];
    if (disturbance.kind / std::size(kDamages) % 4 != 0) {
        Announce(card, *entry.folder, *entry.file);
    }
    if (damage == Deletion) {
        std::vector<sim::File>& files = entry.folder->children;
        files.erase(files.begin() + (entry.file - files.data()));
        card.State().session.ef.reset();
    } else if (damage == Journal) {
        SwapWithJournal(entry);
    } else if (damage == Pending) {
        MarkPending(entry, disturbance);
    } else {
        EditContent(*entry.file, disturbance);
    }
}

bool Run(ByteView input) {
    Script script{input};
    Stage stage{script.ChosenStock()};
    return script.Play(stage, [&](const Disturbance& disturbance) { Disturb(stage.rig.card, disturbance); });
}

std::vector<Bytes> Seeds() {
    std::vector<Steps> rows = WorkOnObjects();
    rows.push_back({Verb::Connect, Verb::Ask, Verb::LogIn, Verb::ChangePin});
    return ScriptsFor({Stock::Standard, Stock::Old}, rows);
}

const Registration kTarget{"object_files", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
