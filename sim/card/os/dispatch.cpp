// From the bytes of a command to its handler: secure messaging, chaining and the envelope.
#include <algorithm>
#include <utility>

#include "sim/card/os/commands.h"
#include "sim/card/os/secure_messaging.h"

namespace valcora::sim::os {
namespace {

constexpr u8 kIso = 0x00;
constexpr u8 kProprietary = 0x80;
constexpr u8 kEnvelopeInstruction = 0x36;

// The card's buffer holds one command or one reply, status word and secure messaging included.
constexpr std::size_t kBufferSize = 600;
constexpr std::size_t kStatusSize = 2;

enum class Chaining : u8 {
    None,
    Gathered,  // The handler gets the data of all the pieces at once.
    OwnState,  // The handler gets each piece.
};

struct Command {
    u8 cla;
    u8 ins;
    Bytes (*run)(Context&, const Apdu&);
    Chaining chaining = Chaining::None;
};

Bytes Accept(Context& /*card*/, const Apdu& /*apdu*/) {
    return {};
}

constexpr Command kCommands[] = {
    {kIso, 0x20, Verify, Chaining::Gathered},
    {kIso, 0x22, Accept},  // MANAGE SECURITY ENVIRONMENT: there is only one import key to choose.
    {kIso, 0x24, ChangeKey, Chaining::Gathered},
    {kIso, 0x2C, UnblockKey},
    {kIso, 0x44, ActivateFile},
    {kIso, 0x82, ExternalAuthenticate},
    {kIso, 0x84, GetChallenge},
    {kIso, 0x88, InternalAuthenticate},
    {kIso, 0xA4, SelectFile},
    {kIso, 0xB2, ReadRecord},
    {kIso, 0xCA, GetData},
    {kIso, 0xD2, AddRecord},
    {kIso, 0xDA, PutData},
    {kIso, 0xDC, UpdateRecord},
    {kIso, 0xE0, CreateFile},
    {kIso, 0xE2, AddRecord},
    {kIso, 0xE4, DeleteFile},
    {kProprietary, 0x00, Accept},  // What the host sends after a refused envelope.
    {kProprietary, 0x12, Hash, Chaining::OwnState},
    {kProprietary, 0x14, AsymmetricOperation},
    {kProprietary, 0x16, SymmetricOperation},
    {kProprietary, 0x24, LoadWrappedKey},
    {kProprietary, 0x28, SecurityStatus},
    {kProprietary, 0x30, BinaryWithPath},
    {kProprietary, 0x32, FileOperation},
    {kProprietary, 0x34, SetKeyAttribute},
    {kProprietary, 0x46, GenerateKeyPair},
    {kProprietary, 0x8A, ReplaceRules},
};

const Command& CommandFor(const Apdu& apdu) {
    const int cla = apdu.cla & ~Apdu::kChainingBit;
    const auto* found = std::ranges::find_if(
        kCommands, [&](const Command& command) { return command.cla == cla && command.ins == apdu.ins; });
    Require(found != std::end(kCommands), sw::kUnknownCommand);
    Require(!apdu.MoreFollows() || found->chaining != Chaining::None, sw::kUnknownCommand);
    return *found;
}

Bytes RunCommand(Context& card, Apdu apdu) {
    // Any other command abandons the chain under way.
    const Bytes header{static_cast<u8>(apdu.cla & ~Apdu::kChainingBit), apdu.ins, apdu.p1, apdu.p2};
    const bool continuesChain = std::exchange(card.session.chainHeader, {}) == header;
    Bytes gathered = std::exchange(card.session.chainData, {});

    const Command& command = CommandFor(apdu);
    if (continuesChain) {
        Append(gathered, apdu.data);
        apdu.data = gathered;
    }
    if (apdu.MoreFollows() && command.chaining == Chaining::Gathered) {
        card.session.chainHeader = header;
        card.session.chainData = ToBytes(apdu.data);
        return {};
    }

    Bytes reply = command.run(card, apdu);
    Require(reply.size() <= apdu.le, sw::kWrongLength);
    return reply;
}

namespace envelope_tag {
constexpr u8 kDfName = 0x8A;
constexpr u8 kFileId = 0x8B;
constexpr u8 kKey = 0x89;
constexpr u8 kPin = 0x8E;
constexpr u8 kExpectedLength = 0x90;
constexpr u8 kCommand = 0x8F;
}  // namespace envelope_tag

struct EnvelopeTarget {
    std::string df;
    std::optional<u16> ef;
};

EnvelopeTarget ReadTarget(BodyReader& body, const std::string& currentDf) {
    const auto name = body.OptionalObject(envelope_tag::kDfName);
    EnvelopeTarget target{name ? ToText(*name) : currentDf};
    auto id = body.OptionalObject(envelope_tag::kFileId);
    if (!name && id && ToU16(*id) == file_id::kMf) {
        target.df.clear();
        id = body.OptionalObject(envelope_tag::kFileId);
    }
    if (id) {
        target.ef = ToU16(*id);
    }
    return target;
}

// Selects a file, optionally checks a PIN, and runs the inner command. The selection stays.
Bytes RunEnvelope(Context& card, const Apdu& apdu) {
    BodyReader body(apdu.data);
    const EnvelopeTarget target = ReadTarget(body, card.session.df);
    const auto key = body.OptionalObject(envelope_tag::kKey);
    const auto pin = body.OptionalObject(envelope_tag::kPin);
    const auto expectedLength = body.OptionalObject(envelope_tag::kExpectedLength);
    Apdu inner = Apdu::Parse(body.Object(envelope_tag::kCommand));
    body.End();
    Require(key.has_value() == pin.has_value(), sw::kWrongData);
    if (expectedLength) {
        // The host asks for 255 bytes in the short form, also when the result has 256.
        const u16 length = ToU16(*expectedLength);
        inner.le = length == 0 || length == 0xFF ? Apdu::kAll : length;
    }

    card.Select(target.df, target.ef);
    if (key) {
        const KeyRef guard = ParseKeyRef(*key, target.df);
        VerifyPin(card, guard, *pin);
        card.Spend(guard);
    }
    return RunCommand(card, inner);
}

Reply Run(CardState& state, const Apdu& apdu, bool secured) {
    Context card(state, secured);
    Reply reply;
    try {
        const bool enveloped = apdu.cla == kProprietary && apdu.ins == kEnvelopeInstruction;
        reply.data = enveloped ? RunEnvelope(card, apdu) : RunCommand(card, apdu);
    } catch (const Refusal& refusal) {
        reply.status = refusal.status;
    }
    card.DropSpentKeys();
    return reply;
}

Reply RunProtected(CardState& state, const Apdu& apdu) {
    Require(state.channel.has_value(), sw::kWrongState);
    SecureMessaging channel(*state.channel, Capabilities::Of(state.storage).oldVersion);
    Bytes plainData;
    const Apdu plain = channel.Unwrap(apdu, plainData);
    return channel.Wrap(Run(state, plain, true));
}

}  // namespace

Bytes Execute(CardState& state, ByteView command) {
    Reply reply;
    try {
        Require(command.size() <= kBufferSize, sw::kWrongLength);
        const Apdu apdu = Apdu::Parse(command);
        const bool secured = (apdu.cla & Apdu::kProtectionBits) == Apdu::kProtectionBits;
        reply = secured ? RunProtected(state, apdu) : Run(state, apdu, false);
    } catch (const Refusal& refusal) {
        reply.status = refusal.status;
    }
    if (reply.data.size() + kStatusSize > kBufferSize) {
        // Only reads and computations give that much. They leave the card as a refused read would, except
        // that secure messaging has moved on.
        reply = {{}, sw::kWrongLength};
    }
    Append(reply.data, BigEndian(reply.status, kStatusSize));
    return reply.data;
}

}  // namespace valcora::sim::os
