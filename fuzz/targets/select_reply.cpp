// The input is the data of a SELECT reply. It goes through the three parsers, and through the bare TLV codec.
#include <cstring>
#include <set>

#include "cardlib/fci/templates.h"
#include "cardlib/flat/selection.h"
#include "fuzz/support/input.h"
#include "fuzz/support/talker.h"
#include "fuzz/support/target.h"
#include "sim/reader/scripted_card.h"
#include "tests/support/hex.h"
#include "tests/token/support/rig.h"

namespace valcora::fuzz {
namespace {

constexpr u8 kFileControlInformationTag = 0x6F;
constexpr std::size_t kMaxNameLength = 16;
// The scripted card answers any command alike, so the identifier only has to be well formed.
constexpr u16 kAnyFile = 0x1001;

// Every shape of the codec, also those that no reply of today's cards has.
class EveryShape final : public TLVDataObject {
public:
    // The base is built before the members, so they are registered here, in the body, once they
    // all exist.
    EveryShape() : TLVDataObject(kFileControlInformationTag, ReadBy::Tag) { RegisterMembers(); }

    void RegisterMembers() override {
        AddChild(&m_short, 0x80);
        AddChild(&m_list, 0x82);
        AddChild(&m_int, 0x85);
        AddChild(&m_fixed, 0x8A);
        // The low five bits of 0x5F are all set, which in BER-TLV means that a second tag byte
        // follows. The other tags here take one byte.
        AddChild(&m_underLongTag, 0x5F20);
    }

private:
    TLVShortObject m_short;
    TLVDynamicStringListObject m_list{1, 300};
    TLVIntObject m_int;
    TLVFixedStringObject m_fixed{1};
    TLVDynamicStringObject m_underLongTag{0, 20};
};

// Decodes the bytes, then holds the codec to its own sums: the length it reports as read must
// match what the reader has moved on, and the encoding must be as long as GetSize says. The two
// errors caught are ordinary refusals; any other exception gets out.
template <class Record>
void ReadAndWrite(ByteView bytes) {
    Record record;
    TLVReader in{bytes};
    try {
        const u32 consumed = record.Read(in, LengthOf(bytes));
        EXPECT_EQ(consumed, bytes.size() - in.Remaining());
        EXPECT_EQ(Encode(record).size(), record.GetSize());
    } catch (const TLVError&) {
    } catch (const TLVBuffer::TLVBufferOutOfRangeError&) {
    }
}

// Callers index with the rule count, and take the name for a C string.
template <class Info, class Select>
bool Parses(Select select) {
    const auto info = std::make_unique<Info>();
    u16 status = 0;
    const TirelResult result = select(info.get(), &status);
    if (result != TirelResult::Ok) {
        return false;
    }
    EXPECT_LE(info->ruleCount, std::size(info->rules));
    if constexpr (requires { info->name; }) {
        EXPECT_LE(info->nameLength, kMaxNameLength);
        // A zero must stand at index nameLength or before: with a length of 5, within the first
        // six bytes.
        EXPECT_LE(strnlen(info->name, sizeof info->name), info->nameLength);
    }
    return true;
}

bool Run(ByteView input) {
    ReadAndWrite<EveryShape>(input);
    ReadAndWrite<TLVEFFileControlInformationObject>(input);

    sim::ScriptedCard card;
    const sim::Reader reader{card};
    const Talker talker{reader};
    // Set only after the talker exists, so that its creation does not meet the input as a reply.
    card.SetResponder([&](ByteView) { return CopyOf(ByteWriter{}.Append(input).U16(0x9000).View()); });

    // Each result is stored first, since a direct || would skip the later parsers once one had
    // accepted.
    const bool asEF = Parses<TirelEFInfo>(
        [&](auto* info, u16* status) { return TirelSelectEF(talker.Handle(), kAnyFile, info, status); });
    const bool asDF = Parses<TirelDFInfo>(
        [&](auto* info, u16* status) { return TirelSelectDF(talker.Handle(), 0, kAnyFile, info, status); });
    const bool asNewDF = Parses<TirelDFInfoEx>(
        [&](auto* info, u16* status) { return TirelSelectDFEx(talker.Handle(), 0, kAnyFile, info, status); });
    return asEF || asDF || asNewDF;
}

void DescribeFiles(sim::Card& card, const sim::File& folder, std::set<Bytes>& replies) {
    const auto select = [&](u8 p1, ByteView target) {
        ByteWriter command;
        // For file 0x1001 and p1 of 2 this gives 00 A4 02 00 02 10 01 00; the last byte asks for
        // the reply's data.
        command.U16(0x00A4).U8(p1).U8(0).U8(LowByte(LengthOf(target))).Append(target).U8(0);
        const Bytes reply = card.Exchange(command.View()).reply;
        // The status word is cut off, because Run appends its own.
        replies.emplace(reply.begin(), reply.end() - 2);
    };
    for (const sim::File& file : folder.children) {
        // The folder is selected again for each child, as the descent into an earlier one has
        // moved the card's current directory.
        if (folder.name.empty()) {
            select(0, ByteWriter{}.U16(folder.id).View());
        } else {
            select(4, ViewOf(folder.name));
        }
        if (file.kind == sim::FileKind::Df) {
            DescribeFiles(card, file, replies);
        } else {
            select(2, ByteWriter{}.U16(file.id).View());
        }
    }
}

// What the card says of each of its files.
std::vector<Bytes> Seeds() {
    std::set<Bytes> replies;
    for (const sim::Profile profile : {sim::Profile::Protected, sim::Profile::Old}) {
        sim::Card card = test::InitialisedCard({.profile = profile, .userPin = ""});
        DescribeFiles(card, sim::File{card.Mf()}, replies);
    }
    // The set has dropped equal replies and gives the rest in a fixed order.
    return {replies.begin(), replies.end()};
}

const Registration kTarget{"select_reply", {Run, Seeds}};

}  // namespace
}  // namespace valcora::fuzz
