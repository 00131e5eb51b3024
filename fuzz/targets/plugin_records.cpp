// A script whose disturbances change what the PIN-prompt and biometric libraries hand back: the fields of a
// login's ExchangeRecord and of a PIN dialog's qenData that the libraries fill, the ticket of a fingerprint
// verification, and the card's verdict that the biometric library reports.
//
//     a disturbance   what it spoils, the field, once or for good, an Edit
#include "fuzz/support/script.h"
#include "fuzz/support/target.h"

namespace valcora::fuzz {
namespace {

// Whatever the libraries write. Handles are left alone: the token only gives them back to the library.
struct Field {
    std::size_t offset;
    std::size_t size;
};

// clang-format off
#define FIELD(record, name) Field{offsetof(record, name), sizeof(record::name)}
constexpr Field kLoginFields[] = {
    FIELD(ExchangeRecord, pin),              FIELD(ExchangeRecord, pinLength),
    FIELD(ExchangeRecord, method),           FIELD(ExchangeRecord, status),
    FIELD(ExchangeRecord, response),         FIELD(ExchangeRecord, responseLength),
    FIELD(ExchangeRecord, bioTicket),        FIELD(ExchangeRecord, bioTicketLength),
    FIELD(ExchangeRecord, statusWord),       FIELD(ExchangeRecord, pinTicketPresent),
    FIELD(ExchangeRecord, pinTicket),        FIELD(ExchangeRecord, pinTicketLength),
    FIELD(ExchangeRecord, modulusLength),    FIELD(ExchangeRecord, exponentLength),
};
constexpr Field kPinDialogFields[] = {
    FIELD(qenData, pin),                     FIELD(qenData, pinLength),
    FIELD(qenData, oldPin),                  FIELD(qenData, oldPinLength),
    FIELD(qenData, mode),                    FIELD(qenData, status),
    FIELD(qenData, fingers),                 FIELD(qenData, enrollStatus),
    FIELD(qenData, pinTicketPresent),        FIELD(qenData, secondTicket),
    FIELD(qenData, secondTicketLength),      FIELD(qenData, pinTicket),
    FIELD(qenData, pinTicketLength),         FIELD(qenData, modulusLength),
    FIELD(qenData, exponentLength),          FIELD(qenData, labelLength),
};
#undef FIELD
// clang-format on

constexpr std::size_t kTicketRoom = 1024;

enum class Spoiled : u8 { LoginRecord, PinDialogRecord, Ticket, Verdict, Count };

struct Spoiler {
    Disturbance plan;
    bool used = false;

    [[nodiscard]] Spoiled What() const {
        return static_cast<Spoiled>(plan.kind % static_cast<u8>(Spoiled::Count));
    }
    // Its detail makes it spoil one record, or each one from now on.
    bool IsDue(Spoiled what) {
        if (What() != what || (used && plan.detail % 2 == 0)) {
            return false;
        }
        used = true;
        return true;
    }
};

template <class Record, std::size_t kCount>
void SpoilRecord(std::vector<Spoiler>& spoilers, Spoiled what, Record& record,
                 const Field (&fields)[kCount]) {
    const MutableByteView bytes{reinterpret_cast<u8*>(&record), sizeof record};
    for (Spoiler& spoiler : spoilers) {
        if (spoiler.IsDue(what)) {
            const Field& field = fields[spoiler.plan.place % kCount];
            spoiler.plan.edit.ApplyWithin(bytes.subspan(field.offset, field.size));
        }
    }
}

void Spoil(std::vector<Spoiler>& spoilers, sim::PromptScript& prompt, sim::BiometricScript& sensor) {
    const auto spoil = [&spoilers](sim::Answer& answer) {
        answer.afterLogin = [&spoilers](ExchangeRecord& record) {
            SpoilRecord(spoilers, Spoiled::LoginRecord, record, kLoginFields);
        };
        answer.afterPinDialog = [&spoilers](qenData& record) {
            SpoilRecord(spoilers, Spoiled::PinDialogRecord, record, kPinDialogFields);
        };
    };
    std::ranges::for_each(prompt.answers, spoil);
    spoil(prompt.otherwise);

    sensor.afterVerify = [&spoilers](u8* ticket, u32& length) {
        for (Spoiler& spoiler : spoilers) {
            if (spoiler.IsDue(Spoiled::Ticket)) {
                // The place chooses between the ticket's bytes and its length.
                if (spoiler.plan.place % 2 == 0) {
                    spoiler.plan.edit.ApplyWithin({ticket, kTicketRoom});
                } else {
                    spoiler.plan.edit.ApplyWithin({reinterpret_cast<u8*>(&length), sizeof length});
                }
            }
        }
    };
    for (Spoiler& spoiler : spoilers) {
        if (spoiler.IsDue(Spoiled::Verdict)) {
            sensor.statusWords.push_back(spoiler.plan.edit.Value());
        }
    }
}

bool Run(ByteView input) {
    Script script{input};
    std::vector<Spoiler> spoilers;
    Stage stage{script.ChosenStock()};
    stage.onDialogs = [&](sim::PromptScript& prompt, sim::BiometricScript& sensor) {
        Spoil(spoilers, prompt, sensor);
    };
    const bool succeeded =
        script.Play(stage, [&](const Disturbance& disturbance) { spoilers.push_back({disturbance}); });
    // The plug-ins outlive the spoilers. Loading them again gives them fresh scripts.
    sim::LoadPinPrompt();
    sim::LoadBiometric();
    return succeeded;
}

std::vector<Bytes> Seeds() {
    using enum Stock;
    using enum Verb;
    const std::vector<Steps> dialogs = {
        {Connect, LogInByDialog, LogOut, {LogInByDialog, 1}},
        {Connect, LogIn, {ChangePin, 1}},
        {Connect, {UnblockPin, 1}},
    };
    const std::vector<Steps> fingers = {
        {Connect, {UnblockPin, 3}},
        {Connect, {UnblockPin, 2}, {UnblockPin, 4}, List},
    };
    std::vector<Bytes> seeds;
    for (const auto& scripts : {
             ScriptsFor({Protected, Secure, PinOrFinger, PinAndFinger}, dialogs),
             ScriptsFor({Protected, PinOrFinger, PinAndFinger},
                        {{Connect, {LogInByDialog, 2}}, {Connect, LogIn, {ChangePin, 5}}}),
             ScriptsFor({PinOrFinger, PinAndFinger}, fingers),
             ScriptsFor({Standard}, {{Connect, {ChangePin, 1}, {UnblockPin, 1}}}),
         }) {
        seeds.insert(seeds.end(), scripts.begin(), scripts.end());
    }
    return seeds;
}

const Registration kTarget{"plugin_records", {Run, Seeds, kRecordSize}};

}  // namespace
}  // namespace valcora::fuzz
