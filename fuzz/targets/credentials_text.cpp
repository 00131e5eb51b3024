// A login with a text of cached credentials, on a card that knows a PIN, a PIN ticket and a finger ticket.
//
//     method, whether the rest is to be written in hexadecimal first, the rest
#include "token/auth/credentials_text.h"

#include "core/error_handling.h"
#include "fuzz/support/stage.h"
#include "fuzz/support/target.h"
#include "tests/support/hex.h"

namespace valcora::fuzz {
namespace {

// The card's tickets are random, so it is given fixed ones that a kept input can hold.
constexpr std::string_view kPinTicket = "the PIN's ticket";
constexpr std::string_view kFingerTicket = "a finger ticket.";

Bytes InHexadecimal(ByteView bytes) {
    std::string text = test::ToHex(bytes);
    std::erase(text, ' ');
    return CopyOf(ViewOf(text));
}

// A ticket is a DES key, in which the lowest bit of each byte does not count.
bool Contains(ByteView text, std::string_view part) {
    const ByteView bytes = ViewOf(part);
    const auto alike = [](u8 left, u8 right) { return (left | 1) == (right | 1); };
    return std::search(text.begin(), text.end(), bytes.begin(), bytes.end(), alike) != text.end();
}

bool LogsIn(u8 method, Bytes text) {
    Stage stage{Stock::PinOrFinger};
    stage.Perform(Verb::Connect);
    stage.rig.card.State().tickets.byKey = {{test::kUserPinKey, CopyOf(ViewOf(kPinTicket))},
                                            {test::kFingerKey, CopyOf(ViewOf(kFingerTicket))}};
    const bool accepted = IgnoringCardErrors(
        [&] { stage.rig.host.Files().LoginWithCachedCredentials(method, text.data(), LengthOf(text)); });

    EXPECT_EQ(stage.rig.host.WhoIsLoggedIn(), accepted ? LoginState::User : LoginState::Nobody);
    if (accepted) {
        // The text has been decoded in place.
        EXPECT_TRUE(Contains(text, test::kUserPin) || Contains(text, kPinTicket) ||
                    Contains(text, kFingerTicket))
            << "logged in without a credential";
        EXPECT_TRUE(stage.Perform(Verb::LogInByText, method));
    }
    test::ExpectAtRest(stage.rig);
    return accepted;
}

bool Run(ByteView bytes) {
    Input input{bytes};
    const u8 method = input.U8();
    const Bytes text = input.U8() % 2 != 0 ? InHexadecimal(input.Rest()) : CopyOf(input.Rest());

    // A token takes a thousand times as long as the decoder, so only a sample of the malformed texts gets
    // one.
    Bytes decoded = text;
    const bool wellFormed = IgnoringCardErrors([&] { DecodeCredentialsText(decoded); });
    return (wellFormed || method == 0) && LogsIn(method, text);
}

std::vector<Bytes> Seeds() {
    const auto element = [](u8 tag, ByteView value) {
        return CopyOf(ByteWriter{}.U8(tag).U8(LowByte(LengthOf(value))).Append(value).View());
    };
    const Bytes pin = element(0x80, ViewOf(test::kUserPin));
    const Bytes finger = element(0x90, ViewOf(kFingerTicket));
    const Bytes ticket = element(0xA0, ViewOf(kPinTicket));

    std::vector<Bytes> seeds;
    const std::pair<Bytes, Bytes> contents[] = {
        {pin, {}}, {finger, {}}, {ticket, {}}, {pin, finger}, {finger, ticket}};
    for (const auto& [first, second] : contents) {
        const Bytes block = element(0xFF, ByteWriter{}.Append(first).Append(second).View());
        seeds.push_back(CopyOf(ByteWriter{}.U8(4).U8(1).Append(block).View()));
        seeds.push_back(CopyOf(ByteWriter{}.U8(1).U8(0).Append(InHexadecimal(block)).U16(0).View()));
    }
    return seeds;
}

const Registration kTarget{"credentials_text", {Run, Seeds}};

}  // namespace
}  // namespace valcora::fuzz
