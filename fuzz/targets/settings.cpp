// A script whose disturbances write registry values, in the text of the hive files, before the verbs that
// read them. Each value starts from a valid one and takes an edit; a value may also be written as a damaged
// line, and a hive file may be damaged as a whole.
//
//     a disturbance   the value's row in kValues (or a whole hive), its form, an Edit
#include <cctype>
#include <filesystem>

#include "fuzz/support/script.h"
#include "fuzz/support/target.h"
#include "tests/support/hex.h"
#include "tests/support/sandbox.h"
#include "valcora/exports.h"

namespace valcora::fuzz {
namespace {

using platform::Hive;

constexpr const char* kProductKey = R"(SOFTWARE\Sorvek\Kestrune)";
constexpr const char* kRegisteredCard = R"(TokenLibs\QENCard Crypto\Cards\Fuzzed card)";

struct Value {
    Hive hive;
    const char* subKey;
    const char* name;
    Bytes sample;  // Written in the form of the value's data.
};

Bytes Number(u32 number) {
    ByteWriter bytes;
    bytes.U32Le(number);
    return CopyOf(bytes.View());
}

Bytes Text(std::string_view text) {
    Bytes bytes = CopyOf(ViewOf(text));
    bytes.push_back(0);
    return bytes;
}

Value Policy(const char* name, u32 sample) {
    return {Hive::User, "Personalization", name, Number(sample)};
}

// What the library reads, but Options and DebugLevel, which are kept once read: the run would then depend
// on the runs before it. The paths of libraries and of the log are left alone too: they name files to load or
// to write.
const std::vector<Value>& Values() {
    static const std::vector<Value> values = [] {
        std::vector<Value> all = {
            {Hive::Machine, "", "verificationType", Number(4)},
            {Hive::Machine, "", "UseP11AutoPIN", Number(1)},
            {Hive::Machine, "", "EnableBio", Number(1)},
            {Hive::Machine, "", "UseCachedBioTicket", Number(1)},
            {Hive::Machine, "", "BioImageQuality", Number(51)},
            {Hive::Machine, "", "useSysDef", Number(1)},
            {Hive::Machine, "", "TransparentPinValue", CopyOf(ViewOf("VALCORA1"))},
            {Hive::Machine, "", "TicketKeyValue", Text("TTTTTTTT")},
            {Hive::Machine, "", "InitialPinObjectValue", Text("PPPPPPPP")},
            {Hive::Machine, "QenCounter", "bioLoginOK", Number(0)},
            {Hive::Machine, "QenCounter", "bioLoginFail", Number(0)},
            {Hive::Machine, kRegisteredCard, "ATR", CardOf(Stock::Standard).Atr()},
            {Hive::Machine, kRegisteredCard, "ATRMask", Bytes(CardOf(Stock::Standard).Atr().size(), 0xFF)},
        };
        // Each of the user's policy values, with a sample that the card takes.
        for (const auto& [name, sample] : std::initializer_list<std::pair<const char*, u32>>{
                 {"UserKeyType", 1},
                 {"UserMaxChars", 16},
                 {"UserMinChars", 4},
                 {"UserMinNum", 1},
                 {"UserMinAlphaNumeric", 1},
                 {"UserMinNonAlphaNumeric", 0},
                 {"UserMinLower", 1},
                 {"UserMinUpper", 1},
                 {"UserMinAlphaBetic", 1},
                 {"UserMaxUnblock", 5},
                 {"UserMaxAttempts", 3},
                 {"UserMustChange", 1},
                 {"AdminIsChalRes", 1},
                 {"AdminMaxChars", 16},
                 {"AdminMinChars", 4},
                 {"AdminMinNum", 1},
                 {"AdminMinAlphaNumeric", 1},
                 {"AdminMinNonAlphaNumeric", 0},
                 {"AdminMinLower", 1},
                 {"AdminMinUpper", 1},
                 {"AdminMinAlphaBetic", 1},
                 {"AdminMaxAttempts", 3},
                 {"LimitDF", 0},
                 {"PkcsDirSize", 2048},
                 {"CardType", 1},
                 {"DeltaInMinutes", 5},
                 {"DeltaInDays", 30},
                 {"UserPinHistoryCount", 2},
                 {"AdminPinHistoryCount", 2},
                 {"AllowCardWipe", 1},
                 {"ImageQuality", 51},
                 {"EnrollmentPurpose", 1},
                 {"MaxBioFingers", 2},
                 {"GenerateX931RsaKeys", 1},
                 {"MaxUnblockBio", 3},
                 {"UserMustChangeAfterUnlock", 1},
                 {"Occurrence", 2},
                 {"Sequence", 3},
                 {"AdminOccurrence", 2},
                 {"AdminSequence", 3},
                 {"DSSupport", 1},
                 {"Max1024DSKeys", 1},
                 {"Max2048DSKeys", 1},
                 {"MaxCharsDSPIN", 8},
                 {"MinCharsDSPIN", 6},
                 {"MinNumDSPIN", 1},
                 {"MinAlphaNumericDSPIN", 1},
                 {"MinNonAlphaNumericDSPIN", 0},
                 {"MinLowerDSPIN", 0},
                 {"MinUpperDSPIN", 0},
                 {"MinAlphaBeticDSPIN", 0},
                 {"OccurrenceDSPIN", 2},
                 {"SequenceDSPIN", 3},
                 {"MaxUnblockUserDSPIN", 3},
                 {"MaxAttemptsUserDSPIN", 3},
                 {"MaxCharsDSPUK", 8},
                 {"MinCharsDSPUK", 8},
                 {"MinNumDSPUK", 1},
                 {"MinAlphaNumericDSPUK", 1},
                 {"MinNonAlphaNumericDSPUK", 0},
                 {"MinLowerDSPUK", 0},
                 {"MinUpperDSPUK", 0},
                 {"MinAlphaBeticDSPUK", 0},
                 {"OccurrenceDSPUK", 2},
                 {"SequenceDSPUK", 3},
                 {"MaxUnblockUserDSPUK", 3},
                 {"MaxAttemptsUserDSPUK", 3},
                 {"DSSynchOption", 1},
                 {"DSVerificationPolicy", 1},
             }) {
            all.push_back(Policy(name, sample));
        }
        return all;
    }();
    return values;
}

std::string HivePath(Hive hive) {
    return test::ScratchPath(hive == Hive::Machine ? "machine.conf" : "user.conf");
}

void ClearHives() {
    std::filesystem::remove(HivePath(Hive::Machine));
    std::filesystem::remove(HivePath(Hive::User));
}

std::string AsText(ByteView bytes) {
    return {bytes.begin(), bytes.end()};
}

enum class Form : u8 { Number, Hex, Text, Line, Count };

// The value's data in the form chosen, or, for a Line, the edit applied to the whole line.
std::string LineOf(const Value& value, Form form, const Edit& edit) {
    const std::string name = std::string{value.name} + " = ";
    Bytes data = value.sample;
    if (form != Form::Line) {
        edit.ApplyTo(data);
    }
    switch (form) {
        case Form::Number:
            if (data.size() == sizeof(u32)) {
                return name + "dword:" + std::to_string(ByteReader{data}.U32Le()) + '\n';
            }
            [[fallthrough]];
        case Form::Hex:
            return name + "hex:" + test::ToHex(data) + '\n';
        case Form::Text:
            return name + '"' + AsText(data) + "\"\n";
        default: {
            Bytes line = CopyOf(ViewOf(name + "hex:" + test::ToHex(data)));
            edit.ApplyTo(line);
            return AsText(line) + '\n';
        }
    }
}

void Append(Hive hive, const std::string& text) {
    const std::string path = HivePath(hive);
    Bytes content = CopyOf(ViewOf(test::ReadWholeFile(path)));
    content.insert(content.end(), text.begin(), text.end());
    WriteWholeFile(path, content);
}

void Write(const Disturbance& disturbance) {
    const std::vector<Value>& values = Values();
    const std::size_t row = disturbance.place % (values.size() + 2);
    if (row >= values.size()) {
        // The whole file, as it stands.
        const Hive hive = row == values.size() ? Hive::Machine : Hive::User;
        Bytes content = CopyOf(ViewOf(test::ReadWholeFile(HivePath(hive))));
        disturbance.edit.ApplyTo(content);
        WriteWholeFile(HivePath(hive), content);
        return;
    }
    const Value& value = values[row];
    const auto form = static_cast<Form>(disturbance.detail % static_cast<u8>(Form::Count));
    std::string key = kProductKey;
    if (*value.subKey != '\0') {
        key += std::string{"\\"} + value.subKey;
    }
    // A heading in another letter case names the same key.
    if (disturbance.kind % 2 != 0) {
        std::ranges::transform(key, key.begin(), [](char letter) { return std::tolower(letter); });
    }
    Append(value.hive, '[' + key + "]\n" + LineOf(value, form, disturbance.edit));
}

// The export that lists the registered cards, into records of just the room that it is given: none, one, or
// as many as it counted.
void ListSupportedCards() {
    u32 count = 0;
    ASSERT_EQ(GetSupportedCards(nullptr, &count), ckeOK::kCode);
    for (const u32 room : {u32{1}, count}) {
        std::vector<SupportedCardRecord> records(room);
        u32 listed = room;
        GetSupportedCards(records.data(), &listed);
    }
}

bool Run(ByteView input) {
    Script script{input};
    ClearHives();
    // The cards, made on their first use, need the hives as they were.
    Values();
    Stage stage{script.ChosenStock()};
    const bool succeeded = script.Play(stage, Write);
    ListSupportedCards();
    ClearHives();
    return succeeded;
}

// Every other value, in its sample form, before a few verbs that read it.
std::vector<Bytes> Seeds() {
    using enum Stock;
    using enum Verb;
    const std::vector<Steps> rows = {
        {Connect, Ask, {Ask, 1}},
        {Connect, LogIn, LogInByDialog},
        {Connect, ChangePin, UnblockPin},
        {Connect, {Initialise, 1}},
    };
    std::vector<Bytes> seeds;
    for (const auto& scripts :
         {ScriptsFor({Standard, PinOrFinger}, rows), ScriptsFor({Blank}, {{Connect, Initialise}})}) {
        for (Bytes seed : scripts) {
            for (std::size_t row = 0; row < Values().size(); row += 2) {
                const std::size_t chosen = row + seeds.size() % 2;
                const u8 record[kRecordSize] = {1, static_cast<u8>(chosen), static_cast<u8>(Form::Number)};
                seed.insert(seed.begin() + kRecordSize, std::begin(record), std::end(record));
            }
            seeds.push_back(std::move(seed));
        }
    }
    // This card's officer answers challenges; the sample policy does not allow for that.
    const std::vector<Bytes> secure = ScriptsFor({Secure}, {rows.begin(), rows.end() - 1});
    seeds.insert(seeds.end(), secure.begin(), secure.end());
    return seeds;
}

const Registration kTarget{"settings", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
