// Saving and loading a card. The format serves one build of the tests and may change freely.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <type_traits>

#include "sim/card/card.h"
#include "sim/card/os/wire.h"

namespace valcora::sim {
namespace {

constexpr std::string_view kSignature = "Valcora simulated card 1";

template <class T>
concept Scalar = std::is_integral_v<T> || std::is_enum_v<T>;

// Each structure lists its fields once, for writing and for reading.
void Fields(auto& visit, KeyRef& key) {
    visit(key.df, key.id);
}

void Fields(auto& visit, Condition& condition) {
    visit(condition.kind, condition.keys);
}

void Fields(auto& visit, Rule& rule) {
    visit(rule.mode, rule.conditions, rule.secureMessaging, rule.autoClear);
}

void Fields(auto& visit, RsaKey& key) {
    visit(key.isPrivate, key.n, key.e, key.d);
}

void Fields(auto& visit, Finger& finger) {
    visit(finger.privateTemplate, finger.publicTemplate);
}

void Fields(auto& visit, Key& key) {
    visit(key.type, key.tryLimit, key.triesLeft, key.unblockLimit, key.unblocksUsed, key.attribute1,
          key.attribute2, key.secret, key.rsa, key.fingers);
}

void Fields(auto& visit, File& file) {
    visit(file.kind, file.id, file.name, file.lifeCycle, file.rules, file.size, file.recordLimit, file.data,
          file.records, file.objects, file.key, file.children);
}

void Fields(auto& visit, Storage& storage) {
    visit(storage.profile, storage.atr, storage.memory, storage.systemObjects, storage.mf,
          storage.numberedKeys, storage.readyMadeRsaKeys, storage.rsaKeysMade);
}

class Saver {
public:
    void operator()(auto&... fields) { (Write(fields), ...); }

    Bytes bytes;

private:
    template <class T>
    void Write(T& value) {
        if constexpr (Scalar<T>) {
            for (std::size_t i = sizeof(T); i-- > 0;) {
                bytes.push_back(static_cast<u8>(static_cast<u32>(value) >> (8 * i)));
            }
        } else if constexpr (requires { value.second; }) {
            (*this)(value.first, value.second);
        } else if constexpr (requires { value.size(); }) {
            const auto count = static_cast<u32>(value.size());
            Write(count);
            for (auto& element : value) {
                Write(element);
            }
        } else {
            Fields(*this, value);
        }
    }
};

// Throws os::Refusal where the bytes end early.
class Loader {
public:
    explicit Loader(ByteView bytes) : m_reader(bytes) {}

    void operator()(auto&... fields) { (Read(fields), ...); }
    void End() const { m_reader.End(); }

private:
    u32 Number(std::size_t size) {
        u32 number = 0;
        for (const u8 byte : m_reader.Take(size)) {
            number = number << 8 | byte;
        }
        return number;
    }

    template <class T>
    void Read(T& value) {
        if constexpr (Scalar<T>) {
            value = static_cast<T>(Number(sizeof(T)));
        } else if constexpr (requires { typename T::mapped_type; }) {
            for (u32 count = Number(sizeof(u32)); count != 0; --count) {
                typename T::key_type key{};
                Read(key);
                Read(value[key]);
            }
        } else if constexpr (requires { value.size(); }) {
            for (u32 count = Number(sizeof(u32)); count != 0; --count) {
                value.push_back({});
                Read(value.back());
            }
        } else {
            Fields(*this, value);
        }
    }

    os::BodyReader m_reader;
};

}  // namespace

Bytes Card::Save() const {
    Storage storage = m_state.storage;
    Saver saver;
    saver(kSignature, storage);
    return saver.bytes;
}

Card Card::Load(ByteView saved) {
    try {
        Loader loader(saved);
        std::string signature;
        loader(signature);
        os::Require(signature == kSignature, os::sw::kWrongData);
        Storage storage;
        loader(storage);
        loader.End();

        Card card;
        card.m_state.storage = std::move(storage);
        return card;
    } catch (const os::Refusal&) {
        throw std::runtime_error("simulated card: not a saved card");
    }
}

void Card::SaveToFile(const std::string& path) const {
    const std::string draft = path + ".draft" + std::to_string(gettid());
    std::ofstream out(draft, std::ios::binary);
    out << os::ToText(Save());
    out.close();
    if (!out || std::rename(draft.c_str(), path.c_str()) != 0) {
        throw std::runtime_error("simulated card: cannot write " + path);
    }
}

Card Card::LoadFromFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("simulated card: cannot read " + path);
    }
    return Load(Bytes(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace valcora::sim
