// The token information record: its fixed texts, and its file on the card.
#pragma once

#include <array>
#include <string_view>

#include "core/token_base.h"
#include "valcora/card_api.h"

namespace valcora {

using CardSerial = std::array<u8, 8>;
using TokenLabel = std::array<u8, kLabelSize>;

inline constexpr std::string_view kTokenModel = "QENCard Crypto";

// The card-type byte follows the record in its file.
inline constexpr u16 kCardTypeOffset = sizeof(TokenInfoRecord);

CardSerial ReadCardSerial(ICardAPI& card);

// Blank texts and zero numbers: a token that has seen no card.
TokenInfoRecord BlankTokenInfo();

// Sets what is known of a card without a token: maker, model, serial number and PIN lengths.
void DescribeCard(TokenInfoRecord& record, const CardSerial& serial);

// What an erase leaves in memory and an initialisation starts from. The label is all zeros.
TokenInfoRecord FreshTokenInfo(const CardSerial& serial);

// The host's kLabelSize bytes or, when they are all blanks, a label made from the serial number.
TokenLabel LabelOrDefault(const u8* label, const CardSerial& serial);

// What a short file lacks reads as zeros.
TokenInfoRecord ReadTokenRecord(ICardAPI& card);
void WriteTokenRecord(ICardAPI& card, const TokenInfoRecord& record);

// These start from the card's record, since another process may have changed a flag. They return the new
// flags.
CK_FLAGS ChangeStoredTokenFlags(ICardAPI& card, CK_FLAGS set, CK_FLAGS clear);
CK_FLAGS MarkUserPinInitialized(ICardAPI& card);

}  // namespace valcora
