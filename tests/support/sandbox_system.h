// What each system contributes to the sandbox, besides the SettingsWriter.
#pragma once

#include <string>

namespace valcora::test {

// For this process, the libraries in it and the children that it starts from now on.
void SetEnvironment(const std::string& variable, const std::string& value);

// Points the platform services at the sandbox. `isNew` is false in a child process.
void RedirectPlatform(bool isNew);

// Removes what the sandbox has outside its folder.
void DiscardRedirection();

}  // namespace valcora::test
