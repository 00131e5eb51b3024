/*
 * Gives a test program a folder of its own under the system's temporary folder and has settings
 * and application data kept there. A static initialiser enters the sandbox before main. The first
 * process creates the folder and puts its path into the environment, where child processes find it
 * and so share it. Settings and application data are emptied after each test, while other files
 * stay until the creator exits and removes the folder.
 */
#include "tests/support/sandbox.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error_handling.h"
#include "core/settings.h"
#include "platform/process.h"
#include "tests/support/between_tests.h"
#include "tests/support/sandbox_system.h"

namespace valcora::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFolderVariable = "VALCORA_TEST_SANDBOX";
constexpr std::string_view kFolderPrefix = "valcora-test-";

// create_directory returns false for a folder that is already there, so the loop tries again with
// a later tick and never takes over another's folder. Any other failure throws.
fs::path CreateFreshFolder() {
    for (;;) {
        const auto ticks = static_cast<u32>(std::chrono::system_clock::now().time_since_epoch().count());
        std::ostringstream name;
        name << kFolderPrefix << std::hex << platform::CurrentProcessId() << '-' << ticks;
        fs::path folder = fs::temp_directory_path() / name.str();
        if (fs::create_directory(folder)) {
            return folder;
        }
    }
}

class SandboxFolder {
public:
    SandboxFolder() {
        // An empty value counts as none, which StartInANewSandbox relies on.
        if (const char* inherited = std::getenv(kFolderVariable); inherited != nullptr && *inherited != 0) {
            m_path = inherited;
            return;
        }
        m_path = CreateFreshFolder();
        // Stays 0 in a process that inherited the folder, so that only the creator removes it.
        // Since the id is compared and not a flag, a forked copy of the creator does not remove it
        // either.
        m_creator = platform::CurrentProcessId();
        SetEnvironment(kFolderVariable, m_path.string());
    }

    ~SandboxFolder() {
        if (IsOwn()) {
            DiscardRedirection();
            // An exception that left a destructor would end the program, so a file that cannot be
            // removed is passed over.
            std::error_code ignored;
            fs::remove_all(m_path, ignored);
        }
    }

    [[nodiscard]] bool IsOwn() const { return m_creator == platform::CurrentProcessId(); }
    [[nodiscard]] const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
    u32 m_creator = 0;
};

// Created at first use, which may be in a static initialiser of another file.
const SandboxFolder& Folder() {
    static const SandboxFolder folder;
    return folder;
}

SettingsWriter WriterFor(platform::Hive hive, const std::string& subKey) {
    return SettingsWriter{subKey.empty() ? ProductKey(hive) : ProductKey(hive).SubKey(subKey)};
}

// getenv gives null for a variable that is not set, and a string must not be built from null.
std::string Environment(const char* variable) {
    const char* const value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// A test may also leave a file where the folder was.
void EmptyAppDataFolder() {
    std::error_code ignored;
    fs::remove_all(SandboxAppDataFolder(), ignored);
    fs::create_directory(SandboxAppDataFolder());
}

// The comma gives the constant a value after the call. Initialisers of other files may have run
// earlier, so EnterSandbox has to bear being called again.
[[maybe_unused]] const bool kEnteredBeforeMain = (EnterSandbox(), true);
[[maybe_unused]] const bool kSettingsAreEmptied = ResetBetweenTests(EmptySettings);
[[maybe_unused]] const bool kAppDataIsEmptied = ResetBetweenTests(EmptyAppDataFolder);

}  // namespace

void EnterSandbox() {
    static bool entered = false;
    if (!std::exchange(entered, true)) {
        // This first use of the path also creates the sandbox or takes the inherited one. In a
        // child the folder usually exists, which is no error here.
        fs::create_directory(SandboxAppDataFolder());
        RedirectPlatform(Folder().IsOwn());
    }
}

ChildProcess StartInANewSandbox(const std::string& program, const Arguments& arguments) {
    // An empty name is no name, also where the system cannot remove a variable.
    SetEnvironment(kFolderVariable, "");
    // Runs after the returned object is built, and also when that throws. The child thus starts
    // with the empty name and makes its own sandbox, while later children of StartRole share this
    // one again.
    const ScopeExit restore{[] { SetEnvironment(kFolderVariable, Folder().Path().string()); }};
    return {program, arguments};
}

std::string ScratchPath(const std::string& fileName) {
    return (Folder().Path() / fileName).string();
}

std::string PlugInFolder() {
    const fs::path folder = Folder().Path() / "plug-ins";
    fs::create_directories(folder);
    // Joining an empty name adds the separator at the end.
    return (folder / "").string();
}

std::string LibraryBesidePlugIns(const std::string& libraryFile) {
    const fs::path installed = PlugInFolder() / fs::path{libraryFile}.filename();
    if (!fs::exists(installed)) {
        // Child processes may get here at the same time.
        const fs::path copy = installed.string() + '.' + std::to_string(platform::CurrentProcessId());
        // Copied under a name that only this process uses and then renamed, so that no other
        // process can load a half-written library.
        fs::copy_file(libraryFile, copy, fs::copy_options::overwrite_existing);
        std::error_code ignored;
        // Where another process was first the rename may fail, and its file serves as well. The
        // next line then clears away the spare copy; after a rename that worked it finds nothing.
        fs::rename(copy, installed, ignored);
        fs::remove(copy, ignored);
    }
    return installed.string();
}

PlantedFolder::PlantedFolder(const std::string& folder)
    : m_current(fs::current_path().string()),
      m_path(Environment("PATH")),
      m_libraryPath(Environment("LD_LIBRARY_PATH")) {
    const char listSeparator = fs::path::preferred_separator == '/' ? ':' : ';';
    // The folder goes in front of the old PATH, so it is searched first, but stands alone in
    // LD_LIBRARY_PATH.
    SetEnvironment("PATH", folder + listSeparator + m_path);
    SetEnvironment("LD_LIBRARY_PATH", folder);
    fs::current_path(folder);
}

PlantedFolder::~PlantedFolder() {
    std::error_code ignored;
    fs::current_path(m_current, ignored);
    SetEnvironment("PATH", m_path);
    SetEnvironment("LD_LIBRARY_PATH", m_libraryPath);
}

std::string SandboxAppDataFolder() {
    return ScratchPath("AppData");
}

std::string UniqueName(const std::string& stem) {
    // In a folder valcora-test-1a2b-5f the stem "Reader" gives "Reader 1a2b-5f". Child processes
    // that share the sandbox get the same name, so parent and child can meet under it.
    return stem + ' ' + Folder().Path().filename().string().substr(kFolderPrefix.size());
}

std::string ReadWholeFile(const std::string& path) {
    std::ostringstream content;
    // A file that is missing or empty gives an empty string and no exception.
    content << std::ifstream{path, std::ios::binary}.rdbuf();
    return content.str();
}

SettingsWriter MachineSettings(const std::string& subKey) {
    return WriterFor(platform::Hive::Machine, subKey);
}

SettingsWriter UserSettings(const std::string& subKey) {
    return WriterFor(platform::Hive::User, subKey);
}

SettingsWriter RegisteredCardSettings(const std::string& cardName) {
    // In a raw string the last backslash is part of the path, so the card's name becomes a key of
    // its own below it.
    return MachineSettings(R"(TokenLibs\QENCard Crypto\Cards\)" + cardName);
}

}  // namespace valcora::test
