/*
 * Checks which PKCS#11 mechanisms a card is said to support, using capability records written as
 * hex. Offering turns such a record into CardCapabilities, and the tests pass it with the
 * restricted-mode flag to ListMechanisms or DescribeMechanism. Two tests pin the list and its
 * length, the other two the key sizes, flags and refusals. No token is opened: the answers come
 * from the parsed record, the flag and the mechanism type.
 */
#include "token/mechanisms.h"

#include "tests/support/expect_ck.h"
#include "tests/support/hex.h"

namespace valcora::test {
namespace {

CardCapabilities Offering(const char* list) {
    return CardCapabilities{Hex(list)};
}

TEST(Mechanisms, AFullCardListsAllInOrder) {
    const std::vector<u32> expected{0x1,    0x3,   0x6,   0x40,  0x41,  0x42,   0x5,    0x0,    0x120,
                                    0x130,  0x131, 0x121, 0x132, 0x122, 0x124,  0x123,  0x133,  0x135,
                                    0x134,  0x220, 0x221, 0x210, 0x211, 0x1080, 0x1081, 0x1082, 0x1083,
                                    0x1084, 0x250, 0x251, 0x260, 0x261, 0x270,  0x271};
    // The order is part of the check: type 0x0 is expected in eighth place, so a list sorted by
    // number would fail.
    EXPECT_EQ(ListMechanisms(Offering("91 08 00 00 40 00 00 00 00 E0"), false), expected);
}

// In the records ending in E0, 60, A0 and 20, bit 0x80 is worth one mechanism (29 against 28) and
// 0x40 seven (29 against 22). Restricted mode takes four from 29, as many as the weak types
// refused in the last test.
TEST(Mechanisms, TheListFollowsTheCardAndItsMode) {
    const struct {
        const char* capabilities;
        bool restricted;
        std::size_t count;
    } cases[] = {
        {"91 04 00 00 00 E0", false, 29}, {"91 04 00 00 00 E0", true, 25},  {"91 04 00 00 00 60", false, 28},
        {"91 04 00 00 00 A0", false, 22}, {"91 04 00 00 00 20", false, 21}, {"91 04 00 00 40 C0", false, 21},
        {"98 01 80", false, 21},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(ListMechanisms(Offering(test.capabilities), test.restricted).size(), test.count)
            << test.capabilities;
    }
}

TEST(Mechanisms, InformationTellsSizesAndHardware) {
    const struct {
        CK_MECHANISM_TYPE type;
        const char* hardware;
        u32 min, max, flags;
    } cases[] = {
        {0x40, "91 08 00 20 00 00 00 00 00 20", 512, 1024, 0x2800},
        {0x41, "91 08 04 00 00 00 00 00 00 20", 512, 1024, 0x2800},
        {0x42, "91 08 08 00 00 00 00 00 00 20", 512, 1024, 0x2800},
        {0x130, "91 04 00 00 10 00", 16, 16, 0x8000},
        {0x121, "91 04 00 00 20 00", 8, 8, 0x300},
        {0x133, "91 04 00 00 40 00", 16, 24, 0x300},
        {0x123, "91 04 00 00 40 00", 8, 24, 0x2800},
        {0x220, "91 04 00 00 80 00", 0, 0, 0x400},
        {0x211, "91 04 00 00 02 00", 8, 24, 0x2800},
        {0x1082, "91 08 00 00 40 00 00 00 00 00", 16, 32, 0x300},
    };
    for (const auto& test : cases) {
        const CK_MECHANISM_INFO plain = DescribeMechanism(Offering("91 04 00 00 00 40"), false, test.type);
        EXPECT_EQ(std::tuple(plain.ulMinKeySize, plain.ulMaxKeySize, plain.flags),
                  std::tuple(test.min, test.max, test.flags));
        // The card that has the hardware for this type may add just bit 1, CKF_HW; its other flags
        // must equal those of the plain card.
        EXPECT_EQ(DescribeMechanism(Offering(test.hardware), false, test.type).flags, test.flags | 1);
    }
}

TEST(Mechanisms, RestrictedModeWithholdsTheWeakAndRaisesTheRsaMinimum) {
    // Tag A0 gives the smallest modulus in bytes: 0x60 * 8 = 768 bits. The expected maximum is
    // 0xC0 * 8 = 1536 from tag 95, not 0x0100 * 8 = 2048 from tag 96.
    const CardCapabilities card = Offering("91 04 00 00 00 20  A0 01 60  96 02 01 00  95 02 00 C0");
    const CK_MECHANISM_INFO open = DescribeMechanism(card, false, CKM_RSA_X_509);
    EXPECT_EQ(std::tuple(open.ulMinKeySize, open.ulMaxKeySize, open.flags), std::tuple(768U, 1536U, 0x2B0BU));
    EXPECT_EQ(DescribeMechanism(card, true, CKM_RSA_PKCS).ulMinKeySize, 1024U);
    for (const u32 weak : {0x3, 0x120, 0x210, 0x211}) {
        EXPECT_CK(DescribeMechanism(card, true, weak), ckeMechanismInvalid);
    }
    EXPECT_CK(DescribeMechanism(card, false, CKM_RSA_PKCS_KEY_PAIR_GEN), ckeMechanismInvalid);
    EXPECT_CK(DescribeMechanism(Offering(""), false, CKM_RSA_PKCS), ckeMechanismInvalid);
    EXPECT_CK(DescribeMechanism(card, false, 0x1041), ckeMechanismInvalid);
}

}  // namespace
}  // namespace valcora::test
