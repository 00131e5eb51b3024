// Spoils each reply of each operation in turn. Buffers have the promised size and no more, so that the
// sanitizers see any overrun.
#include <array>
#include <functional>

#include "cardapi/key_wrapping.h"
#include "core/error_handling.h"
#include "tests/cardapi/card/issued_card.h"
#include "tests/cardapi/card/reference_crypto.h"
#include "valcora/pkcs11_types.h"

namespace valcora::test {
namespace {

// Sweep calls run many times over, each time on the same restored card, so it must not depend on
// what an earlier call left in the test's own variables.
struct Operation {
    const char* name;
    std::function<void()> run;
    bool hasFallback = false;  // May succeed although one of its commands fails.
};

// Whole replies that are short, long, or the true one cut or with a byte changed.
std::vector<Bytes> SpoiltForms(const Bytes& reply) {
    // Adds the status for success, so that the caller goes on to read the spoilt data instead of
    // stopping at an error status.
    const auto succeeding = [](Bytes data) {
        data.insert(data.end(), {0x90, 0x00});
        return data;
    };
    std::vector<Bytes> forms{succeeding({}), succeeding(Bytes(3, 0x82)), succeeding(Bytes(590, 0xFF))};
    // Takes off the two status bytes, so a reply has to have at least two. Sweep passes only
    // replies from a run that succeeded.
    const Bytes data(reply.begin(), reply.end() - 2);
    // The division comes first: below 80 bytes the step is 1 and every byte is tried. For 600
    // bytes it is 1 + 7 * 16 = 113, which gives the six positions 0, 113, 226, 339, 452 and 565.
    // The step is one more than a multiple of 16, so successive positions fall on different
    // offsets within a 16-byte block.
    const std::size_t step = 1 + data.size() / 80 * 16;
    for (std::size_t i = 0; i < data.size(); i += step) {
        forms.push_back(succeeding({data.begin(), data.begin() + static_cast<std::ptrdiff_t>(i)}));
        for (const u8 value : Bytes{0x00, 0x82, 0xFF}) {
            Bytes changed = data;
            // The byte may have had this value already, and then the form is the true reply. That
            // is one reason why Sweep does not demand a failure from these forms.
            changed[i] = value;
            forms.push_back(succeeding(changed));
        }
    }
    return forms;
}

// Records the commands of an undisturbed run, then repeats the operation with the reply to one
// command replaced, for each command and each form. A failed ASSERT_EQ ends the whole sweep, since
// without a good first run there is nothing to spoil.
void Sweep(IssuedCard& issued, const std::vector<Operation>& operations) {
    const sim::CardState before = issued.card.State();
    const auto outcomeWith = [&](const Operation& operation, std::size_t command, sim::Fault fault) {
        // An operation changes the card and may end before its fault is reached, so both the state
        // and the faults are put back before each run.
        issued.card.State() = before;
        issued.card.ClearFaults();
        issued.card.InjectFault(command, std::move(fault));
        return OutcomeOf(operation.run);
    };
    for (const Operation& operation : operations) {
        issued.card.ClearLog();
        // The fault waits at command 1000, so an operation with fewer commands runs as if there
        // were none.
        ASSERT_EQ(outcomeWith(operation, 1000, {}), "ckeOK") << operation.name;
        // A copy, because the runs below go on using the card and its log.
        const std::vector<sim::LogEntry> undisturbed = issued.card.Log();

        for (std::size_t n = 0; n < undisturbed.size(); ++n) {
            SCOPED_TRACE(testing::Message() << operation.name << ", command " << n);
            // A reply needs two status bytes. With none or one the operation cannot know that the
            // command succeeded, so it has to fail, apart from the exceptions below.
            for (const Bytes& noStatus : {Bytes{}, Bytes{0x90}}) {
                const bool succeeded = outcomeWith(operation, n, sim::Fault::Reply(noStatus)) == "ckeOK";
                // The reply to the filler command after a refused envelope is never read.
                const bool isFiller = undisturbed[n].command == Hex("80 00 00 00");
                EXPECT_TRUE(!succeeded || operation.hasFallback || isFiller);
            }
            for (const Bytes& reply : SpoiltForms(undisturbed[n].response.reply)) {
                // The outcome itself is ignored, as a changed byte in plain file data may well go
                // unnoticed. What fails the test is an exception that OutcomeOf does not turn into
                // an outcome.
                EXPECT_NO_THROW(outcomeWith(operation, n, sim::Fault::Reply(reply))) << ToHex(reply);
            }
        }
    }
}

TEST(BadReplies, ToFileAndFingerOperationsEndInACardError) {
    IssuedCard issued{sim::Profile::Biometric, auth_mode::kPinAndFinger};
    ValcoraCardAPI& api = issued.api;
    const FIDInDFPathFID file{0x0401, "PUBLIC"};
    const FIDInDFPathFID key{0x8301, "PRIVATE"};
    Bytes data = Pattern(600);
    issued.SetVerified({0x0001, 0x1111, 0x1112, 0x1122});
    issued.CreateFile(file, 600);
    // The operations below read, verify and delete this finger, and verification uses the same 600
    // bytes.
    issued.Enrol(1, data);
    issued.MakeHostKey();
    api.ImportDESKey(key, data.data(), 24, false);
    std::array<bool, 10> fingers{};

    // Each wrapper keeps its own copy of the room and the call, because both parameters are gone
    // by the time Sweep runs it. The calls themselves refer to the test's variables, which outlive
    // the sweep.
    const auto with16 = [](u16 room, auto call) { return [=] { OutputOf<u16>(call, room); }; };
    const auto with32 = [](u32 room, auto call) { return [=] { OutputOf<u32>(call, room); }; };
    Sweep(issued,
          {
              {"application", [&] { api.SelectApplication(); }},
              {"folder info",
               with16(536, [&](u8* out, u16* n) { api.GetDFInfo(StringFID{"SORVEK"}, n, out); })},
              {"file info", with16(572, [&](u8* out, u16* n) { api.GetEFInfo(ShortFID{0x8301}, n, out); })},
              {"guard key", [&] { api.SelectEF(ShortFID{0x8301}, fingers.data()); }},
              {"accessible", [&] { api.IsEFAccessible(kUserPin); }},
              {"officer's kind", [&] { api.IsSOChallengeResponse(); }},
              {"verified", [&] { api.IsAuthKeyFile(kOfficer); }, true},
              {"read", with16(600, [&](u8* out, u16* n) { api.ReadBinary(file, 0, n, out); })},
              {"write", [&] { api.WriteBinary(file, 0, 600, data.data()); }},
              {"record",
               with16(5, [&](u8* out, u16* n) { api.ReadRecord(FIDInMFPathFID{30}, 1, false, n, out); })},
              {"new hash file",
               [&] {
                   api.UpdateRecord(FIDInDFPathFID{0xF000, "PUBLIC"}, 1, 20, data.data());
               }},
              {"serial", with16(8, [&](u8* out, u16* n) { api.GetData(MFFID{}, 0x114, n, out); })},
              {"key size", [&] { api.GetMaxRSAKeySize(); }},
              {"fingerprints", [&] { api.IsBiometricSupported(); }, true},
              {"memory", [&] { api.GetFreeMemory(); }, true},
              {"least memory", [&] { api.GetFreeMemoryMin(); }},
              {"tries", with32(2, [&](u8* out, u32*) { api.GetUserRemainingAttempts(out, 2); })},
              {"enrolled", [&] { api.GetEnrolledFingers(fingers.data()); }},
              {"template", with32(10000, [&](u8* out, u32* n) { api.GetBiometricKeyData(1, out, n); })},
              {"finger", [&] { api.VerifyFingerWithTicket(1, data.data(), 600); }},
              {"delete finger", [&] { api.DeleteFinger(1); }},
              {"cipher",
               with32(600, [&](u8* out, u32* n) { api.DESCompute(key, 0, 1, data.data(), 600, out, n); }),
               true},
              {"digest", with32(20,
                                [&](u8* out, u32* n) {
                                    api.DigestOnCard(file, CKM_SHA_1, false, 0x80, data.data(), 600, out, n);
                                })},
          });
}

TEST(BadReplies, ToProtectedOperationsEndInACardErrorAndShowNoSecret) {
    IssuedCard issued{sim::Profile::Secure};
    ValcoraCardAPI& api = issued.api;
    const FIDInDFPathFID path{0x8201, "PRIVATE"};
    const RsaTestKey small = MakeRsaTestKey(1024);
    const RsaTestKey large = MakeRsaTestKey(2048);
    // The returned function refers to the key and does not copy it, so it may be given only keys
    // that live until the sweep is over.
    const auto importing = [&](const RsaTestKey& key) {
        return [&] {
            // Checked on leaving the scope, so an import that a spoilt reply breaks off with an
            // exception is held to the same rule: the first 16 bytes of the primes must not be
            // seen.
            const ScopeExit check{[&] { EXPECT_FALSE(issued.Saw(ByteView{key.primes}.first(16))); }};
            issued.card.ClearLog();
            api.ImportRSAPrivateKey(path, key.modulus.data(), LengthOf(key.modulus), kImportExponent.data(),
                                    3, key.primes.data(), LengthOf(key.primes));
        };
    };
    // Without a host key the ticket operation would fail in its undisturbed run, and that would
    // end the sweep.
    issued.MakeHostKey();

    Sweep(issued,
          {
              {"verify", [&] { issued.Verify(kUserPin, kUserSecret); }},
              {"change", [&] { issued.ChangePin(kUserPin, "new-pin"); }},
              {"create", [&] { issued.CreatePin(ShortFID{0x1115}, "new-pin", KeyAccess::FirstPinObject); }},
              {"small key", importing(small)},
              {"large key", importing(large)},
              {"secret key", [&] { api.ImportAESKey(path, small.primes.data(), 32, false); }},
              {"ticket", [&] { OutputOf([&](u8* out, u32* n) { api.SetUpTicketKey(out, n); }, 16U); }, true},
          });
}

}  // namespace
}  // namespace valcora::test
