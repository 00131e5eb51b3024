#include "fuzz/support/stage.h"

#include "core/crypto/sha1.h"
#include "core/error_handling.h"
#include "tests/token/support/samples.h"
#include "tests/token/support/sweep.h"
#include "valcora/pin_comp.h"

namespace valcora::fuzz {
namespace {

using test::kOfficerPin;
using test::kUserPin;

constexpr const char* kOtherPin = "Other-Pin-8";
constexpr u32 kCredentialsTextRoom = 144;
// The dialogs that the user answers before cancelling. An enrolment that fails asks again for as long as they
// do.
constexpr std::size_t kPatience = 8;

void ScriptDialogs(Stage& stage, const sim::Answer& answer) {
    sim::BiometricScript& sensor = sim::LoadBiometric();
    sim::PromptScript& prompt = sim::LoadPinPrompt();
    prompt.answers.assign(kPatience, answer);
    if (stage.onDialogs) {
        stage.onDialogs(prompt, sensor);
    }
}

void Connect(Stage& stage, u8 /*argument*/) {
    stage.objects.clear();
    if (!stage.rig.host.Reconnect() && stage.stock != Stock::Blank) {
        throw ckeTokenNotRecognized{};
    }
}

void Reinsert(Stage& stage, u8 argument) {
    stage.Insert(*stage.inserted);
    Connect(stage, argument);
}

// Each buffer has just the room that the contract asks for.
void AskToken(Stage& stage) {
    sim::Host& host = stage.rig.host;
    IFileSystem& files = host.Files();
    host.TokenInfo();
    for (const CK_MECHANISM_TYPE mechanism : host.Mechanisms()) {
        CK_MECHANISM_INFO info{};
        sim::AcceptingOk([&] { files.GetMechanismInfo(mechanism, &info); });
    }
    CardInfo cardInfo{.structVersion = 2};
    files.GetCardInfo(&cardInfo);
    PinComp policy{.version = PinComp::kVersion};
    files.ReadPinComp(&policy, sizeof policy);

    const auto query = [&](auto operation, u32 room, auto... more) {
        Bytes answer(room);
        IgnoringCardErrors([&] { (files.*operation)(answer.data(), &room, more...); });
    };
    query(&IFileSystem::GetUserPinStatus, 2);
    query(&IFileSystem::GetUserPinStatus, 3);
    query(&IFileSystem::GetSOPinStatus, 2);
    query(&IFileSystem::GetEnrolledFingerCount, 1);
    query(&IFileSystem::GetCardAppValue, 8);
    query(&IFileSystem::GetVerificationType, 1, true);
    query(&IFileSystem::IsPinCacheExpired, 1);
    query(&IFileSystem::IsTokenInitializedOnCard, 1);
    host.GenerateRandom(20);
}

// The card's replies that pass through to the host, and the probe that runs before there is a token.
void AskCard(Stage& stage) {
    const Bytes atr = stage.rig.card.Atr();
    u8 verificationType = 0;
    IsATRSupported(atr.data(), LengthOf(atr), stage.rig.reader.Name().c_str(), &verificationType);

    stage.rig.host.InBracket([](ICardAPI& card) {
        const Bytes data = test::Pattern(600);
        const std::unique_ptr<IDigestDataChunk> chunk{card.MakeDigestChunk(data.data(), LengthOf(data))};
        Bytes digest(kSha1Size);
        u32 length = LengthOf(digest);
        card.DigestChunks(CKM_SHA_1, *chunk, /*more=*/false, digest.data(), &length);
        EXPECT_LE(length, digest.size());
    });
}

void Ask(Stage& stage, u8 argument) {
    argument % 2 == 0 ? AskToken(stage) : AskCard(stage);
}

void LogInByDialog(Stage& stage, u8 argument) {
    const bool byFinger = stage.stock == Stock::PinOrFinger && argument % 2 == 0;
    ScriptDialogs(stage, {.pin = byFinger ? "" : kUserPin, .byTicket = (argument & 2) != 0});
    stage.rig.host.ReloginByDialog(CKU_USER);
}

void LogIn(Stage& stage, u8 argument) {
    if (stage.stock == Stock::PinAndFinger) {
        LogInByDialog(stage, argument);
    } else {
        stage.rig.host.Relogin(CKU_USER, kUserPin);
    }
}

void LogInByText(Stage& stage, u8 argument) {
    Bytes text(kCredentialsTextRoom);
    u32 length = LengthOf(text);
    stage.rig.host.Files().GetCachedCredentials(text.data(), &length);
    stage.rig.host.Logout();
    stage.rig.host.Files().LoginWithCachedCredentials(argument % 6, text.data(), length);
}

void LogOut(Stage& stage, u8 /*argument*/) {
    stage.rig.host.Logout();
}

// One kind that fails to load must not keep the others out of reach.
void List(Stage& stage, u8 /*argument*/) {
    stage.objects.clear();
    bool complete = true;
    for (ObjectKind kind = object_kind::kPublicKey; kind <= object_kind::kOther;
         kind += object_kind::kPublicKey) {
        complete &= IgnoringCardErrors(
            [&] { std::ranges::copy(stage.rig.host.List(kind), std::back_inserter(stage.objects)); });
    }
    if (!complete) {
        throw ckeFunctionFailed{};
    }
}

sim::ObjectHandle Chosen(const Stage& stage, u8 argument) {
    if (stage.objects.empty()) {
        throw ckeObjectHandleInvalid{};
    }
    return stage.objects[argument % stage.objects.size()];
}

void Read(Stage& stage, u8 argument) {
    const sim::ObjectHandle object = Chosen(stage, argument);
    stage.rig.host.Label(object);
    stage.rig.host.Files().GetObjectFileSize(&stage.rig.host.ObjectAt(object));
}

void UseKeys(Stage& stage, u8 /*argument*/) {
    sim::Host& host = stage.rig.host;
    const Bytes data = test::Pattern(32);
    for (const sim::ObjectHandle object : stage.objects) {
        const ObjectKind kind = host.ObjectAt(object).GetKind();
        if (kind == object_kind::kPrivateKey) {
            host.Sign(object, data);
        } else if (kind == object_kind::kPublicKey || kind == object_kind::kSecretKey) {
            host.Encrypt(object, data);
        }
    }
}

// In place, through the journal, or into a larger file.
void Update(Stage& stage, u8 argument) {
    const sim::Attributes changes[] = {
        {sim::Text(CKA_LABEL, "renamed")},
        {sim::Text(CKA_LABEL, "first"), sim::Text(CKA_LABEL, "second")},
        {sim::Binary(CKA_LABEL, test::Pattern(sim::kLabelRoom + 9))},
    };
    stage.rig.host.Update(Chosen(stage, argument % 16), changes[argument / 16U % std::size(changes)]);
}

void Destroy(Stage& stage, u8 argument) {
    const sim::ObjectHandle object = Chosen(stage, argument);
    stage.rig.host.Destroy(object);
    std::erase(stage.objects, object);
}

void Create(Stage& stage, u8 argument) {
    static const sim::Template kSamples[] = {test::SampleCertificate("new", 600),
                                             test::SampleData().In(ObjectClass::Private),
                                             test::SampleCertificate("new", 24).In(ObjectClass::Sorvek),
                                             test::SamplePrivateKey(),
                                             test::SamplePublicKey(),
                                             sim::SecretKey("new", CKK_DES3, test::Pattern(24))};
    stage.objects.push_back(stage.rig.host.Create(kSamples[argument % std::size(kSamples)]));
}

void Generate(Stage& stage, u8 argument) {
    if (argument % 2 == 0) {
        stage.objects.push_back(stage.rig.host.GenerateKeyPair("pair", 1024).privateKey);
    } else {
        stage.objects.push_back(
            stage.rig.host.GenerateSecretKey(sim::NewSecretKey("made"), CKM_DES3_KEY_GEN));
    }
}

void ChangePin(Stage& stage, u8 argument) {
    sim::Host& host = stage.rig.host;
    if (argument % 4 == 1) {
        ScriptDialogs(stage, {.pin = kOtherPin, .oldPin = kUserPin, .byTicket = (argument & 4) != 0});
        host.SetPin(nullptr, nullptr);
    } else if (argument % 4 == 2) {
        host.Logout();
        host.Login(CKU_SO, kOfficerPin);
        host.SetPin(kOfficerPin, "Officer-Pin-4712");
    } else {
        ScriptDialogs(stage, {.pin = kUserPin});
        host.SetPin(kUserPin, kOtherPin);
    }
}

void UnblockPin(Stage& stage, u8 argument) {
    sim::Host& host = stage.rig.host;
    host.Logout();
    if (argument % 2 == 0) {
        host.Login(CKU_SO, kOfficerPin);
    } else {
        ScriptDialogs(stage, {.pin = kOfficerPin});
        host.LoginByDialog(CKU_SO);
    }
    if ((argument & 4) != 0) {
        // An enrolment of the finger that the argument names, where the card takes fingers.
        ScriptDialogs(stage, {.finger = static_cast<u8>(argument / 8 % kFingerCount)});
        host.InitPin(nullptr);
    } else if ((argument & 2) == 0) {
        ScriptDialogs(stage, {.pin = kOtherPin});
        host.InitPin("Third-Pin-9");
    } else {
        ScriptDialogs(stage, {.pin = kOtherPin});
        host.Files().InitPINWithMethod(nullptr, 0, /*force=*/1);
    }
    host.Logout();
}

void Initialise(Stage& stage, u8 argument) {
    stage.objects.clear();
    IgnoringCardErrors([&] { stage.rig.host.Logout(); });
    if (argument % 2 != 0) {
        const sim::Pin pin{kOfficerPin};
        stage.rig.host.Files().VerifySOPin(pin.data, pin.length);
        stage.rig.host.Files().RemoveCardApplication();
    }
    stage.rig.host.InitToken(kOfficerPin);
}

void TrustCounter(Stage& stage, u8 argument) {
    if (argument % 2 == 0) {
        stage.rig.host.Files().EnableCachedChangeCounter();
    } else {
        stage.rig.host.Files().DisableCachedChangeCounter();
    }
}

// In the order of Verb.
constexpr std::array kVerbs{Connect, Reinsert, Ask,       LogIn,      LogInByDialog, LogInByText,
                            LogOut,  List,     Read,      UseKeys,    Update,        Destroy,
                            Create,  Generate, ChangePin, UnblockPin, Initialise,    TrustCounter};
static_assert(kVerbs.size() == static_cast<std::size_t>(Verb::Count));

}  // namespace

Stage::Stage(Stock chosen) : stock(chosen), rig(CardOf(chosen), {.connectAtOnce = false}) {
    test::EmptyDiskCache();
    ScriptDialogs(*this, {.status = DialogStatus::Cancelled});
}

bool Stage::Perform(Verb verb, u8 argument) {
    return test::OutcomeOf([&] { kVerbs.at(static_cast<std::size_t>(verb))(*this, argument); }) == "ckeOK";
}

void Stage::Insert(sim::SmartCard& card) {
    rig.reader.Remove();
    rig.reader.Insert(card);
    inserted = &card;
}

}  // namespace valcora::fuzz
