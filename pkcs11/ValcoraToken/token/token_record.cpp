#include "token/token_record.h"

#include <algorithm>
#include <bit>

#include "cardapi/card_layout.h"
#include "cardapi/data_objects.h"
#include "token/card_files.h"
#include "token/hex_text.h"
#include "token/valcora_token.h"

namespace valcora {
namespace {

static_assert(std::endian::native == std::endian::little, "The card holds the record's numbers this way.");
using RecordBytes = std::array<u8, sizeof(TokenInfoRecord)>;

constexpr u8 kBlank = ' ';
constexpr std::string_view kManufacturer = "Sorvek";
constexpr std::string_view kDefaultLabelPrefix = "QENCard #";
constexpr u16 kRecordReadLength = 1000;

void SetText(MutableByteView field, std::string_view text) {
    std::ranges::fill(field, kBlank);
    std::ranges::copy(ViewOf(text.substr(0, field.size())), field.begin());
}

FIDInDFPathFID PathOf(u16 file) {
    return {file, card_folder::kApplication};
}

}  // namespace

CardSerial ReadCardSerial(ICardAPI& card) {
    CardSerial serial{};
    std::ranges::copy(ReadDataObject(card, MFFID{}, card_tag::kSerial, sizeof serial), serial.begin());
    return serial;
}

TokenInfoRecord BlankTokenInfo() {
    TokenInfoRecord record{};
    SetText(record.label, {});
    SetText(record.manufacturerID, {});
    SetText(record.model, {});
    SetText(record.serialNumber, {});
    return record;
}

void DescribeCard(TokenInfoRecord& record, const CardSerial& serial) {
    SetText(record.manufacturerID, kManufacturer);
    SetText(record.model, kTokenModel);
    SetText(record.serialNumber, HexText(serial));
    record.ulMaxPinLen = card_key::kMaxPinLength;
    record.ulMinPinLen = card_key::kMinPinLength;
}

TokenInfoRecord FreshTokenInfo(const CardSerial& serial) {
    TokenInfoRecord record{};
    DescribeCard(record, serial);
    record.flags = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_USER_PIN_TO_BE_CHANGED;
    record.ulTotalPublicMemory = record.ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    record.hardwareVersion = record.firmwareVersion = {1, 0};
    return record;
}

TokenLabel LabelOrDefault(const u8* label, const CardSerial& serial) {
    TokenLabel result{};
    std::copy_n(label, result.size(), result.begin());
    if (std::ranges::all_of(result, [](u8 character) { return character == kBlank; })) {
        SetText(result, std::string{kDefaultLabelPrefix} + HexText(serial));
    }
    return result;
}

TokenInfoRecord ReadTokenRecord(ICardAPI& card) {
    const Bytes file = ReadFileBytes(card, PathOf(card_file::kTokenInfo), 0, kRecordReadLength);
    RecordBytes bytes{};
    std::copy_n(file.begin(), std::min(file.size(), bytes.size()), bytes.begin());
    return std::bit_cast<TokenInfoRecord>(bytes);
}

void WriteTokenRecord(ICardAPI& card, const TokenInfoRecord& record) {
    UpdateFileBytes(card, PathOf(card_file::kTokenInfo), 0, std::bit_cast<RecordBytes>(record));
}

CK_FLAGS ChangeStoredTokenFlags(ICardAPI& card, CK_FLAGS set, CK_FLAGS clear) {
    TokenInfoRecord record = ReadTokenRecord(card);
    record.flags = (record.flags | set) & ~clear;
    WriteTokenRecord(card, record);
    return record.flags;
}

CK_FLAGS MarkUserPinInitialized(ICardAPI& card) {
    return ChangeStoredTokenFlags(card, CKF_USER_PIN_INITIALIZED, CKF_USER_PIN_TO_BE_CHANGED);
}

void ValcoraToken::ReadTokenInfo(TokenInfoRecord* record) {
    *record = ReadTokenRecord(Card());
}

void ValcoraToken::WriteTokenInfo(const TokenInfoRecord* record) {
    WriteTokenRecord(Card(), *record);
}

bool ValcoraToken::IsTokenInitialized() {
    std::array<u8, sizeof(CK_FLAGS)> flags{};
    ReadFilePadded(Card(), PathOf(card_file::kTokenInfo), offsetof(TokenInfoRecord, flags), flags);
    return (std::bit_cast<CK_FLAGS>(flags) & CKF_TOKEN_INITIALIZED) != 0;
}

void ValcoraToken::ReadLabelFile(u8* label) {
    // Cards issued before the label file existed keep the label in the token record.
    IgnoringCardErrors([&] { ReadFilePadded(Card(), PathOf(card_file::kLabel), 0, {label, kLabelSize}); });
}

void ValcoraToken::WriteLabelFile(const u8* label, u16 length) {
    Card().UpdateBinary(PathOf(card_file::kLabel), 0, length, label, true);
}

}  // namespace valcora
