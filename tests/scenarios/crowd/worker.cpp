#include "tests/scenarios/crowd/worker.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <thread>

#include "core/error_handling.h"
#include "sim/host/signature.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

// The first example of NIST SP 800-38A.
constexpr const char* kAesKey = "2B7E151628AED2A6ABF7158809CF4F3C";
constexpr const char* kPlainText = "6BC1BEE22E409F96E93D7E117393172A";
constexpr const char* kCipherText = "3AD77BB40D7A3660A89ECAF32466EF97";

constexpr std::size_t kLargestValue = 700;

void Require(bool condition, const std::string& otherwise) {
    if (!condition) {
        throw std::runtime_error{otherwise};
    }
}

void Tell(const std::string& line) {
    static std::mutex mutex;
    const std::lock_guard lock{mutex};
    TellParent(line);
}

bool IsKey(const Item& item) {
    return item.shelf.kind == object_kind::kSecretKey;
}

Item ItemOf(unsigned owner, const Shelf& shelf) {
    return {shelf, shelf.name + std::to_string(owner)};
}

std::string StateOf(const std::string& label, const Bytes& value) {
    return label + '#' + std::to_string(std::hash<std::string>{}({value.begin(), value.end()}));
}

// Empty when the other thread has destroyed the object since.
std::string LabelAsListed(sim::Host& host, sim::ObjectHandle handle) {
    const ExclusiveHold hold{host.Token().Objects()};
    Bytes label;
    IgnoringCardErrors([&] { label = host.ObjectAt(handle).Value(CKA_LABEL); });
    return {label.begin(), label.end()};
}

Bytes ValueOf(sim::Host& host, const Item& item, sim::ObjectHandle handle) {
    if (!IsKey(item)) {
        return host.Get(handle, CKA_VALUE);
    }
    Require(host.Encrypt(handle, Hex(kPlainText)) == Hex(kCipherText), item.name + " encrypts wrongly");
    return {};
}

class Owner {
public:
    Owner(sim::Host& host, unsigned number, unsigned seed)
        : m_host(host), m_number(number), m_random(seed * kProcesses * kThreads + number) {}

    void Work() {
        const sim::ObjectHandle key = m_host.Find(object_kind::kPrivateKey, kSigningKey);
        const Bytes modulus = m_host.Get(key, CKA_MODULUS);
        for (unsigned step = 0; step < kStepsOfEachThread; ++step) {
            Change(ItemOf(m_number, kShelves[Below(std::size(kShelves))]));
            const std::string message = std::to_string(m_random());
            Require(sim::IsSignatureOf(message, m_host.Sign(key, sim::Sha256DigestInfo(message)), modulus),
                    "a wrong signature");
        }
    }

private:
    std::size_t Below(std::size_t limit) { return m_random() % limit; }

    Bytes RandomValue() {
        Bytes value(1 + Below(kLargestValue));
        std::ranges::generate(value, [&] { return static_cast<u8>(m_random()); });
        return value;
    }

    void Change(const Item& item) {
        const Sighting old = Look(m_host, item);
        Tell("saw " + item.name + ' ' + old.state);

        const auto announced = [&](const std::string& state, const auto& change) {
            Tell("will " + item.name + ' ' + state);
            change();
            Tell("did " + item.name + ' ' + state);
        };
        const std::string label = item.name + '.' + std::to_string(m_random());
        const Bytes value = IsKey(item) ? Bytes{} : RandomValue();
        const std::size_t choice = Below(3);

        if (old.state == kAbsent) {
            announced(StateOf(label, value), [&] { m_host.Create(Describe(item, label, value)); });
        } else if (choice == 0) {
            announced(kAbsent, [&] { m_host.Destroy(old.handle); });
        } else if (choice == 1 || IsKey(item)) {
            announced(StateOf(label, ValueOf(m_host, item, old.handle)),
                      [&] { m_host.Update(old.handle, {sim::Text(CKA_LABEL, label)}); });
        } else {
            // Through the journal, or into a new file when the value has outgrown its room.
            announced(StateOf(label, value), [&] {
                m_host.Update(old.handle, {sim::Text(CKA_LABEL, label), sim::Binary(CKA_VALUE, value)});
            });
        }
    }

    static sim::Template Describe(const Item& item, const std::string& label, const Bytes& value) {
        if (IsKey(item)) {
            return sim::SecretKey(label, CKK_AES, Hex(kAesKey)).In(item.shelf.zone);
        }
        const auto make = item.shelf.kind == object_kind::kCertificate ? sim::Certificate : sim::DataObject;
        return make(label, value).In(item.shelf.zone);
    }

    sim::Host& m_host;
    unsigned m_number;
    std::mt19937 m_random;
};

// Another's death excuses no error: a living process must not notice it.
template <class Work>
void OrDie(Work work) {
    try {
        work();
        return;
    } catch (const ckExcept& error) {
        std::fprintf(stderr, "A worker met %s.\n", error.name);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "A worker met %s.\n", error.what());
    }
    Tell("failed");
    std::_Exit(EXIT_FAILURE);
}

void WorkSideBySide(std::vector<Owner>& owners) {
    std::vector<std::jthread> threads;
    for (Owner& owner : owners) {
        threads.emplace_back([&] { OrDie([&] { owner.Work(); }); });
    }
}

void RunWorker(const std::string& readerName, unsigned place, unsigned seed) {
    sim::Library library{VALCORA_LIBRARY_FILE};
    sim::Host host{library, readerName};
    host.Login(CKU_USER, kUserPin);
    std::vector<Owner> owners;
    for (unsigned thread = 0; thread < kThreads; ++thread) {
        owners.emplace_back(host, place * kThreads + thread, seed);
    }

    for (std::string order = HearParent(); !order.empty(); order = HearParent()) {
        if (order == "work") {
            WorkSideBySide(owners);
        } else if (order == "touch") {
            host.InBracket([](ICardAPI&) {});
        } else {
            for (const Item& item : AllItems()) {
                Tell("saw " + item.name + ' ' + Look(host, item).state);
            }
        }
        Tell("done");
    }
}

CHILD_ROLE(Worker) {
    const auto number = [&](std::size_t index) {
        return static_cast<unsigned>(std::stoul(arguments.at(index)));
    };
    OrDie([&] { RunWorker(arguments.at(0), number(1), number(2)); });
    return EXIT_SUCCESS;
}

}  // namespace

std::vector<Item> AllItems() {
    std::vector<Item> items;
    for (unsigned owner = 0; owner < kProcesses * kThreads; ++owner) {
        for (const Shelf& shelf : kShelves) {
            items.push_back(ItemOf(owner, shelf));
        }
    }
    return items;
}

Sighting Look(sim::Host& host, const Item& item) {
    std::vector<std::pair<std::string, sim::ObjectHandle>> found;
    for (const sim::ObjectHandle handle : host.List(item.shelf.kind)) {
        const std::string label = LabelAsListed(host, handle);
        if (label.starts_with(item.name + '.')) {
            found.emplace_back(label, handle);
        }
    }
    if (found.empty()) {
        return {};
    }
    Require(found.size() == 1, item.name + " is listed twice");
    const auto& [label, handle] = found.front();
    return {StateOf(label, ValueOf(host, item, handle)), handle};
}

}  // namespace valcora::test
