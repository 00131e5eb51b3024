// Initialisation, PINs and logins.
#include <algorithm>

#include "sim/host/host.h"
#include "valcora/plugins.h"

namespace valcora::sim {
namespace {

constexpr const char* kPinPromptLibrary = "pinEntryUi.dll";
constexpr u8 kOfficerAnswersChallenges = 2;
constexpr u32 kChallengeSize = 8;

// The token prepares nothing of an officer's dialog but its reader and label.
void AddressToOfficer(IFileSystem& files, ExchangeRecord& request) {
    request.officerDialog = 1;
    request.method = VerificationMethod::Pin;

    u8 status[2] = {};
    const u32 room = sizeof status;
    files.GetSOPinStatus(status, &room);
    if (status[0] == kOfficerAnswersChallenges) {
        request.method = VerificationMethod::ChallengeResponse;
        request.challengeLength = kChallengeSize;
        files.GetAdminChallenge(request.challenge, kChallengeSize);
    }
}

void RequireSuccess(DialogStatus status) {
    switch (status) {
        case DialogStatus::Success:
        case DialogStatus::ChangePin:
            return;
        case DialogStatus::Cancelled:
            throw ckeFunctionCancelled{};
        case DialogStatus::DeviceRemoved:
            throw ckeDeviceRemoved{};
        default:
            throw ckeFunctionFailed{};
    }
}

}  // namespace

void Host::InitToken(Pin officerPin, std::string_view label) {
    std::array<u8, sizeof(CK_TOKEN_INFO::label)> padded{};
    padded.fill(' ');
    std::ranges::copy(label.substr(0, padded.size()), padded.begin());
    AcceptingOk([&] { CurrentToken().InitToken(officerPin.data, officerPin.length, padded.data()); });
}

void Host::InitPin(Pin pin) {
    IToken& token = CurrentToken();
    if (token.GetLoginState() != LoginState::Officer) {
        throw ckeUserNotLoggedIn{};
    }
    AcceptingOk([&] { token.InitPIN(pin.data, pin.length); });
}

void Host::SetPin(Pin oldPin, Pin newPin) {
    AcceptingOk([&] { CurrentToken().SetPIN(oldPin.data, oldPin.length, newPin.data, newPin.length); });
}

void Host::Login(CK_USER_TYPE userType, Pin pin) {
    CurrentToken().Login(userType, pin.data, pin.length);
}

void Host::Relogin(CK_USER_TYPE userType, Pin pin) {
    CurrentToken().Relogin(userType, pin.data, pin.length);
}

void Host::LoginByDialog(CK_USER_TYPE userType) {
    ExchangeRecord request;
    bool prepared = false;
    CurrentToken().PrepareLogin(userType, nullptr, 0, &request, &prepared);
    RunLoginDialog(userType, request);
    m_token->LoginWithRequest(userType, nullptr, 0, &request);
}

void Host::ReloginByDialog(CK_USER_TYPE userType) {
    ExchangeRecord request;
    bool prepared = false;
    CurrentToken().PrepareRelogin(userType, nullptr, 0, &request, &prepared);
    RunLoginDialog(userType, request);
    m_token->ReloginWithRequest(userType, nullptr, 0, &request);
}

void Host::RunLoginDialog(CK_USER_TYPE userType, ExchangeRecord& request) {
    // The one that the library has loaded, or that a test has put in place for it.
    auto* const dialog = platform::FindEntryPoint<pin_prompt::Login>(
        platform::FindLoadedLibrary(kPinPromptLibrary), "qenLogin");
    if (dialog == nullptr) {
        throw ckeFunctionFailed{};
    }
    if (userType == CKU_SO) {
        AddressToOfficer(*m_token, request);
    }
    request.status = DialogStatus::NotRun;
    dialog(&request);

    const bool leavesChallengeOpen = request.challengeLength != 0 && request.status != DialogStatus::Success;
    if (leavesChallengeOpen) {
        // Any bracket ends the transaction that the challenge keeps open.
        Bracket(nullptr, [] {});
    }
    RequireSuccess(request.status);
}

void Host::Logout() {
    IToken& token = CurrentToken();
    token.Logout(HoldForToken());
}

}  // namespace valcora::sim
