#include "tests/support/sandbox_system.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/hex.h"
#include "tests/support/sandbox.h"

namespace valcora::test {
namespace {

std::string HivePath(platform::Hive hive) {
    return ScratchPath(hive == platform::Hive::Machine ? "machine.conf" : "user.conf");
}

// Of two values with one name the later holds, so every change is an addition.
void Append(const platform::RegistryKey& key, const std::string& name, const std::string& value) {
    std::ofstream hive{HivePath(key.hive), std::ios::app};
    if (!(hive << '[' + key.path + "]\n" + name + " = " + value + '\n' << std::flush)) {
        throw std::runtime_error{"cannot write the setting " + name};
    }
}

}  // namespace

void SetEnvironment(const std::string& variable, const std::string& value) {
    setenv(variable.c_str(), value.c_str(), 1);
}

void RedirectPlatform(bool /*isNew*/) {
    SetEnvironment("VALCORA_REGISTRY_DIR", ScratchPath(""));
    SetEnvironment("VALCORA_RUNTIME_DIR", ScratchPath(""));
    SetEnvironment("XDG_CACHE_HOME", SandboxAppDataFolder());
}

// Everything is inside the folder.
void DiscardRedirection() {}

// A hive that has no file is empty.
void EmptySettings() {
    for (const platform::Hive hive : {platform::Hive::Machine, platform::Hive::User}) {
        std::remove(HivePath(hive).c_str());
    }
}

const SettingsWriter& SettingsWriter::SetDword(const std::string& name, u32 value) const {
    Append(m_key, name, "dword:" + std::to_string(value));
    return *this;
}

const SettingsWriter& SettingsWriter::SetText(const std::string& name, const std::string& text) const {
    Append(m_key, name, '"' + text + '"');
    return *this;
}

const SettingsWriter& SettingsWriter::SetBinary(const std::string& name, ByteView bytes) const {
    Append(m_key, name, "hex:" + ToHex(bytes));
    return *this;
}

// A value in no known form counts as absent.
const SettingsWriter& SettingsWriter::Delete(const std::string& name) const {
    Append(m_key, name, "deleted");
    return *this;
}

}  // namespace valcora::test
