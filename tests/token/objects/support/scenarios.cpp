/*
 * Lists the operations that change objects and judges what is left when one of them is disturbed.
 * A Trial runs its scenario once undisturbed and keeps the card, the cache and the inventories
 * from before and after. For a further run, Prepare readies the host, ExpectAllOrNothing checks
 * the inventory found, and ExpectRepeatable then completes the operation, which changes the card
 * and so comes last.
 */
#include "tests/token/objects/support/scenarios.h"

#include <algorithm>

namespace valcora::test {
namespace {

// The template is copied into the function, which outlives this call; the zone is known only when
// it runs.
Scenario Creating(const char* name, const sim::Template& object) {
    return {name, [object](sim::Host& host, ObjectClass zone) { host.Create(object.In(zone)); }};
}

Scenario Destroying(const char* name, ObjectKind kind) {
    // Needs exactly the label that Trial gives to the objects it creates for this.
    return {name, [kind](sim::Host& host, ObjectClass) { host.Destroy(host.Find(kind, "target")); }};
}

Scenario Updating(const char* name, ObjectKind kind, const sim::Attributes& changes) {
    return {name, [=](sim::Host& host, ObjectClass) { host.Update(host.Find(kind, "target"), changes); }};
}

// The public key stays in the public zone, so the private key's zone decides between the two ways.
void GeneratePair(sim::Host& host, ObjectClass zone) {
    host.GenerateKeyPair(sim::NewRsaPublicKey("new", 512), sim::NewRsaPrivateKey("new").In(zone));
}

}  // namespace

const std::vector<Scenario>& Scenarios() {
    // New objects are labelled "new" and existing ones are found as "target". ExpectRepeatable and
    // the Trial's starting objects depend on both labels.
    static const std::vector<Scenario> scenarios{
        Creating("CreateCertificate", SampleCertificate("new")),
        Creating("ImportRsaKey", SamplePrivateKey("new")),
        Creating("ImportAesKey", SampleAesKey("new")),
        {"GeneratePair", GeneratePair},
        Destroying("DestroyCertificate", kCertificate),
        Destroying("DestroyPrivateKey", kPrivateKey),
        Updating("SingleUpdate", kCertificate, {Text(CKA_LABEL, "renamed")}),
        Updating("JournalUpdate", kCertificate,
                 {Text(CKA_LABEL, "renamed"), Binary(CKA_VALUE, Pattern(650, 1))}),
        Updating("EnlargeCertificate", kCertificate,
                 {Text(CKA_LABEL, "renamed"), Binary(sim::CKA_SUBJECT, Pattern(90, 2))}),
        Updating("EnlargePrivateKey", kPrivateKey, {Text(CKA_LABEL, "renamed"), Text(CKA_ID, "key id")}),
    };
    return scenarios;
}

const Scenario& ScenarioNamed(const std::string& name) {
    // The name has to be one from the list.
    return *std::ranges::find(Scenarios(), name, &Scenario::name);
}

Trial::Trial(const Scenario& scenario, ObjectClass zone, sim::Profile profile)
    : m_scenario(scenario), m_zone(zone) {
    EmptyDiskCache();
    Rig rig{InitialisedCard({.profile = profile})};
    rig.host.Login(CKU_USER, kUserPin);
    rig.host.Create(SampleAesKey("bystander").In(zone));
    for (const char* label : {"bystander", "target"}) {
        rig.host.Create(SampleCertificate(label).In(zone));
        rig.host.Create(SamplePrivateKey(label).In(zone));
    }
    // Taken before the operation runs, together with the cache that belongs to this state.
    m_start = Snapshot(rig.card);
    m_oldCache = ReadDiskCache();
    m_before = TakeInventory(rig.host, rig.card);
    Run(rig.host);
    m_after = TakeInventory(rig.host, rig.card);

    // One AES key, two certificates and two private keys.
    EXPECT_EQ(m_before.size(), 5u);
    // Without a visible effect, the later comparisons could not tell nothing from all.
    EXPECT_NE(m_before, m_after);
    // A pair may stop after its public key, so that state is allowed too. Where no public key is
    // added, it equals m_before.
    m_publicKeyAlone = m_before;
    for (const auto& [name, description] : m_after) {
        EXPECT_TRUE(description.find('#') != std::string::npos && !description.ends_with("broken key"))
            << name << " " << description;
        if (name.starts_with("PUBLIC 01")) {
            m_publicKeyAlone[name] = description;
        }
    }
}

void Trial::Prepare(sim::Host& host) const {
    // The old cache has to be back before the host logs in and lists the objects.
    RestoreOldDiskCache();
    host.Login(CKU_USER, kUserPin);
    host.List();
}

void Trial::ExpectAllOrNothing(const Inventory& found, const std::string& outcome) const {
    // A reported success demands the full result. After an error, the old state, the lone public
    // key and the full result are all accepted.
    if (outcome == "ckeOK" || (found != m_before && found != m_publicKeyAlone)) {
        EXPECT_EQ(found, m_after) << "before: " << testing::PrintToString(m_before);
    }
}

void Trial::ExpectRepeatable(sim::Host& host, const sim::Card& card, const Inventory& found) const {
    if (found == m_after) {
        return;
    }
    if (found != m_before) {
        // Only the lone public key is left as a case here; if it stayed, the repeated run would
        // add a second one.
        host.Destroy(host.Find(kPublicKey, "new"));
    }
    Run(host);
    EXPECT_EQ(TakeInventory(host, card), m_after) << "after repeating the operation";
}

}  // namespace valcora::test
