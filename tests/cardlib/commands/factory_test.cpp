// The factory itself and the access rules it makes.
#include <future>

#include "cardlib/commands/apdu.h"
#include "tests/cardlib/commands/fixtures.h"

namespace valcora::test {
namespace {

// The conditions of `attrib` as a command carries them.
std::string Written(const SmartPtr<TirelLib::ISecurityAttrib>& attrib) {
    const auto set = GetFactory()->NewAccessConditionsEF();
    set->SetReadAccess(attrib);
    const SecureBytes rule = TirelLib::Serialised(set.Get());
    constexpr std::size_t kAccessModeSize = 4;
    return ToHex(ByteView{rule}.subspan(kAccessModeSize));
}

TEST(Factory, ThreadsThatAskAtOnceGetTheSameOne) {
    auto first = std::async(std::launch::async, GetFactory);
    auto second = std::async(std::launch::async, GetFactory);
    const TirelLib::IFactory* own = GetFactory();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(first.get(), own);
    EXPECT_EQ(second.get(), own);
}

TEST(Factory, AttributesTakeTheirOptions) {
    TirelLib::IFactory& factory = *GetFactory();
    EXPECT_EQ(Written(factory.NewFreeAccessAttrib(0)), Expanded("908100"));
    EXPECT_EQ(Written(factory.NewFreeAccessAttrib(1)), Expanded("908100 B48100"));
    EXPECT_EQ(Written(factory.NewNoAccessAttrib(2)), Expanded("978100 B48100"));

    const std::string key = "A08105 8903811112 ";
    EXPECT_EQ(Written(factory.NewKeyAccessAttrib(0x81, 0x1112, 0, 0)), Expanded(key));
    EXPECT_EQ(Written(factory.NewKeyAccessAttrib(0x81, 0x1112, 0, 0x04)), Expanded(key + "94810102"));
    EXPECT_EQ(Written(factory.NewKeyAccessAttrib(0x81, 0x1112, 1, 0xF9)), Expanded(key + "B48100 94810100"));
}

TEST(Factory, ExpressionAttributeNeedsItsFirstExpressionOnly) {
    TirelLib::IFactory& factory = *GetFactory();
    const auto all = factory.NewAndExpression();
    all->AddKey(1, 0x1111);
    all->AddKey(2, 0x1112);
    const auto any = factory.NewOrExpression();
    any->AddKey(3, 0x1122);

    EXPECT_EQ(Written(factory.NewExpressionAccessAttrib(all, any, 0, 0x06)),
              Expanded("AF810A 8903011111 8903021112 A08105 8903031122 94810103"));
    EXPECT_EQ(Written(factory.NewExpressionAccessAttrib(any, nullptr, 1, 0)),
              Expanded("A08105 8903031122 B48100"));
    EXPECT_THROW(factory.NewExpressionAccessAttrib(nullptr, any, 0, 0), TirelLib::InvalidParametersError);
}

// Rules of a kind that no command can write, and that tell when they are destroyed.
class CountedRules final : public TirelLib::IAccessConditionsEF {
public:
    explicit CountedRules(int& destructions) : m_destructions(destructions) {}
    ~CountedRules() override { ++m_destructions; }

    void Clear() override {}
    void SetReadAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}
    void SetWriteAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}
    void SetUpdateAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}
    void SetDeactivateAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}
    void SetActivateAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}
    void SetTerminateAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}
    void SetDeleteAccess(SmartPtr<TirelLib::ISecurityAttrib>) override {}

private:
    int& m_destructions;
};

// A command that cannot be built must neither keep nor drop the caller's rules: a reference too many leaks
// them, one too few frees them under the caller.
TEST(Factory, RefusedCommandsLeaveTheRulesWithTheirCaller) {
    TirelLib::IFactory& factory = *GetFactory();
    int destructions = 0;
    SmartPtr<TirelLib::IAccessConditionsEF> rules = std::make_unique<CountedRules>(destructions);

    const std::string refusals[]{
        TalkerErrorOf([&] { factory.NewCreateEFApdu(3, 0x2001, 100, 0, rules); }),
        TalkerErrorOf([&] { factory.NewCreateEFApdu(1, 0x2001, 100, 0, rules); }),
        TalkerErrorOf([&] { factory.NewManageFileAttribApdu(rules); }),
        TalkerErrorOf(
            [&] { factory.NewVAndECreateEFApdu(nullptr, 0, 0, 0, 0, nullptr, 0, 1, 0x2001, 100, 0, rules); }),
        TalkerErrorOf(
            [&] { factory.NewVAndEManageFileAttribApdu(nullptr, 0, 0x4001, 0, 0, 0, nullptr, 0, rules); }),
    };
    for (const std::string& refusal : refusals) {
        EXPECT_EQ(refusal, "InvalidParametersError");
    }
    EXPECT_EQ(destructions, 0);
    rules = nullptr;
    EXPECT_EQ(destructions, 1);
}

}  // namespace
}  // namespace valcora::test
