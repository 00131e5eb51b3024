/*
 * Exercises the flat builders of access conditions and pins the exact bytes that finished sets
 * serialise to. Small helpers wrap raw handles in owning pointers, put an attribute into a fresh
 * set and turn that set into hex text to compare. The later tests cover how a mask picks access
 * modes, which arguments are refused, and how two sets share an attribute whose handles are
 * released in varying order.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "cardlib/commands/apdu.h"
#include "cardlib/flat/access_conditions.h"
#include "cardlib/flat/object_handle.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

using expression_type::kAnd;
using expression_type::kOr;

constexpr TirelResult kOk = TirelResult::Ok;
constexpr TirelResult kInvalid = TirelResult::InvalidParameters;
constexpr u8 kKeys[]{0x00, 0x11, 0x11, 0x81, 0x11, 0x12};

using Handle = std::unique_ptr<TirelObject, decltype(&TirelReleaseLibObject)>;

// The argument types are deduced from the builder alone; type_identity_t keeps the second pack out
// of deduction. A plain int such as 0 therefore converts to the builder's own parameter type.
template <class... Arguments>
Handle Made(TirelResult (*builder)(TirelObjectHandle*, Arguments...) noexcept,
            std::type_identity_t<Arguments>... arguments) {
    TirelObjectHandle handle = nullptr;
    EXPECT_EQ(builder(&handle, arguments...), kOk);
    return {handle, TirelReleaseLibObject};
}

Handle NewSet(u8 kind) {
    TirelObjectHandle handle = nullptr;
    EXPECT_EQ(TirelNewAccessConditions(kind, &handle), kOk);
    return {handle, TirelReleaseLibObject};
}

std::string Written(const Handle& set) {
    const auto rules = [](const auto& object) {
        return ToHex(TirelLib::Serialised(dynamic_cast<const TirelLib::IAccessConditions*>(object.Get())));
    };
    return std::visit(rules, set->reference);
}

// What the attribute adds to the access mode of a rule.
std::string ConditionsOf(const Handle& attrib) {
    const Handle set = NewSet(rule_set_kind::kEF);
    EXPECT_EQ(TirelSetAccessCondition(set.get(), 0x01, attrib.get()), kOk);
    // The literal's size is 12, its 11 characters plus the terminator, so the cut also drops the
    // blank after the access mode.
    return Written(set).substr(std::size("80 81 01 01"));
}

TEST(FlatBuilders, BuildEachKindOfAttribute) {
    EXPECT_EQ(ConditionsOf(Made(TirelNewFreeAccessAttrib, 0)), "90 81 00");
    EXPECT_EQ(ConditionsOf(Made(TirelNewNoAccessAttrib, 2)), "97 81 00 B4 81 00");
    EXPECT_EQ(ConditionsOf(Made(TirelNewExpressionAttrib, kOr, kKeys, 6, 0)),
              "A0 81 0A 89 03 00 11 11 89 03 81 11 12");
    EXPECT_EQ(ConditionsOf(Made(TirelNewTwoExpressionAttrib, kAnd, kKeys + 3, 3, kOr, kKeys, 3, 0x05)),
              "AF 81 05 89 03 81 11 12 A0 81 05 89 03 00 11 11 B4 81 00 94 81 01 02");

    // Bit 0 of the flags adds B4 81 00, and bits 1 and 2 give the value of a 94 object: 0x06 >> 1
    // is 3, and the 0x05 above gives both. The upper five bits, set in 0xF8, add nothing.
    const std::pair<u8, const char*> flagCases[]{
        {0x01, "AF 81 00 B4 81 00"}, {0x06, "AF 81 00 94 81 01 03"}, {0xF8, "AF 81 00"}};
    for (const auto& [flags, conditions] : flagCases) {
        EXPECT_EQ(ConditionsOf(Made(TirelNewExpressionAttrib, kAnd, kKeys, 0, flags)), conditions);
    }
}

TEST(FlatBuilders, MaskSelectsTheModesOfTheSetsKind) {
    using namespace rule_set_kind;
    // The top bit of a key mask selects no mode of its own but picks another list, whose modes
    // carry that bit. So 0x7F gives 08 10 20 40 and 0xFF gives 82 90 A0 C0; the other bits of
    // 0x8D, 01, 04 and 08, match nothing in the second list.
    const struct {
        u8 kind;
        u8 mask;
        const char* modes;
    } cases[]{
        {kEF, 0xFF, "01 02 04 08 10 20 40"},
        {kEF, 0x2A, "02 08 20"},
        {kEF, 0x80, ""},
        {kDF, 0xFF, "01 02 04 08 10 20 40"},
        {kDF, 0x54, "04 10 40"},
        {kDO, 0xFF, "01 02 08 10 20 40"},
        {kKey, 0x7F, "08 10 20 40"},
        {kKey, 0xFF, "82 90 A0 C0"},
        {kKey, 0xE0, "A0 C0"},
        {kKey, 0x8D, ""},
    };
    const Handle never = Made(TirelNewNoAccessAttrib, 0);
    for (const auto& [kind, mask, modes] : cases) {
        const Handle set = NewSet(kind);
        EXPECT_EQ(TirelSetAccessCondition(set.get(), mask, never.get()), kOk);
        ByteWriter expected;
        for (const u8 mode : Hex(modes)) {
            expected.Append(Hex("80 81 01")).U8(mode).Append(Hex("97 81 00"));
        }
        EXPECT_EQ(Written(set), ToHex(expected.View())) << int{kind} << ", " << int{mask};
    }
}

TEST(FlatBuilders, MalformedArgumentsHandNothingOut) {
    TirelObject untouched;
    // A non-null start value shows that a refused call leaves the caller's handle alone.
    TirelObjectHandle out = &untouched;
    EXPECT_EQ(TirelNewAccessConditions(4, &out), kInvalid);
    EXPECT_EQ(TirelNewExpressionAttrib(&out, 0, kKeys, 3, 0), kInvalid);
    // Keys take three bytes, so a length of 4 is refused. A null array is refused even with length
    // 0.
    EXPECT_EQ(TirelNewExpressionAttrib(&out, kOr, kKeys, 4, 0), kInvalid);
    EXPECT_EQ(TirelNewExpressionAttrib(&out, kOr, nullptr, 0, 0), kInvalid);
    EXPECT_EQ(TirelNewTwoExpressionAttrib(&out, 3, kKeys, 3, kOr, kKeys, 3, 0), kInvalid);
    EXPECT_EQ(TirelNewTwoExpressionAttrib(&out, kOr, kKeys, 3, kOr, nullptr, 3, 0), kInvalid);
    EXPECT_EQ(out, &untouched);

    EXPECT_EQ(TirelNewAccessConditions(0, nullptr), kInvalid);
    EXPECT_EQ(TirelNewFreeAccessAttrib(nullptr, 0), kInvalid);
    EXPECT_EQ(TirelReleaseLibObject(nullptr), kInvalid);
}

TEST(FlatBuilders, HandleOfTheWrongKindAddsNoRule) {
    const Handle set = NewSet(rule_set_kind::kEF);
    const Handle attrib = Made(TirelNewFreeAccessAttrib, 0);
    EXPECT_EQ(TirelSetAccessCondition(set.get(), 0x01, set.get()), kInvalid);
    EXPECT_EQ(TirelSetAccessCondition(set.get(), 0x01, nullptr), kInvalid);
    EXPECT_EQ(TirelSetAccessCondition(attrib.get(), 0x01, attrib.get()), kInvalid);
    EXPECT_EQ(TirelSetAccessCondition(nullptr, 0x01, attrib.get()), kInvalid);
    EXPECT_EQ(Written(set), "");
}

TEST(FlatBuilders, SharedAttributeGoesWithItsLastHolder) {
    struct CountedAttrib : TirelLib::ISecurityAttrib {
        explicit CountedAttrib(int& counter) : destructions(counter) {}
        ~CountedAttrib() override { ++destructions; }
        int& destructions;
    };

    // next_permutation returns false on coming back to sorted order, so a sorted start covers the
    // 3! = 6 orders of release.
    std::array order{0, 1, 2};
    do {
        int destructions = 0;
        const std::array handles{
            HandOut<TirelLib::ISecurityAttrib>(std::make_unique<CountedAttrib>(destructions)),
            NewSet(rule_set_kind::kEF).release(), NewSet(rule_set_kind::kDF).release()};
        // Mask 0x07 puts the attribute into several rules of one set, which must give up all its
        // shares when it goes.
        EXPECT_EQ(TirelSetAccessCondition(handles[1], 0x07, handles[0]), kOk);
        EXPECT_EQ(TirelSetAccessCondition(handles[2], 0x07, handles[0]), kOk);
        for (const int index : order) {
            EXPECT_EQ(destructions, 0);
            EXPECT_EQ(TirelReleaseLibObject(handles[index]), kOk);
        }
        EXPECT_EQ(destructions, 1);
    } while (std::next_permutation(order.begin(), order.end()));
}

}  // namespace
}  // namespace valcora::test
