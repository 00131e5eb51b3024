// Puts the stand-in for the PIN-prompt library into this process (link sim_pin_prompt):
//
//     sim::PromptScript& prompt = sim::LoadPinPrompt();
//     prompt.answers = {{.pin = "1234"}, {.status = DialogStatus::Cancelled}};
//     host.LoginByDialog(CKU_USER);
//     EXPECT_EQ(prompt.logins.at(0).method, VerificationMethod::Pin);
//
// The library and the host then find it under its usual name. A process keeps the first variant it loads.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "valcora/dialog_records.h"

namespace valcora::sim {

// What the user does in one dialog. A dialog in which the card refuses a PIN ends with the status NotRun.
struct Answer {
    DialogStatus status = DialogStatus::Success;
    // The PIN, the new PIN of qenInitPIN and qenSetPIN, or the key with which a challenge is answered.
    std::string pin;
    // For qenSetPIN, unless the token has supplied it.
    std::string oldPin;
    // Else as asked; offered either, the user gives the PIN if there is one here, and else a finger.
    std::optional<VerificationMethod> method;
    // Else the lowest enrolled finger, or for an enrolment the lowest that is not.
    std::optional<u8> finger;
    // Somebody else's finger lies on the sensor.
    bool wrongFinger = false;
    // The dialog verifies or changes the user's PIN on the card itself, and returns a ticket.
    bool byTicket = false;
    // Run last, to spoil the record or to act while the dialog is open.
    std::function<void(ExchangeRecord&)> afterLogin;
    std::function<void(qenData&)> afterPinDialog;
    // Of qenSetPIN, run before the dialog sends anything: another program acts while the user types.
    std::function<void()> whileSetPinOpen;
};

// A request as qenLogin received it.
struct SeenLogin {
    VerificationMethod method;
    DialogStatus status;
    bool officerDialog;
    bool cachedBioTicket;
    u32 slotValue;
    u8 matchParameter;
    std::string label;
    std::string reader;
    std::vector<u8> enrolledFingers;               // Their numbers.
    std::vector<std::vector<u8>> fingerTemplates;  // Of those.
    std::vector<u8> cardAppValue;
    std::vector<u8> challenge;
    std::vector<u8> modulus;
};

// Not synchronised: one dialog at a time, and no look at the script during one.
struct PromptScript {
    std::deque<Answer> answers;  // Each dialog, of whichever kind, takes the first.
    Answer otherwise{.status = DialogStatus::Cancelled};

    std::vector<std::string> calls;  // The entry points' names, in order.
    std::vector<SeenLogin> logins;
    std::vector<qenData> pinDialogs;  // As qenInitPIN and qenSetPIN received them.
    u64 cleanedUpRequest = 0;         // The last argument of qenLoginCleanup.
};

enum class PromptVariant {
    Complete,
    WithoutDialogs,  // Lacks qenLogin, qenInitPIN and qenSetPIN.
    WithoutNotices,  // Lacks the other five.
};

// The script starts afresh with every call. Throws std::runtime_error if the plug-in cannot be loaded.
PromptScript& LoadPinPrompt(PromptVariant variant = PromptVariant::Complete);

}  // namespace valcora::sim
