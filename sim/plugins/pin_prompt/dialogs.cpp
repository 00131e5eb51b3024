#include "sim/plugins/pin_prompt/dialogs.h"

#include <algorithm>

#include "core/crypto/des_engine.h"
#include "sim/plugins/common/capture.h"
#include "sim/plugins/common/card_line.h"

namespace valcora::sim {
namespace {

using Method = VerificationMethod;

constexpr std::size_t kPinFieldSize = 16;
constexpr u8 kPinFiller = 0xFF;
constexpr u8 kPinTag = 0x81;

Answer NextAnswer(PromptScript& script) {
    if (script.answers.empty()) {
        return script.otherwise;
    }
    Answer answer = std::move(script.answers.front());
    script.answers.pop_front();
    return answer;
}

bool GoesAhead(const Answer& answer) {
    return answer.status == DialogStatus::Success || answer.status == DialogStatus::ChangePin;
}

// The length is that of the whole text, also when the field is too short for it.
void Type(const std::string& text, std::span<u8> field, u32& length) {
    std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
    length = static_cast<u32>(text.size());
}

template <class Record>
void CaptureFinger(Record& record, u8 finger, const Answer& answer) {
    record.bioSession = Capture::kSession;
    record.recordHandle1 = Capture::kFingerRecord + finger;
    record.recordHandle2 = Capture::kPrintRecord + (answer.wrongFinger ? Capture::kStrangersFinger : finger);
}

template <class Flag>
u8 FirstWith(const Flag (&flags)[kFingerCount], Flag value) {
    return static_cast<u8>((std::ranges::find(flags, value) - std::begin(flags)) % kFingerCount);
}

template <class Record>
TicketKey TicketKeyOf(const Record& record) {
    return {{record.modulus, record.modulusLength}, {record.exponent, record.exponentLength}};
}

void VerifyUserPinForTicket(CardLine& card, ByteView pin, const TicketKey& key) {
    ByteWriter body;
    body.Append(pin).Fill(kPinFieldSize - std::min(pin.size(), kPinFieldSize), kPinFiller);
    card.Select(CardLine::kUserPin);
    card.Send(0, kVerify, kWithTicket, kSelectedKey, AppendTicketKey(body, key).View());
}

// The ticket is all that the token gets: the PIN is no longer verified afterwards.
bool ObtainPinTicket(ExchangeRecord& request, const std::string& pin) {
    CardLine card{request.cardHandle};
    VerifyUserPinForTicket(card, ViewOf(pin), TicketKeyOf(request));
    request.pinTicketPresent = card.FetchTicket(request.pinTicket, &request.pinTicketLength) == kCardAgrees;
    card.ClearVerification(CardLine::kUserPin);
    return request.pinTicketPresent != 0;
}

// The PIN stays verified for the token's closing steps.
bool ChangePinOnCard(qenData& data) {
    CardLine card{data.hCard};
    VerifyUserPinForTicket(card, {data.oldPin, data.oldPinLength}, TicketKeyOf(data));
    ByteWriter body;
    AppendTicketKey(AppendObject(body, kPinTag, {data.pin, data.pinLength}), TicketKeyOf(data));
    card.Send(0, kChangeKey, kNewValue | kWithTicket, kSelectedKey, body.View());
    data.pinTicketPresent = card.FetchTicket(data.pinTicket, &data.pinTicketLength) == kCardAgrees;
    return data.pinTicketPresent != 0;
}

// Repeating a key of 8 or 16 bytes up to 24 gives its three-key form.
void AnswerChallenge(ExchangeRecord& request, const std::string& key) {
    std::array<u8, 24> keys{};
    for (std::size_t i = 0; i < keys.size() && !key.empty(); ++i) {
        keys[i] = static_cast<u8>(key[i % key.size()]);
    }
    const std::span view{std::as_const(keys)};
    TripleDes3KeyEncryptEcb(view.subspan<0, 8>(), view.subspan<8, 8>(), view.subspan<16, 8>(),
                            {request.challenge, 8}, {request.response, 8});
    request.responseLength = 8;
}

SeenLogin Describe(const ExchangeRecord& request) {
    SeenLogin seen{.method = request.method,
                   .status = request.status,
                   .officerDialog = request.officerDialog != 0,
                   .cachedBioTicket = request.cachedBioTicket,
                   .slotValue = request.slotValue,
                   .matchParameter = request.matchParameter,
                   .label = {request.label, request.labelLength},
                   .reader = {request.reader, sizeof request.reader},
                   .cardAppValue = {request.cardAppValue, request.cardAppValue + request.cardAppValueLength},
                   .challenge = {request.challenge, request.challenge + request.challengeLength},
                   .modulus = {request.modulus, request.modulus + request.modulusLength}};
    for (u8 finger = 0; finger < kFingerCount; ++finger) {
        if (request.enrolledFingers[finger]) {
            const u8* stored = request.fingerTemplates[finger];
            seen.enrolledFingers.push_back(finger);
            seen.fingerTemplates.emplace_back(stored, stored + request.templateLengths[finger]);
        }
    }
    return seen;
}

// False when the card has refused the PIN.
bool GiveCredentials(ExchangeRecord& request, const Answer& answer) {
    if (request.method == Method::PinOrFinger) {
        request.method = answer.pin.empty() ? Method::Finger : Method::Pin;
    }
    const Method method = request.method = answer.method.value_or(request.method);

    if (method == Method::ChallengeResponse) {
        AnswerChallenge(request, answer.pin);
    }
    if (method == Method::Finger || method == Method::PinAndFinger) {
        CaptureFinger(request, answer.finger.value_or(FirstWith(request.enrolledFingers, true)), answer);
    }
    if (method == Method::Pin || method == Method::PinAndFinger) {
        if (answer.byTicket) {
            return ObtainPinTicket(request, answer.pin);
        }
        Type(answer.pin, request.pin, request.pinLength);
    }
    return true;
}

}  // namespace

void PlayLogin(PromptScript& script, ExchangeRecord& request) {
    script.logins.push_back(Describe(request));
    const Answer answer = NextAnswer(script);
    const bool refused = GoesAhead(answer) && !GiveCredentials(request, answer);
    request.status = refused ? DialogStatus::NotRun : answer.status;
    if (answer.afterLogin) {
        answer.afterLogin(request);
    }
}

void PlayInitPin(PromptScript& script, qenData& data) {
    script.pinDialogs.push_back(data);
    const Answer answer = NextAnswer(script);
    data.status = answer.status;
    if (GoesAhead(answer) && data.mode == Method::Pin) {
        Type(answer.pin, data.pin, data.pinLength);
    } else if (GoesAhead(answer)) {
        const u8 finger = answer.finger.value_or(FirstWith(data.fingers, u8{0}));
        std::ranges::fill(data.fingers, 0);
        std::span{data.fingers}[finger] = 1;
        CaptureFinger(data, finger, answer);
    }
    if (answer.afterPinDialog) {
        answer.afterPinDialog(data);
    }
}

void PlaySetPin(PromptScript& script, qenData& data) {
    script.pinDialogs.push_back(data);
    const Answer answer = NextAnswer(script);
    data.status = answer.status;
    if (answer.whileSetPinOpen) {
        answer.whileSetPinOpen();
    }
    if (GoesAhead(answer)) {
        data.mode = answer.method.value_or(data.mode);
        Type(answer.pin, data.pin, data.pinLength);
        if (data.oldPinLength == 0) {
            Type(answer.oldPin, data.oldPin, data.oldPinLength);
        }
        if (answer.byTicket && !ChangePinOnCard(data)) {
            data.status = DialogStatus::NotRun;
        }
    }
    if (answer.afterPinDialog) {
        answer.afterPinDialog(data);
    }
}

}  // namespace valcora::sim
