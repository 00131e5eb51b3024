// Takes the card API's arguments apart. A file name or a builder of the wrong kind is ckeFunctionFailed.
#pragma once

#include "core/bytes.h"
#include "valcora/file_id.h"

namespace valcora {

template <class Kind, class Interface>
bool Is(const Interface& argument) {
    return dynamic_cast<const Kind*>(&argument) != nullptr;
}

template <class Kind, class Interface>
const Kind& As(const Interface& argument) {
    const auto* kind = dynamic_cast<const Kind*>(&argument);
    if (kind == nullptr) {
        throw ckeFunctionFailed{};
    }
    return *kind;
}

inline u16 IdOf(const IFID& file) {
    return As<ShortFID>(file).Id();
}

// Never empty: without a name, the card would take a command to mean the current folder.
ByteView NameOf(const IFID& folder);

inline bool HasName(const IFID& folder, const char* name) {
    return StringFID{name}.IsEqual(folder);
}

// The two components of a path, which must outlive it.
struct FilePath {
    const IFID& folder;
    const ShortFID& file;
};

FilePath SplitPath(const IFID& path);

// The folder must have a name.
FilePath SplitNamedPath(const IFID& path);

// What a caller's pointer refers to; ckeArgumentsBad when it is null.
template <class Value>
Value& Required(Value* pointer) {
    if (pointer == nullptr) {
        throw ckeArgumentsBad{};
    }
    return *pointer;
}

// A caller's bytes, where taking a null pointer for "none" would report success for what was not done.
inline ByteView RequiredBytes(const u8* data, std::size_t length) {
    return length == 0 ? ByteView{} : ByteView{&Required(data), length};
}

}  // namespace valcora
