// A script whose disturbances damage the cached certificates on the user's disk. Some also put the damaged
// copy's hash on the card, so that the copy is believed and parsed.
#include <filesystem>
#include <set>

#include "cardapi/card_layout.h"
#include "fuzz/support/script.h"
#include "fuzz/support/target.h"
#include "sim/card/os/crypto.h"
#include "tests/support/hex.h"
#include "tests/support/sandbox.h"
#include "tests/token/support/sweep.h"

namespace valcora::fuzz {
namespace {

namespace fs = std::filesystem;

// Only Vouched touches the card as well as the disk; the others leave the card's hashes as they
// were.
enum class Damage : u8 { Edited, Vouched, Deleted, FolderInItsPlace, Oversized };

// A copy's name is its folder's on the card, then the serial number and the file identifier in hexadecimal.
constexpr std::size_t kNameDigits = 20;
constexpr std::size_t kMoreThanAnyFile = 0x10010;

// The order of a directory iterator is unspecified. The set sorts the paths, so that the same
// place in an input picks the same copy at each replay.
std::vector<fs::path> Copies() {
    std::set<fs::path> copies;
    for (const auto& entry : fs::recursive_directory_iterator{test::SandboxAppDataFolder()}) {
        if (entry.is_regular_file()) {
            copies.insert(entry.path());
        }
    }
    return {copies.begin(), copies.end()};
}

void PutHashOnCard(sim::Card& card, const std::string& name, ByteView image) {
    // The last two digits are the low byte of the file identifier, which is also the hash's record
    // number, counted from 1: a name that ends in "03" leads to records[2].
    const u8 id = test::Hex(name.substr(name.size() - 2)).front();
    sim::File* hashes = card.Find(name.substr(0, name.size() - kNameDigits), card_file::kHashes);
    if (hashes != nullptr && id <= hashes->records.size()) {
        const Bytes hash = sim::os::Digest(sim::os::DigestAlgorithm::Sha1, image);
        // A record is the id, the hash's length and the hash; with SHA-1 that makes 1 + 1 + 20 =
        // 22 bytes.
        hashes->records.at(id - 1U) =
            CopyOf(ByteWriter{}.U8(id).U8(LowByte(LengthOf(hash))).Append(hash).View());
    }
}

// Returns whether the card now vouches for a damaged copy.
bool Disturb(sim::Card& card, const Disturbance& disturbance) {
    using enum Damage;
    // Four of the eight slots are Vouched, so half of all kinds get past the hash and reach the
    // parser. Kind 13 gives 13 % 8 = 5, which is Deleted.
    constexpr Damage kDamages[] = {Vouched, Vouched, Vouched,          Vouched,
                                   Edited,  Deleted, FolderInItsPlace, Oversized};
    const Damage damage = kDamages[disturbance.kind % std::size(kDamages)];
    const std::vector<fs::path> copies = Copies();
    if (copies.empty()) {
        return false;
    }
    const fs::path& path = copies[disturbance.place % copies.size()];
    if (damage == Deleted || damage == FolderInItsPlace) {
        fs::remove(path);
        if (damage == FolderInItsPlace) {
            fs::create_directory(path);
        }
        return false;
    }
    Bytes image = CopyOf(ViewOf(test::ReadWholeFile(path)));
    disturbance.edit.ApplyTo(image);
    if (damage == Oversized) {
        // Growing the image pads it with zeros behind the edited bytes.
        image.resize(kMoreThanAnyFile);
    }
    WriteWholeFile(path, image);
    if (damage == Vouched) {
        PutHashOnCard(card, path.filename(), image);
    }
    return damage == Vouched;
}

// Reads the label and value of each certificate over a new connection, in the order of the host's
// list, so that two readings can be compared as a whole.
std::vector<Bytes> Certificates(Stage& stage) {
    std::vector<Bytes> contents;
    if (!stage.rig.host.Reconnect()) {
        return contents;  // The script has erased the token.
    }
    for (const sim::ObjectHandle handle : stage.rig.host.List(object_kind::kCertificate)) {
        contents.push_back(stage.rig.host.ObjectAt(handle).Value(CKA_LABEL));
        contents.push_back(stage.rig.host.ObjectAt(handle).Value(CKA_VALUE));
    }
    return contents;
}

bool Run(ByteView input) {
    Script script{input};
    Stage stage{Stock::Standard};
    // The stage starts with an empty disk cache. This reading comes before the script so that the
    // first disturbance can already find copies to damage.
    Certificates(stage);

    bool vouched = false;
    // Unlike ||, the |= calls Disturb every time, and one vouched copy marks the whole run.
    const bool succeeded = script.Play(
        stage, [&](const Disturbance& disturbance) { vouched |= Disturb(stage.rig.card, disturbance); });

    // Once the card vouches for damaged bytes, the host may rightly see other contents, so this
    // reading is not compared with anything.
    if (vouched) {
        test::OutcomeOf([&] { Certificates(stage); });
    } else {
        // The order matters: the first reading must still have the damaged cache, and the second,
        // made after emptying it, can only come from the card.
        const std::vector<Bytes> withCache = Certificates(stage);
        test::EmptyDiskCache();
        EXPECT_EQ(withCache, Certificates(stage)) << "the disk alone has changed what the host sees";
    }
    return succeeded;
}

std::vector<Bytes> Seeds() {
    using enum Verb;
    // Run always builds the Standard stock, so the seeds name no other. The empty row leaves just
    // the readings before and after the script.
    return ScriptsFor({Stock::Standard}, {{},
                                          {Connect, LogIn, List, {Update, 0x03}, {Update, 0x14}},
                                          {Connect, LogIn, List, {Update, 0x23}, {Destroy, 4}, Create}});
}

const Registration kTarget{"disk_cache", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
