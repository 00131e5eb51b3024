// Every program that links test_support runs in a sandbox: empty registry hives, an empty application-data
// folder and a scratch folder, all its own and gone when it ends. The libraries it loads share the sandbox,
// and so do its child processes (on Windows, those that link test_support). Each test begins with the hives
// empty, also where one program runs many tests.
#pragma once

#include <string>

#include "core/bytes.h"
#include "platform/registry.h"
#include "tests/support/child_process.h"

namespace valcora::test {

// Runs before main by itself.
extern "C" void EnterSandbox();

// Takes the registry hives back to empty. Runs between tests by itself.
void EmptySettings();

// A child process that makes a sandbox of its own, empty, where the children of StartRole share this one.
ChildProcess StartInANewSandbox(const std::string& program, const Arguments& arguments);

// A path in the scratch folder.
std::string ScratchPath(const std::string& fileName);

// Where the stand-in plug-ins go, with a separator at its end. A program that links a stand-in's loader
// (sim_channel, sim_pin_prompt, sim_biometric) takes it for the folder of the library's code.
std::string PlugInFolder();

// A copy of the built library in the plug-in folder, which finds the stand-ins there as it would find the
// real plug-ins beside it.
std::string LibraryBesidePlugIns(const std::string& libraryFile);

// For as long as it lives, the folder is the current one and comes first on the search path: PATH, and for
// the child processes started meanwhile LD_LIBRARY_PATH. A test plants there what the system would find.
class PlantedFolder {
public:
    explicit PlantedFolder(const std::string& folder);
    ~PlantedFolder();
    PlantedFolder(const PlantedFolder&) = delete;
    PlantedFolder& operator=(const PlantedFolder&) = delete;

private:
    std::string m_current;
    std::string m_path;
    std::string m_libraryPath;
};

// What platform::LocalAppDataFolder gives inside the sandbox.
std::string SandboxAppDataFolder();

// The stem with a suffix that is the same throughout this sandbox and differs in every other. Under Wine all
// tests share one namespace of mutexes and shared memory, so whatever names those (a reader!) must come from
// here.
std::string UniqueName(const std::string& stem);

// The whole file; empty when there is none.
std::string ReadWholeFile(const std::string& path);

// Writes to one key of the sandbox's registry, and creates it on the way.
class SettingsWriter {
public:
    explicit SettingsWriter(platform::RegistryKey key) : m_key(std::move(key)) {}

    const SettingsWriter& SetDword(const std::string& name, u32 value) const;
    const SettingsWriter& SetText(const std::string& name, const std::string& text) const;
    const SettingsWriter& SetBinary(const std::string& name, ByteView bytes) const;
    const SettingsWriter& Delete(const std::string& name) const;

private:
    platform::RegistryKey m_key;
};

// The product key or a key below it: UserSettings("Personalization").SetDword("UserMinChars", 6);
SettingsWriter MachineSettings(const std::string& subKey = {});
SettingsWriter UserSettings(const std::string& subKey = {});

// The entry of the registered card list with that name.
SettingsWriter RegisteredCardSettings(const std::string& cardName);

}  // namespace valcora::test
