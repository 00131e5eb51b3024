/*
 * Reads a registry hive from a text file and answers look-ups without touching the file again.
 * Construction loads the whole text, then parses it into entries whose paths, names and values are
 * views into that one string, so the string must not change or move while the object lives. A
 * value that is found stays in its written form until DecodeHiveValue turns it into bytes, or
 * until SaveReplacing uses its position in the text to write a new file. The object itself keeps
 * the old text after a save.
 */
#include "platform/posix/hive_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "platform/posix/environment.h"
#include "platform/posix/file_descriptor.h"

namespace valcora::platform {
namespace {

constexpr std::string_view kBlanks = " \t\r";

// The environment's folder wins for both hives, and gets no "valcora" folder below it. The result
// is empty when no user folder is known; opening it then fails and the hive stays empty.
std::string PathOf(Hive hive) {
    const char* fileName = hive == Hive::Machine ? "/machine.conf" : "/user.conf";
    if (const auto folder = FolderFromEnvironment("VALCORA_REGISTRY_DIR")) {
        return *folder + fileName;
    }
    const auto base = hive == Hive::Machine ? "/etc" : UserBaseFolder("XDG_CONFIG_HOME", ".config");
    return base ? *base + "/valcora" + fileName : "";
}

// Text of blanks alone gives an empty view: min caps the first npos at the size, and the second
// npos plus 1 wraps to 0.
std::string_view Trimmed(std::string_view text) {
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text.substr(0, text.find_last_not_of(kBlanks) + 1);
}

// Takes the text up to the separator, and the separator, off the front.
std::string_view TakeUntil(std::string_view& text, char separator) {
    const std::string_view taken = text.substr(0, text.find(separator));
    // Without a separator the whole text is taken, and min keeps the step past it in range.
    text.remove_prefix(std::min(taken.size() + 1, text.size()));
    return taken;
}

bool TakePrefix(std::string_view& text, std::string_view prefix) {
    const bool present = text.starts_with(prefix);
    text.remove_prefix(present ? prefix.size() : 0);
    return present;
}

// ASCII only, whatever locale the host has set.
bool SameName(std::string_view left, std::string_view right) {
    const auto folded = [](char letter) {
        return letter >= 'A' && letter <= 'Z' ? letter - 'A' + 'a' : letter;
    };
    return std::ranges::equal(left, right, {}, folded, folded);
}

// The name of the sub-key of `parent` that `path` is or lies in; empty when there is none.
std::string_view SubKeyOnPath(std::string_view parent, std::string_view path) {
    // With parent "A", the path "a\B\C" gives "B". "AB\C" gives nothing, because a backslash must
    // follow the parent, and neither does "A" itself.
    if (path.size() <= parent.size() || path[parent.size()] != '\\' ||
        !SameName(path.substr(0, parent.size()), parent)) {
        return {};
    }
    path.remove_prefix(parent.size() + 1);
    return TakeUntil(path, '\\');
}

std::optional<u32> ParseNumber(std::string_view digits, int base) {
    u32 number = 0;
    const char* end = digits.data() + digits.size();
    const auto result = std::from_chars(digits.data(), end, number, base);
    // Empty text, a sign, left-over characters and numbers beyond 32 bits are all refused.
    return result.ec == std::errc{} && result.ptr == end ? std::optional{number} : std::nullopt;
}

bool WriteAll(const FileDescriptor& file, std::string_view text) {
    while (!text.empty()) {
        // One write may take only part of the text; the loop goes on from there.
        const ssize_t written = Uninterrupted([&] { return write(file.Get(), text.data(), text.size()); });
        if (written <= 0) {
            return false;
        }
        text.remove_prefix(written);
    }
    return true;
}

// Counts each byte but stores only those that fit, so a short or empty buffer still yields the
// size needed.
class DataSink {
public:
    explicit DataSink(std::span<u8> out) : m_out(out) {}

    void Put(u32 byte) {
        if (m_size < m_out.size()) {
            m_out[m_size] = static_cast<u8>(byte);
        }
        ++m_size;
    }
    [[nodiscard]] std::size_t Size() const { return m_size; }

private:
    std::span<u8> m_out;
    std::size_t m_size = 0;
};

bool DecodeDword(std::string_view digits, DataSink& sink) {
    const int base = TakePrefix(digits, "0x") ? 16 : 10;
    const auto number = ParseNumber(digits, base);
    // Least significant byte first, whatever the host's order: "0x102" becomes 02 01 00 00.
    for (int shift = 0; number && shift < 32; shift += 8) {
        sink.Put(*number >> shift);
    }
    return number.has_value();
}

bool DecodeHex(std::string_view digits, DataSink& sink) {
    // Blanks may stand between pairs but not within one: "0a1b" and "0a 1b" both give two bytes. A
    // lone last digit is malformed.
    for (; !digits.empty(); digits = Trimmed(digits.substr(2))) {
        const auto byte = ParseNumber(digits.substr(0, 2), 16);
        if (!byte || digits.size() < 2) {
            return false;
        }
        sink.Put(*byte);
    }
    return true;
}

bool DecodeText(std::string_view quoted, DataSink& sink) {
    // The prefix goes first, so that a single quote cannot serve as both the opening and the
    // closing one.
    if (!TakePrefix(quoted, "\"") || !quoted.ends_with('"')) {
        return false;
    }
    quoted.remove_suffix(1);
    for (const char character : quoted) {
        sink.Put(static_cast<u8>(character));
    }
    // The terminating zero counts as data: "ab" in quotes decodes to three bytes.
    sink.Put(0);
    return true;
}

}  // namespace

HiveFile::HiveFile(Hive hive) : m_path(PathOf(hive)) {
    Load();
    Parse();
}

HiveFile::~HiveFile() {
    explicit_bzero(m_text.data(), m_text.size());
}

bool HiveFile::HasKey(std::string_view path) const {
    return std::ranges::any_of(m_entries, [&](const Entry& entry) {
        // A key also exists when only a deeper one is written: the heading [A\B] is enough for
        // "A".
        return SameName(entry.path, path) || !SubKeyOnPath(path, entry.path).empty();
    });
}

std::vector<std::string> HiveFile::SubKeyNames(std::string_view path) const {
    std::vector<std::string> names;
    for (const Entry& entry : m_entries) {
        const std::string_view name = SubKeyOnPath(path, entry.path);
        const auto isSame = [&](const std::string& known) { return SameName(known, name); };
        if (!name.empty() && std::ranges::none_of(names, isSame)) {
            names.emplace_back(name);
        }
    }
    return names;
}

std::optional<std::string_view> HiveFile::FindValue(std::string_view path, std::string_view name) const {
    const auto found = std::find_if(m_entries.rbegin(), m_entries.rend(), [&](const Entry& entry) {
        return SameName(entry.name, name) && SameName(entry.path, path);
    });
    return found == m_entries.rend() ? std::nullopt : std::optional{found->value};
}

// The value must be a view that FindValue of this same object returned, since its address gives
// the place to cut the text. An equal string from elsewhere will not do.
bool HiveFile::SaveReplacing(std::string_view value, std::string_view replacement) const {
    struct stat status {};
    // Renaming needs write access to the folder only, so the file's own permission is checked
    // here. A file that does not exist is not created.
    if (faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) != 0 || stat(m_path.c_str(), &status) != 0) {
        return false;
    }
    // The draft lies beside the file, because rename replaces in one step only within a file
    // system.
    std::string draftPath = m_path + ".XXXXXX";
    const FileDescriptor draft{mkostemp(draftPath.data(), O_CLOEXEC)};
    if (!draft.IsOpen()) {
        return false;
    }
    const std::string_view text = m_text;
    const std::size_t start = value.data() - text.data();
    // The order matters: owner and mode are in place before any content, and the content is on
    // disk before the rename makes it visible. The first failure skips the rest.
    const bool saved = fchown(draft.Get(), status.st_uid, status.st_gid) == 0 &&
                       fchmod(draft.Get(), status.st_mode & ACCESSPERMS) == 0 &&
                       WriteAll(draft, text.substr(0, start)) && WriteAll(draft, replacement) &&
                       WriteAll(draft, text.substr(start + value.size())) && fsync(draft.Get()) == 0 &&
                       std::rename(draftPath.c_str(), m_path.c_str()) == 0;
    if (!saved) {
        unlink(draftPath.c_str());
    }
    return saved;
}

void HiveFile::Load() {
    const FileDescriptor file{open(m_path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat status {};
    if (!file.IsOpen() || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return;
    }
    // Sized once before reading, so that the text does not move and leave a copy that nobody
    // wipes.
    m_text.resize(status.st_size);
    if (Uninterrupted([&] { return read(file.Get(), m_text.data(), m_text.size()); }) != status.st_size) {
        // A value cut short must not pass for the whole one.
        explicit_bzero(m_text.data(), m_text.size());
        m_text.clear();
    }
}

void HiveFile::Parse() {
    std::string_view path;
    for (std::string_view rest = m_text; !rest.empty();) {
        std::string_view line = Trimmed(TakeUntil(rest, '\n'));
        if (TakePrefix(line, "[")) {
            // A heading without its closing bracket clears the path, so that the values below it
            // do not land in the previous key.
            path = line.ends_with(']') ? line.substr(0, line.size() - 1) : std::string_view{};
            // This entry lets a key without values be found.
            m_entries.push_back({path, {}, {}});
        } else if (!line.starts_with('#') && line.find('=') != std::string_view::npos) {
            // Cut at the first equals sign, so a value may contain more of them.
            const std::string_view name = Trimmed(TakeUntil(line, '='));
            m_entries.push_back({path, name, Trimmed(line)});
        }
    }
}

std::optional<std::size_t> DecodeHiveValue(std::string_view value, std::span<u8> out) {
    DataSink sink{out};
    const bool wellFormed = TakePrefix(value, "dword:") ? DecodeDword(Trimmed(value), sink)
                            : TakePrefix(value, "hex:") ? DecodeHex(Trimmed(value), sink)
                                                        : DecodeText(value, sink);
    return wellFormed ? std::optional{sink.Size()} : std::nullopt;
}

}  // namespace valcora::platform
