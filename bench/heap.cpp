// The heap that a token holds, by the allocator's own account, which includes what OpenSSL holds for it.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "bench/desk.h"
#include "bench/figures.h"
#include "tests/support/child_process.h"

namespace valcora::bench {
namespace {

constexpr int kWarmUpSignatures = 10;
constexpr int kSignatures = 20'000;

long long HeapBytes() {
    const struct mallinfo2 heap = mallinfo2();
    return static_cast<long long>(heap.uordblks) + static_cast<long long>(heap.hblkhd);
}

// The stand-in host's slot and connection count too.
long long HeldByToken() {
    const Desk desk{IssuedCard()};
    const long long before = HeapBytes();
    sim::Host host = desk.NewHost();
    host.Login(CKU_USER, kUserPin);
    return HeapBytes() - before;
}

long long GrowthFromSigning() {
    SigningDesk desk{sim::Profile::Standard, 1024};  // A short key spares the simulated card a minute.
    const auto heapAfter = [&](int signatures) {
        for (int count = 0; count < signatures; ++count) {
            desk.Sign();
        }
        return HeapBytes();
    };
    const long long before = heapAfter(kWarmUpSignatures);
    return heapAfter(kSignatures) - before;
}

CHILD_ROLE(MeasureHeap) {
    test::TellParent(std::to_string(HeldByToken()));
    test::TellParent(std::to_string(GrowthFromSigning()));
    return 0;
}

}  // namespace

// The allocator counts the blocks in its per-thread cache as used, and only a new process can do without it.
HeapFigures MeasureHeap() {
    setenv("GLIBC_TUNABLES", "glibc.malloc.tcache_count=0", 1);
    test::ChildProcess child = test::StartRole("MeasureHeap");
    unsetenv("GLIBC_TUNABLES");
    const double token = std::stod(child.ReadLine());
    const double growth = std::stod(child.ReadLine());
    Require(child.Wait() == 0, "the measuring process failed");
    std::printf("Heap: %.0f bytes for a token, %.0f bytes more after %d signatures\n", token, growth,
                kSignatures);
    return {token / 1024, growth / 1024};
}

}  // namespace valcora::bench
