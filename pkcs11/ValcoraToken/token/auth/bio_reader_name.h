// The name under which the biometric library knows a reader.
#pragma once

#include <span>
#include <string>

namespace valcora {

// A slot's or a record's reader field without its padding.
std::string TrimmedReaderName(std::span<const char> field);

// The host's name for a program that reaches the reader over the virtual channel. Any other program gets it
// without its leading digits and blanks.
std::string ReaderNameForBioLibrary(const std::string& hostName);

}  // namespace valcora
