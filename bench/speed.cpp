// The figures that compare two times. The two sides take turns, and each counts with its fastest round: other
// programs can only add time, and would add most to pcscd's, which is taken by the wall clock.
#include <openssl/bn.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>

#include "bench/desk.h"
#include "bench/figures.h"
#include "core/crypto/rsa.h"
#include "tests/support/child_process.h"
#include "tests/support/hex.h"

namespace valcora::bench {
namespace {

constexpr int kRounds = 500;

using Timed = std::function<double()>;  // Does the work once, and gives its seconds.

double Ratio(const std::string& what, const Timed& ours, const Timed& yardstick) {
    double numerator = std::numeric_limits<double>::infinity();
    double denominator = numerator;
    for (int round = 0; round < kRounds; ++round) {
        // The order matters to HostOverhead: its yardstick carries the exchanges that the call to
        // ours has just recorded.
        numerator = std::min(numerator, ours());
        denominator = std::min(denominator, yardstick());
    }
    std::printf("%s: %.1f us over %.1f us = %.3f\n", what.c_str(), numerator * 1e6, denominator * 1e6,
                numerator / denominator);
    return numerator / denominator;
}

double SecondsToCarry(test::ChildProcess& carrier, const std::vector<sim::LogEntry>& exchanges) {
    std::string round;
    for (const sim::LogEntry& exchange : exchanges) {
        round += test::ToHex(exchange.command) + '\n' + test::ToHex(exchange.response.reply) + '\n';
    }
    // The text ends in a line break already, so the one that WriteLine adds makes the empty line
    // that closes a round for the carrier. There must be at least one exchange: an empty first
    // line would make the carrier quit.
    carrier.WriteLine(round);
    return std::stod(carrier.ReadLine()) * 1e-9;
}

// A card with equally many objects of three kinds.
class Collection {
public:
    // Three kinds of 32 objects make 96, and three kinds of 2 make 6. SecondsPerLoad holds the
    // listing to this number.
    explicit Collection(unsigned ofEachKind) : m_size(ofEachKind * kKinds.size()) {
        m_desk.StoreCertificates(ofEachKind);
        m_desk.host.Login(CKU_USER, kUserPin);
        for (unsigned number = 0; number < ofEachKind; ++number) {
            m_desk.host.Create(sim::DataObject("data", sim::Bytes(100)));
            m_desk.host.Create(sim::SecretKey("key", CKK_AES, sim::Bytes(16, 1)));
        }
    }

    // Counts the loads alone: the bracket's fixed cost would flatter the larger collection.
    double SecondsPerLoad() {
        IToken& token = m_desk.host.Token();
        double seconds = 0;
        std::size_t loads = 0;
        m_desk.host.InBracket([&](ICardAPI&) {
            for (const ObjectKind kind : kKinds) {
                ObjectIdList ids;
                token.EnumerateObjects(kind, &ids, ObjectScope::All);
                for (const auto& id : ids) {
                    sim::Object object{kind};
                    // Every load has a measurement of its own, so the enumeration of the ids stays
                    // out of the sum.
                    seconds +=
                        m_desk.card.Measure([&] { token.LoadObject(&object, kind, id.get()); }).cpuSeconds;
                    ++loads;
                }
            }
        });
        // A listing that misses objects would skew the average, and an empty one would divide zero
        // by zero.
        Require(loads == m_size, "the listing is not complete");
        return seconds / static_cast<double>(loads);
    }

private:
    static constexpr std::array kKinds{object_kind::kCertificate, object_kind::kData,
                                       object_kind::kSecretKey};

    std::size_t m_size;
    Desk m_desk{IssuedCard()};
};

using PublicOperation = void(ByteView exponent, ByteView modulus, ByteView input, MutableByteView output);

// Builds the key from its bytes on every call, so the key's set-up is part of the timed work, as
// the conversions are on OpenSSL's side.
void OurOperation(ByteView exponent, ByteView modulus, ByteView input, MutableByteView output) {
    RsaPublicOperation(MakeRsaPublicKey(exponent, modulus), BigInteger::FromBytes(input)).ToBytes(output);
}

// Straight to the arithmetic, which is OpenSSL's fastest way: its key objects take longer to set up.
void OpenSslOperation(ByteView exponent, ByteView modulus, ByteView input, MutableByteView output) {
    // The context owns the numbers that BN_CTX_get hands out. They are valid until BN_CTX_end and
    // must not be freed one by one.
    const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> context{BN_CTX_new(), BN_CTX_free};
    BN_CTX_start(context.get());
    const auto number = [&](ByteView bytes) {
        return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), BN_CTX_get(context.get()));
    };
    BIGNUM* const result = BN_CTX_get(context.get());
    // The null pointer takes the place of a ready Montgomery context, so the call sets up its own
    // each time. It accepts odd moduli only.
    BN_mod_exp_mont(result, number(input), number(exponent), number(modulus), context.get(), nullptr);
    // Pads with leading zeros to the full length, so that the result can be compared byte for byte
    // with ours.
    BN_bn2binpad(result, output.data(), static_cast<int>(output.size()));
    BN_CTX_end(context.get());
}

constexpr int kCountedRounds = 10;

// The profiler counts the instructions that run in here, but not in the card's work within.
[[gnu::noinline]] void CountedLoginAndSign(SigningDesk& desk) {
    desk.host.Login(CKU_USER, kUserPin);
    desk.Sign();
}

CHILD_ROLE(CountInstructions) {
    SigningDesk desk{sim::Profile::Standard};
    // The first round finds what later ones find ready.
    desk.host.Logout();
    // This round runs outside Measure, where MeteredCard calls the card directly and not through
    // CardWorkOutsideTheCount. Entering that function here would switch the profiler's counting on
    // too early.
    desk.host.Login(CKU_USER, kUserPin);
    desk.Sign();
    std::size_t commands = 0;
    for (int round = 0; round < kCountedRounds; ++round) {
        // Stays outside both the measurement and the counted function, so that commands and
        // instructions cover the same work.
        desk.host.Logout();
        commands += desk.card.Measure([&] { CountedLoginAndSign(desk); }).exchanges.size();
    }
    test::TellParent(std::to_string(commands));
    return 0;
}

// The total of the profiler's record.
double CountedInstructions(const std::filesystem::path& record) {
    std::ifstream file{record};
    for (std::string line; std::getline(file, line);) {
        // The prefix has nine characters, so a line such as "summary: 5000" leaves 5000 from
        // position 9 on.
        if (line.starts_with("summary: ")) {
            return std::stod(line.substr(9));
        }
    }
    Require(false, "the profiler's record has no summary");
    return 0;
}

}  // namespace

// Instructions, unlike time, do not depend on what else the machine runs, nor on its clock.
double InstructionsPerCommand() {
    const std::filesystem::path record =
        std::filesystem::temp_directory_path() / ("valcora-bench-" + std::to_string(getpid()) + ".callgrind");
    // Counting is off at first. Entering the first named function switches it on, entering the
    // second from within switches it off, and each return switches it back. The patterns go by
    // function name, so renaming either function means changing its pattern here.
    test::Arguments arguments{"-q",
                              "--tool=callgrind",
                              "--callgrind-out-file=" + record.string(),
                              "--toggle-collect=*CountedLoginAndSign*",
                              "--toggle-collect=*MeteredCard::CardWorkOutsideTheCount*",
                              test::ThisProgram()};
    const test::Arguments role = test::RoleArguments("CountInstructions");
    arguments.insert(arguments.end(), role.begin(), role.end());
    test::ChildProcess child{"valgrind", arguments};
    // The number of commands arrives while the child still runs, but the profiler writes its
    // record at the end, so the record can be read only after Wait.
    const double commands = std::stod(child.ReadLine());
    Require(child.Wait() == 0, "the counting process failed");
    const double instructions = CountedInstructions(record);
    std::filesystem::remove(record);
    std::printf("Login and sign on a standard card: %.0f instructions for each of %.0f commands\n",
                instructions / commands, commands / kCountedRounds);
    // Both totals span the same ten rounds, so the rounds cancel out: 4000000 instructions over
    // 200 commands give 20000 for each, while the printed line speaks of 20 commands, those of one
    // round.
    return instructions / commands;
}

double HostOverhead(sim::Profile profile) {
    SigningDesk desk{profile};
    test::ChildProcess carrier{VALCORA_PCSCD_CARRIER, {}};
    Cost cost;
    const auto loginAndSign = [&] {
        // The desk starts with its user logged in, and each round leaves it so. The logout makes
        // way for the next login and is not measured.
        desk.host.Logout();
        cost = desk.card.Measure([&] {
            desk.host.Login(CKU_USER, kUserPin);
            desk.Sign();
        });
        return cost.cpuSeconds;
    };
    const std::string card = profile == sim::Profile::Secure ? "secure" : "standard";
    const double overhead = Ratio("Login and sign on a " + card + " card, over pcscd's carrying",
                                  loginAndSign, [&] { return SecondsToCarry(carrier, cost.exchanges); });
    Require(carrier.Wait() == 0, "the carrier failed");
    return overhead;
}

double Scaling() {
    // Both cards are filled before the first round. A ratio near 1 means that a load costs the
    // same however many objects the card holds.
    Collection large{kFullZone};
    Collection small{2};
    return Ratio(
        "Loading one of 96 objects, over one of 6", [&] { return large.SecondsPerLoad(); },
        [&] { return small.SecondsPerLoad(); });
}

double RsaWrapVersusOpenSsl() {
    constexpr std::size_t kSize = 1280 / 8;
    const Bytes exponent{0x01, 0x00, 0x01};
    // The work is the same for every odd modulus of full length.
    Bytes modulus(kSize);
    Bytes input(kSize);
    FillRandom(modulus);
    FillRandom(input);
    // The top bit gives the modulus its full length, and the lowest makes it odd. The input's
    // first byte of zero keeps it below a modulus that starts with at least 0x80.
    modulus.front() |= 0x80;
    modulus.back() |= 0x01;
    input.front() = 0;

    const auto timed = [&](PublicOperation* operation, Bytes& output) {
        constexpr int kBatch = 20;  // Makes reading the clock negligible.
        const double start = CpuSeconds();
        for (int count = 0; count < kBatch; ++count) {
            operation(exponent, modulus, input, output);
        }
        return (CpuSeconds() - start) / kBatch;
    };
    Bytes ours(kSize);
    Bytes theirs(kSize);
    const double ratio = Ratio(
        "A 1280-bit public operation, over OpenSSL's", [&] { return timed(OurOperation, ours); },
        [&] { return timed(OpenSslOperation, theirs); });
    Require(ours == theirs, "the two RSA results differ");
    return ratio;
}

}  // namespace valcora::bench
