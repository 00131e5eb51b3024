/*
 * Finds files in a card's tree, reckons the memory they take and prints the tree as text. A file
 * holds its children by value, so each of these jobs walks down File::children, and a pointer from
 * a lookup points into such a vector: adding or removing files there can invalidate it. Footprint
 * charges what a file was created for, not what has been written to it, except that enrolled
 * fingers add to their key.
 */
#include "sim/card/file.h"

#include <algorithm>
#include <utility>

namespace valcora::sim {
namespace {

constexpr u32 kFileOverhead = 16;
constexpr u32 kSecretKeySpace = 32;

// RSA sizes are in bits: a private key of 2048 takes 2048 / 8 * 2 = 512 bytes, a public one 256.
// Any other key takes a flat 32 whatever its size, plus its finger templates.
u32 KeySpace(const File& file) {
    if (file.key.type == KeyType::Rsa) {
        return file.size / 8 * (file.key.rsa.isPrivate ? 2 : 1);
    }
    std::size_t space = kSecretKeySpace;
    for (const auto& [number, finger] : file.key.fingers) {
        space += finger.privateTemplate.size() + finger.publicTemplate.size();
    }
    return static_cast<u32>(space);
}

// Fills from the right and drops digits beyond the width: 0x1A at width 4 gives "001A".
std::string HexDigits(unsigned number, std::size_t width) {
    std::string digits(width, '0');
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, number >>= 4) {
        *digit = "0123456789ABCDEF"[number & 0xF];
    }
    return digits;
}

std::string DescribeKey(const File& file) {
    const std::string tries = " tries " + std::to_string(file.key.tryLimit);
    const std::string size = std::to_string(file.size);
    switch (file.key.type) {
        case KeyType::Pin:
            return "PIN" + tries;
        case KeyType::Des:
            return "DES " + size + tries;
        case KeyType::Aes:
            return "AES " + size + tries;
        case KeyType::Rsa:
            return (file.key.rsa.isPrivate ? "private RSA " : "public RSA ") + size + tries;
        case KeyType::Fingers:
            return "fingers" + tries;
    }
    return {};
}

std::string DescribeKind(const File& file) {
    const std::string size = std::to_string(file.size);
    switch (file.kind) {
        case FileKind::Transparent:
            return "transparent " + size;
        case FileKind::Linear:
            return "linear " + std::to_string(file.recordLimit) + "x" + size;
        case FileKind::Cyclic:
            return "cyclic " + std::to_string(file.recordLimit) + "x" + size;
        case FileKind::DataObjects:
            return "objects " + size;
        case FileKind::Key:
            return DescribeKey(file);
        case FileKind::Df:
            return "DF " + size;
    }
    return {};
}

// Keys of the MF appear as a bare id, others after their DF's name, as in "any(0001,APP/0002)".
std::string DescribeCondition(const Condition& condition) {
    if (condition.kind == Condition::Kind::Always || condition.kind == Condition::Kind::Never) {
        return condition.kind == Condition::Kind::Always ? "always" : "never";
    }
    std::string keys;
    for (const KeyRef& key : condition.keys) {
        keys += (keys.empty() ? "" : ",") + (key.df.empty() ? "" : key.df + "/") + HexDigits(key.id, 4);
    }
    return (condition.kind == Condition::Kind::AnyOf ? "any(" : "all(") + keys + ")";
}

std::string DescribeRule(const Rule& rule) {
    std::string text = HexDigits(rule.mode, 2);
    for (const Condition& condition : rule.conditions) {
        // The address picks out the first condition, which follows a colon; the rest are joined by
        // plus signs, as in "01:always+all(0001,0002)".
        text += (&condition == rule.conditions.data() ? ":" : "+") + DescribeCondition(condition);
    }
    return text + (rule.secureMessaging ? "+secured" : "") + (rule.autoClear != 0 ? "+once" : "");
}

// Writes a parent before its children, two spaces deeper for each level, in order of creation. The
// MF has no name and shows its id.
void DescribeTree(const File& file, std::size_t depth, std::string& out) {
    out += std::string(2 * depth, ' ') + (file.name.empty() ? HexDigits(file.id, 4) : file.name);
    out += " " + DescribeKind(file) + (file.lifeCycle == LifeCycle::Creation ? " inactive" : "");
    for (const Rule& rule : file.rules) {
        out += " " + DescribeRule(rule);
    }
    out += '\n';
    for (const File& child : file.children) {
        DescribeTree(child, depth + 1, out);
    }
}

}  // namespace

const File* File::Child(u16 childId) const {
    const auto found = std::ranges::find_if(
        children, [&](const File& child) { return child.kind != FileKind::Df && child.id == childId; });
    return found != children.end() ? &*found : nullptr;
}

File* File::Child(u16 childId) {
    return const_cast<File*>(std::as_const(*this).Child(childId));
}

const File* File::FindDf(std::string_view dfName) const {
    // On the MF an empty name finds the MF itself. Without the test of the kind, a plain file,
    // whose name is empty too, could match.
    if (kind == FileKind::Df && name == dfName) {
        return this;
    }
    for (const File& child : children) {
        if (const File* found = child.FindDf(dfName)) {
            return found;
        }
    }
    return nullptr;
}

File* File::FindDf(std::string_view dfName) {
    // The object is not const here, so taking away the const that the shared lookup added is well
    // defined.
    return const_cast<File*>(std::as_const(*this).FindDf(dfName));
}

u32 File::Footprint() const {
    u32 space = 0;
    switch (kind) {
        case FileKind::Transparent:
        case FileKind::DataObjects:
            space = size;
            break;
        case FileKind::Linear:
        case FileKind::Cyclic:
            // Room for all records is taken at creation: 10 records of 20 bytes cost 200, and 216
            // with the overhead.
            space = size * recordLimit;
            break;
        case FileKind::Key:
            space = KeySpace(*this);
            break;
        case FileKind::Df:
            // A DF's own size is a quota, not space in use, so only its children count.
            for (const File& child : children) {
                space += child.Footprint();
            }
            break;
    }
    return kFileOverhead + space;
}

std::string Describe(const File& file) {
    std::string out;
    DescribeTree(file, 0, out);
    return out;
}

}  // namespace valcora::sim
