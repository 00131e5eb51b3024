// Status words and command parameters that several parts of the card API share.
#pragma once

#include "valcora/types.h"

namespace valcora {

namespace card_status {
inline constexpr u16 kSuccess = 0x9000;
inline constexpr u16 kRefusedWithoutCounter = 0x6300;
inline constexpr u16 kBlocked = 0x63C0;  // The low four bits of this word count the tries left.
inline constexpr u16 kMemoryFull = 0x6502;
inline constexpr u16 kWrongFileType = 0x6981;  // As to a READ BINARY of a key.
inline constexpr u16 kAccessDenied = 0x6982;
inline constexpr u16 kWrongData = 0x6A80;
inline constexpr u16 kFileNotFound = 0x6A82;
inline constexpr u16 kObjectNotFound = 0x6A88;  // As to a GET DATA of a tag that the folder lacks.
inline constexpr u16 kFileExists = 0x6A89;
inline constexpr u16 kOffsetBeyondEnd = 0x6B00;
}  // namespace card_status

// How SELECT, ACTIVATE and DELETE name their target (P1).
namespace card_target {
inline constexpr u8 kByIdOrCurrent = 0x00;
inline constexpr u8 kFileById = 0x02;
inline constexpr u8 kFolderByName = 0x04;
}  // namespace card_target

// The bytes of a key header that the creator chooses. Their meaning is the card's.
namespace key_header {
// Byte 4: the try limit.
inline constexpr u8 kObjectKeyTries = 10;
inline constexpr u8 kImportKeyTries = 3;

// Byte 6.
inline constexpr u8 kSecretKeyUsage = 0xC0;
inline constexpr u8 kRsaKeyUsage = 0x80;
inline constexpr u8 kSecureRsaKeyUsage = 0x68;
inline constexpr u8 kImportRsaKeyUsage = 0xA9;
inline constexpr u8 kImportDesKeyUsage = 0x81;

// Byte 7.
inline constexpr u8 kPlainKind = 0;
inline constexpr u8 kVariantKind = 1;
inline constexpr u8 kCredentialKind = 2;
inline constexpr u8 kPrivateKind = 4;
inline constexpr u8 kSecureCredentialKind = 10;
}  // namespace key_header

// The key reference that stands for the selected key file, and the scope that goes with it.
inline constexpr u8 kSelectedKey = 0;
inline constexpr u8 kCurrentFolderScope = 1;

// The most file or hash data in one command.
inline constexpr std::size_t kMaxPieceSize = 512;

}  // namespace valcora
