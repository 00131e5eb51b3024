// The table: what each everyday operation costs.
#include <benchmark/benchmark.h>

#include "bench/desk.h"
#include "bench/figures.h"

namespace valcora::bench {
namespace {

using sim::Profile;

constexpr benchmark::IterationCount kManyRounds = 200;
constexpr benchmark::IterationCount kFewRounds = 20;  // Where each round has a new token make its RSA key.

// `round` prepares, measures and tidies up.
void Report(benchmark::State& state, const std::function<Cost()>& round) {
    round();  // The first finds caches cold that the others find warm.
    double commands = 0;
    double bytes = 0;
    while (state.KeepRunning()) {
        const Cost cost = round();
        // Only what Measure covers counts as the round's time, not the preparation or the tidying
        // up. UseManualTime below makes the table use this value.
        state.SetIterationTime(cost.cpuSeconds);
        commands += static_cast<double>(cost.exchanges.size());
        bytes += static_cast<double>(cost.Bytes());
    }
    // kAvgIterations divides the totals by the rounds: 200 rounds of 6 commands add up to 1200 and
    // show as 6. The warm-up round is in neither number.
    state.counters["commands"] = {commands, benchmark::Counter::kAvgIterations};
    state.counters["bytes"] = {bytes, benchmark::Counter::kAvgIterations};
}

void Connect(benchmark::State& state, Profile profile) {
    Desk desk{IssuedCard(profile)};
    Report(state, [&] {
        // By default the constructor would connect, before the measurement begins. Each round
        // needs a new host, since the desk's own is connected already.
        sim::Host host = desk.NewHost({.connectAtOnce = false});
        return desk.card.Measure([&] { Require(host.Connect(), "the token is not ready"); });
    });
}

void Login(benchmark::State& state, Profile profile) {
    Desk desk{IssuedCard(profile)};
    Report(state, [&] {
        Cost cost = desk.card.Measure([&] { desk.host.Login(CKU_USER, kUserPin); });
        // The next round has to start with nobody logged in. Measure has returned by now, so the
        // logout is not in the cost.
        desk.host.Logout();
        return cost;
    });
}

void Sign(benchmark::State& state, Profile profile) {
    SigningDesk desk{profile};
    Report(state, [&] { return desk.card.Measure([&] { desk.Sign(); }); });
}

// The creation alone is measured; the object goes again before the next round.
void ReportCreation(benchmark::State& state, Desk& desk) {
    const sim::Template certificate = NumberedCertificate(0);
    Report(state, [&] {
        sim::ObjectHandle handle = 0;
        Cost cost = desk.card.Measure([&] { handle = desk.host.Create(certificate); });
        // Without this, the 32 places for certificates would be used up long before 200 rounds are
        // done.
        desk.host.Destroy(handle);
        return cost;
    });
}

void Create(benchmark::State& state, Profile profile) {
    SigningDesk desk{profile};
    ReportCreation(state, desk);
}

// With nobody logged in, the counter file is open to the transport key alone.
void CreatePublic(benchmark::State& state, Profile profile) {
    Desk desk{IssuedCard(profile)};
    ReportCreation(state, desk);
}

void DestroyPublic(benchmark::State& state, Profile profile) {
    Desk desk{IssuedCard(profile)};
    Report(state, [&] {
        // Made outside the measurement, so that each round has an object to destroy and leaves the
        // card as empty as it was.
        const sim::ObjectHandle handle = desk.host.Create(NumberedCertificate(0));
        return desk.card.Measure([&] { desk.host.Destroy(handle); });
    });
}

// Two changes take turns, so that each is one.
void Update(benchmark::State& state, Profile profile, const std::array<sim::Attributes, 2>& changes) {
    SigningDesk desk{profile};
    const sim::ObjectHandle handle = desk.host.Create(NumberedCertificate(0));
    std::size_t turn = 0;
    // The counter outlives the rounds. The warm-up takes entry 0 and the first timed round entry
    // 1, so no round writes what the one before it wrote.
    Report(state, [&] { return desk.card.Measure([&] { desk.host.Update(handle, changes[turn++ % 2]); }); });
}

void UpdateLabel(benchmark::State& state, Profile profile) {
    Update(state, profile, {{{sim::Text(CKA_LABEL, "one")}, {sim::Text(CKA_LABEL, "two")}}});
}

void UpdateValue(benchmark::State& state, Profile profile) {
    // Both values are 1200 bytes long, so an update changes the content but not the size.
    const auto filledWith = [](u8 byte) {
        return sim::Binary(CKA_VALUE, sim::Bytes(kCertificateSize, byte));
    };
    Update(state, profile, {{{filledWith(1)}, {filledWith(2)}}});
}

void Destroy(benchmark::State& state, Profile profile) {
    // This desk has its user logged in, which sets the operation apart from DestroyPublic.
    SigningDesk desk{profile};
    Report(state, [&] {
        const sim::ObjectHandle handle = desk.host.Create(NumberedCertificate(0));
        return desk.card.Measure([&] { desk.host.Destroy(handle); });
    });
}

// A token that has just connected lists and loads a zone full of certificates.
void List(benchmark::State& state, Profile profile, const std::function<void()>& beforeEach) {
    Desk desk{IssuedCard(profile)};
    desk.StoreCertificates(kFullZone);
    Report(state, [&] {
        // Comes before the new host exists, so that connecting and listing both meet the cache as
        // this leaves it. Neither this nor the connection is measured.
        beforeEach();
        sim::Host host = desk.NewHost();
        return desk.card.Measure([&] { host.List(object_kind::kCertificate); });
    });
}

void ListFromCard(benchmark::State& state, Profile profile) {
    List(state, profile, EmptyDiskCache);
}

void ListFromDiskCache(benchmark::State& state, Profile profile) {
    // Leaves the cache alone: the warm-up round in Report fills it for the timed ones.
    List(state, profile, [] {});
}

struct Operation {
    const char* name;
    // A plain function pointer, so an operation with further parameters needs a wrapper of this
    // signature, as UpdateLabel is for Update.
    void (*run)(benchmark::State&, Profile);
    benchmark::IterationCount rounds;
};

constexpr Operation kOperations[] = {
    {"connect", Connect, kFewRounds},
    {"login", Login, kManyRounds},
    {"sign", Sign, kManyRounds},
    {"create", Create, kManyRounds},
    {"update_label", UpdateLabel, kManyRounds},
    {"update_value", UpdateValue, kManyRounds},
    {"destroy", Destroy, kManyRounds},
    {"create_public", CreatePublic, kManyRounds},
    {"destroy_public", DestroyPublic, kManyRounds},
    {"list_32_from_card", ListFromCard, kFewRounds},
    {"list_32_from_disk", ListFromDiskCache, kFewRounds},
};

constexpr std::pair<const char*, Profile> kCards[] = {{"standard/", Profile::Standard},
                                                      {"secure/", Profile::Secure}};

}  // namespace

void RegisterOperations() {
    // Two cards times 11 operations give 22 rows, with names such as secure/sign that a filter can
    // select.
    for (const auto& [card, profile] : kCards) {
        for (const Operation& operation : kOperations) {
            benchmark::RegisterBenchmark((std::string{card} + operation.name).c_str(), operation.run, profile)
                ->Iterations(operation.rounds)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        }
    }
}

}  // namespace valcora::bench
