#include "tests/support/sandbox_system.h"

#include <windows.h>

#include <memory>
#include <stdexcept>

#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

using OpenKey = std::unique_ptr<std::remove_pointer_t<HKEY>, decltype(&RegCloseKey)>;

void Check(LSTATUS status, const std::string& subject) {
    if (status != ERROR_SUCCESS) {
        throw std::runtime_error{"registry error " + std::to_string(status) + " on " + subject};
    }
}

OpenKey CreateKey(HKEY parent, const std::string& path) {
    HKEY key = nullptr;
    // An existing key is opened as it is, which is how a child process comes to the hives that its
    // parent made.
    Check(RegCreateKeyExA(parent, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), path);
    return {key, RegCloseKey};
}

OpenKey CreateKey(const platform::RegistryKey& key) {
    return CreateKey(key.hive == platform::Hive::Machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key.path);
}

void SetValue(const platform::RegistryKey& key, const std::string& name, DWORD type, const void* data,
              std::size_t size) {
    Check(RegSetValueExA(CreateKey(key).get(), name.c_str(), 0, type, static_cast<const BYTE*>(data),
                         static_cast<DWORD>(size)),
          name);
}

// In the real user hive; it holds both stand-in hives.
std::string SandboxKeyPath() {
    return UniqueName(R"(Software\Valcora test)");
}

// CryptoAPI looks its providers up in the machine hive.
void CopyCryptoProviders(HKEY machineHive) {
    const std::string path = R"(Software\Microsoft\Cryptography\Defaults)";
    Check(RegCopyTreeA(HKEY_LOCAL_MACHINE, path.c_str(), CreateKey(machineHive, path).get()), path);
}

}  // namespace

void SetEnvironment(const std::string& variable, const std::string& value) {
    _putenv_s(variable.c_str(), value.c_str());
}

void RedirectPlatform(bool isNew) {
    const OpenKey machine = CreateKey(HKEY_CURRENT_USER, SandboxKeyPath() + R"(\Machine)");
    const OpenKey user = CreateKey(HKEY_CURRENT_USER, SandboxKeyPath() + R"(\User)");
    if (isNew) {
        CopyCryptoProviders(machine.get());
    }
    Check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine.get()), "the machine hive");
    Check(RegOverridePredefKey(HKEY_CURRENT_USER, user.get()), "the user hive");
    if (isNew) {
        // This goes in after the override, since the SettingsWriter would otherwise change the
        // real user's folders.
        SettingsWriter{{platform::Hive::User,
                        R"(Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders)"}}
            .SetText("Local AppData", SandboxAppDataFolder());
    }
}

void DiscardRedirection() {
    // The machine hive stays redirected, to nothing, for whatever still runs at exit.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegDeleteTreeA(HKEY_CURRENT_USER, SandboxKeyPath().c_str());
}

// Both stand-in hives go, with the real ones seen while they are made afresh.
void EmptySettings() {
    Check(RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr), "the machine hive");
    Check(RegOverridePredefKey(HKEY_CURRENT_USER, nullptr), "the user hive");
    Check(RegDeleteTreeA(HKEY_CURRENT_USER, SandboxKeyPath().c_str()), "the sandbox's hives");
    // Counts as new, because the providers and the entry for the application-data folder went with
    // the tree.
    RedirectPlatform(true);
}

const SettingsWriter& SettingsWriter::SetDword(const std::string& name, u32 value) const {
    SetValue(m_key, name, REG_DWORD, &value, sizeof value);
    return *this;
}

const SettingsWriter& SettingsWriter::SetText(const std::string& name, const std::string& text) const {
    // The size of a REG_SZ value includes the terminating zero.
    SetValue(m_key, name, REG_SZ, text.c_str(), text.size() + 1);
    return *this;
}

const SettingsWriter& SettingsWriter::SetBinary(const std::string& name, ByteView bytes) const {
    SetValue(m_key, name, REG_BINARY, bytes.data(), bytes.size());
    return *this;
}

const SettingsWriter& SettingsWriter::Delete(const std::string& name) const {
    const LSTATUS status = RegDeleteValueA(CreateKey(m_key).get(), name.c_str());
    // A value that is not there counts as deleted. CreateKey makes the key on the way if it was
    // missing.
    Check(status == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : status, name);
    return *this;
}

}  // namespace valcora::test
