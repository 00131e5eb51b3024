// Brackets within brackets. The services that we know count nested card transactions, but nothing promises
// it: one that ends them all at the first end would leave the card open to every other program while the
// outer bracket goes on with the user verified, and what it then reads of the card would be anybody's.
#include "tests/token/support/login_ways.h"
#include "tests/token/support/samples.h"
#include "token/cache/shared_memory.h"
#include "valcora/object_id.h"

namespace valcora::test {
namespace {

constexpr sim::Nesting kNestings[] = {sim::Nesting::Counted, sim::Nesting::EndedAtFirstEnd};

const char* NameOf(sim::Nesting nesting) {
    return nesting == sim::Nesting::Counted ? "counted" : "ended at the first end";
}

TEST(Nesting, AnInnerBracketLeavesTheOuterOneItsTransaction) {
    for (const sim::Nesting nesting : kNestings) {
        SCOPED_TRACE(NameOf(nesting));
        Rig rig{InitialisedCard()};
        rig.reader.SetNesting(nesting);
        rig.host.Login(CKU_USER, kUserPin);
        const std::size_t begins = rig.reader.CallCount(sim::Call::BeginTransaction);
        rig.host.InBracket([&](ICardAPI&) {
            ASSERT_TRUE(rig.card.IsVerified(kUserPinKey));
            u32 counter = 0;
            rig.host.Files().GetObjectChangeCounter(&counter);
            rig.host.Token().BeginOperation(nullptr, false, false);
            rig.host.Token().EndOperation(nullptr, false);
            EXPECT_EQ(rig.reader.TransactionDepth(), 1U) << "the user is verified outside any transaction";
        });
        EXPECT_EQ(rig.reader.CallCount(sim::Call::BeginTransaction) - begins, 1U);
        ExpectAtRest(rig);
    }
}

// A private key loaded after a nested bracket takes its stamp from the card's counter that the outer bracket
// read, not from the reader's copy, which any program may have written meanwhile.
TEST(Nesting, AKeyLoadedAfterAnInnerBracketIsStampedByTheCard) {
    for (const sim::Nesting nesting : kNestings) {
        SCOPED_TRACE(NameOf(nesting));
        Rig rig{InitialisedCard()};
        rig.reader.SetNesting(nesting);
        rig.host.Login(CKU_USER, kUserPin);
        const sim::ObjectHandle key = rig.host.Create(SamplePrivateKey());
        const auto& id = *rig.host.ObjectAt(key).GetObjectId();
        sim::Object loaded{object_kind::kPrivateKey};
        u32 onCard = 0;
        rig.host.InBracket([&](ICardAPI&) {
            rig.host.Files().GetObjectChangeCounter(&onCard);
            const CFSValcoraSharedMemory view{rig.reader.Name().c_str()};
            SharedMemoryImage& shared = view.Image();
            shared.objectChangeCounter = onCard - 1;
            shared.objectChangeCounterValid = 1;
            rig.host.Files().LoadObject(&loaded, object_kind::kPrivateKey, &id);
        });
        const auto& version = dynamic_cast<ValcoraObjectVersionData&>(*loaded.GetVersionData());
        EXPECT_EQ(version.stamp, onCard);
        ExpectAtRest(rig);
    }
}

}  // namespace
}  // namespace valcora::test
