// What the shared memory and the disk cache spare a second process.
#include <cstdio>
#include <sstream>

#include "bench/desk.h"
#include "bench/figures.h"
#include "tests/support/child_process.h"
#include "tests/support/sandbox.h"

namespace valcora::bench {
namespace {

struct Traffic {
    std::size_t bytes = 0;
    std::size_t storeReads = 0;
};

// Listing changes nothing, so each process can meter a copy of the card. With one reader name and one sandbox
// they share the memory and the disk cache.
CHILD_ROLE(ListCertificates) {
    Desk desk{sim::Card::LoadFromFile(arguments.at(0)), arguments.at(1)};
    test::TellParent("connected");
    test::HearParent();

    sim::ObjectHandles handles;
    const Cost cost = desk.card.Measure([&] { handles = desk.host.List(object_kind::kCertificate); });
    Require(handles.size() == kFullZone, "the listing is not complete");
    for (unsigned number = 0; number < kFullZone; ++number) {
        Require(desk.host.ObjectAt(handles[number]).Value(CKA_VALUE) ==
                    sim::Object{NumberedCertificate(number)}.Value(CKA_VALUE),
                "a certificate was loaded wrongly");
    }
    test::TellParent(std::to_string(cost.Bytes()) + ' ' + std::to_string(cost.storeReads));
    return 0;
}

class Lister {
public:
    Lister(const std::string& cardFile, const std::string& readerName)
        : m_process(test::StartRole("ListCertificates", {cardFile, readerName})) {
        m_process.ReadLine();
    }

    Traffic List(const char* description) {
        m_process.WriteLine("list");
        Traffic traffic;
        std::istringstream{m_process.ReadLine()} >> traffic.bytes >> traffic.storeReads;
        Require(m_process.Wait() == 0, "a listing process failed");
        std::printf("Listing %u certificates %s: %zu bytes, %zu reads of allocation and object files\n",
                    kFullZone, description, traffic.bytes, traffic.storeReads);
        return traffic;
    }

private:
    test::ChildProcess m_process;
};

}  // namespace

CacheFigures MeasureCaches() {
    Desk desk{IssuedCard()};
    desk.StoreCertificates(kFullZone);
    const std::string cardFile = test::ScratchPath("card");
    desk.card.Card().SaveToFile(cardFile);
    EmptyDiskCache();

    // A host's first sight of a card drops the shared copies, so both connect before either lists.
    Lister first{cardFile, desk.reader.Name()};
    Lister second{cardFile, desk.reader.Name()};
    const Traffic cold = first.List("cold");
    const Traffic warm = second.List("in a second process");
    Lister{cardFile, desk.reader.Name()}.List("in a process that connects later");

    Require(cold.storeReads > kFullZone, "the meter does not see the reads");
    return {static_cast<double>(warm.storeReads),
            static_cast<double>(cold.bytes) / static_cast<double>(warm.bytes)};
}

}  // namespace valcora::bench
