// Certificates on the disk, and the card's hashes that vouch for them.
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/crypto/md5.h"
#include "core/crypto/sha1.h"
#include "platform/app_data.h"
#include "tests/support/between_tests.h"
#include "tests/support/sandbox.h"
#include "tests/token/objects/support/object_fixture.h"

namespace valcora::test {
namespace {

// Checks the copies of certificate files kept on the disk against the hashes kept on the card.
// Each zone's file 0xF000 has a record for each certificate id, and a load takes the copy from the
// disk when its SHA-1 is the one in the record; otherwise it reads the card's file and renews what
// didn't agree. The tests spoil one of the two sides, let a fresh host load, and then look at the
// card's log, the record and the folder. LoadReadsTheCard clears the log, so a count taken after
// it covers that load alone.
constexpr const char* kFirstPublicCopy = "PUBLIC56430000000000010401";

// Record commands travel inside an envelope, after the file's id and the inner command's tag and length.
sim::Card::CommandFilter OnHashFile(const char* instruction) {
    return [=](ByteView command) {
        const std::string text = ToHex(command);
        const std::size_t file = text.find("F0 00 8F");
        // ToHex writes a byte as two digits and a space, so 20 characters are seven bytes: F0 00
        // 8F, a length of one or two bytes, and the inner 00 with its instruction. A longer window
        // could match the command's data. The test for npos must come first, because substr throws
        // on it.
        return text.starts_with("80 36") && file != std::string::npos &&
               text.substr(file, 20).find(std::string{" 00 "} + instruction) != std::string::npos;
    };
}
const auto kHashRead = OnHashFile("B2");
const auto kHashUpdate = OnHashFile("DC");

class CertificateCache : public ObjectsTest {
protected:
    // Has a new process load the first certificate, and tells whether it read the card's file. The use of
    // the value that follows reads the version at the file's end, as every use of a handle does.
    bool LoadReadsTheCard(const Bytes& value = Pattern(700)) {
        UserHost other{*this};
        card.ClearLog();
        const sim::ObjectHandles listed = other.List(kCertificate);
        // Counted before the Get below, whose own read of the file's version would otherwise pass
        // for a load from the card.
        const bool read = ReadsOf(0x0401) != 0;
        EXPECT_EQ(other.Get(listed.at(0), CKA_VALUE), value);
        return read;
    }

    // Record n - 1 belongs to id n. The reference goes into the simulated card, so a test can
    // change the record behind the host's back.
    Bytes& HashRecord(const char* folder = "PUBLIC") { return FileAt(folder, 0xF000).records[0]; }

    std::size_t Count(const sim::Card::CommandFilter& filter) const {
        return std::ranges::count_if(card.Log(), filter, &sim::LogEntry::command);
    }
};

TEST_F(CertificateCache, HoldsTheFileUnderItsHashUntilTheCertificateIsDestroyed) {
    const ObjectHandle certificate = host.Create(SampleCertificate());
    for (const Bytes& value : {Pattern(700), Pattern(600, 1), Pattern(900, 2)}) {
        if (value != Pattern(700)) {
            host.Update(certificate, {Binary(CKA_VALUE, value)});
        }
        const Bytes& file = FileAt("PUBLIC", 0x0401).data;
        EXPECT_EQ(ReadDiskCache(), (CacheFiles{{kFirstPublicCopy, {file.begin(), file.end()}}}));
        // The record is the certificate's id, the hash's length and the hash: 0x14 is the 20 bytes
        // of a SHA-1. A length of 0, as after the destruction below, means that no hash vouches
        // for a copy.
        EXPECT_EQ(ToHex(HashRecord()), "01 14 " + ToHex(Sha1Digest(file)));
        EXPECT_FALSE(LoadReadsTheCard(value));
    }
    host.Destroy(certificate);
    EXPECT_EQ(ReadDiskCache(), CacheFiles{});
    EXPECT_EQ(ToHex(HashRecord()), "01 00");
}

TEST_F(CertificateCache, ACopyThatDiffersIsReplacedAndTheHashLeftAlone) {
    host.Create(SampleCertificate());
    const CacheFiles good = ReadDiskCache();
    const std::string& copy = good.at(kFirstPublicCopy);
    std::string flipped = copy;
    flipped[400] ^= 1;
    for (const std::string& spoiled : {flipped, copy.substr(0, 400), copy + 'x', std::string{}}) {
        WriteDiskCache({{kFirstPublicCopy, spoiled}});
        EXPECT_TRUE(LoadReadsTheCard());
        // The card's hash still agrees with the card's file, so only the disk has to be put right.
        // Writing the record here would cost a card update for nothing.
        EXPECT_EQ(Count(kHashUpdate), 0u);
        EXPECT_EQ(ReadDiskCache(), good);
    }
}

TEST_F(CertificateCache, AMalformedHashRecordIsNoHash) {
    host.Create(SampleCertificate());
    const Bytes good = HashRecord();
    for (const u8 length : Bytes{0, 16, 21, 255}) {
        HashRecord()[1] = length;
        EXPECT_TRUE(LoadReadsTheCard()) << int{length};
        EXPECT_EQ(Count(kHashUpdate), 1u);
        EXPECT_EQ(HashRecord(), good);
    }
    // This is a true hash of the file with a length that fits it, but an MD5: nothing but 20 bytes
    // is accepted.
    HashRecord() = Hex("01 10 " + ToHex(Md5Digest(FileAt("PUBLIC", 0x0401).data)));
    EXPECT_TRUE(LoadReadsTheCard());
    // The length still says 20, but the record ends after 19 bytes of the hash.
    FileAt("PUBLIC", 0xF000).records = {{good.begin(), good.end() - 1}};
    EXPECT_TRUE(LoadReadsTheCard());
}

TEST_F(CertificateCache, AHashFileThatCannotBeReadIsEmptied) {
    host.Create(SampleCertificate());
    FileAt("PUBLIC", 0xF000).records[31] = Pattern(22);
    card.InjectFault(kHashRead, sim::Fault::Status(0x6F00));
    EXPECT_TRUE(LoadReadsTheCard());
    // Id 32 has no certificate, so its record shows that the whole file was emptied. The first
    // certificate's hash must be written after that, or the next load would have to read the card
    // again.
    EXPECT_EQ(ToHex(FileAt("PUBLIC", 0xF000).records[31]), "20 00");
    EXPECT_FALSE(LoadReadsTheCard());
}

TEST_F(CertificateCache, ServesAFullZoneFromTwoReadsOfItsHashes) {
    for (u32 id = 1; id <= 32; ++id) {
        host.Create(sim::Certificate("", Pattern(100, id)));
    }
    sim::Host other = NewHost();
    card.ClearLog();
    const sim::ObjectHandles certificates = other.List(kCertificate);
    ASSERT_EQ(certificates.size(), 32u);
    for (u16 id = 1; id <= 32; ++id) {
        // The value is taken from the host's object and not by Get, which would read the file's
        // end and spoil the count on the next line.
        EXPECT_EQ(other.ObjectAt(certificates[id - 1]).Value(CKA_VALUE), Pattern(100, id));
        EXPECT_EQ(ReadsOf(0x0400 | id), 0u);
    }
    EXPECT_EQ(Count(kHashRead), 2u);
}

TEST_F(CertificateCache, InTheMakersZoneOnlyTheUserRenewsAHash) {
    host.Create(SampleCertificate().In(ObjectClass::Sorvek));
    EmptyDiskCache();
    NewHost().List();
    EXPECT_EQ(ReadDiskCache().count("SORVEK56430000000000010401"), 1u);

    EmptyDiskCache();
    // With a good hash, a host without a login may fill the disk again, as above. With none it
    // can't write the record, so it must not leave a copy either; the user's load further down
    // reads the card and renews both.
    HashRecord("SORVEK") = {1, 0};
    card.ClearLog();
    NewHost().List();
    EXPECT_EQ(Count(kHashUpdate), 0u);
    EXPECT_EQ(ReadDiskCache(), CacheFiles{});
    EXPECT_TRUE(LoadReadsTheCard());
    EXPECT_FALSE(LoadReadsTheCard());
}

TEST_F(CertificateCache, CoversTheZonesThatTheSettingsName) {
    IN_A_PROCESS_OF_ITS_OWN();
    const auto cachedZones = [&] {
        EmptyDiskCache();
        UserHost other{*this};
        std::string zones;
        for (const ObjectClass zone : kZones) {
            // The certificates of the first call stay on the card, so the second call gets other
            // ids and has to ask for them.
            const u8 id = other.ObjectAt(other.Create(SampleCertificate().In(zone))).Id().Id();
            // Two bytes before a 20-byte hash make 22; an emptied record has 2.
            const bool hashed = FileAt(card_folder::Of(zone), 0xF000).records[id - 1].size() == 22;
            zones += hashed ? card_folder::Of(zone) : "-";
        }
        for (const auto& file : ReadDiskCache()) {
            zones += " " + file.first.substr(0, 3);
        }
        return zones;
    };
    EXPECT_EQ(cachedZones(), "PUBLIC-SORVEK PUB SOR");
    MachineSettings().SetDword("Options", 4);
    EXPECT_EQ(cachedZones(), "-PRIVATE- PRI");
}

// A machine that caches nothing still changes certificates that another machine has cached, and that one must
// not find the old copy vouched for when the card comes back to it.
TEST_F(CertificateCache, IsWithdrawnAlsoByAMachineThatCachesNothing) {
    IN_A_PROCESS_OF_ITS_OWN();
    host.Create(SampleCertificate());
    const CacheFiles oldCopy = ReadDiskCache();
    // Without a hash to begin with, the emptied records below would prove nothing.
    ASSERT_EQ(ToHex(HashRecord()), "01 14 " + ToHex(Sha1Digest(FileAt("PUBLIC", 0x0401).data)));
    MachineSettings().SetDword("Options", 0);

    UserHost uncached{*this};
    uncached.Update(uncached.Find(kCertificate, "certificate"), {Text(CKA_LABEL, "renamed")});
    EXPECT_EQ(ToHex(HashRecord()), "01 00");

    // Puts back a hash that vouches for the file as it now stands, so that the destruction has
    // something to withdraw.
    HashRecord() = Hex("01 14 " + ToHex(Sha1Digest(FileAt("PUBLIC", 0x0401).data)));
    uncached.Destroy(uncached.Find(kCertificate, "renamed"));
    EXPECT_EQ(ToHex(HashRecord()), "01 00");

    // The new certificate takes id 1 again, and with it the name of the old copy. If this hash
    // outlived the creation, a caching machine would load the destroyed certificate in place of
    // the new one.
    HashRecord() = Hex("01 14 " + ToHex(Sha1Digest(Bytes(oldCopy.at(kFirstPublicCopy).begin(),
                                                         oldCopy.at(kFirstPublicCopy).end()))));
    uncached.Create(SampleCertificate("another"));
    EXPECT_EQ(ToHex(HashRecord()), "01 00");
    // The old copy is still on the disk, so the emptied record is all that keeps it from being
    // used.
    EXPECT_EQ(ReadDiskCache(), oldCopy);
}

TEST_F(CertificateCache, TakesNoImageWhoseRecordsLieElsewhereThanTheFiles) {
    std::vector<CK_ATTRIBUTE_TYPE> types = sim::AttributeTypesOf(kCertificate);
    // Stored in this order, the file's records have other offsets than those of a certificate with
    // the usual order of types, though the attributes are the same.
    std::ranges::reverse(types);
    sim::Object reversed{kCertificate, types};
    for (const sim::Attribute& attribute : SampleCertificate().attributes) {
        reversed.Set(attribute);
    }
    Store(kCertificate, reversed);
    EmptyDiskCache();

    host.Update(host.Find(kCertificate, "certificate"), {Text(CKA_LABEL, "renamed")});
    EXPECT_EQ(ReadDiskCache(), CacheFiles{});
    EXPECT_EQ(ToHex(HashRecord()), "01 00");
    EXPECT_TRUE(LoadReadsTheCard());
    EXPECT_EQ(NewHost().Labels(), std::vector<std::string>{"renamed"});
}

TEST_F(CertificateCache, GivesNoVersionToAFileThatHasNone) {
    host.Create(SampleCertificate());
    EmptyDiskCache();
    // The version is the end of the file, so without its last byte there is no whole one. The
    // value still loads, but no copy is kept.
    FileAt("PUBLIC", 0x0401).data.pop_back();
    EXPECT_TRUE(LoadReadsTheCard());
    EXPECT_EQ(ReadDiskCache(), CacheFiles{});
}

TEST_F(CertificateCache, IsDoneWithoutWhenItsFolderCannotBeMade) {
    // A plain file with the folder's name keeps the folder from being made. Creating, loading and
    // destroying must work all the same.
    std::ofstream{SandboxAppDataFolder() + "/QenCerts"} << "in the way";
    const ObjectHandle certificate = host.Create(SampleCertificate());
    EXPECT_TRUE(LoadReadsTheCard());
    host.Destroy(certificate);
}

TEST_F(CertificateCache, IsDoneWithoutByAUserWhoHasNoApplicationDataFolder) {
    std::filesystem::remove_all(SandboxAppDataFolder());
    std::ofstream{SandboxAppDataFolder()} << "in the way";
    ASSERT_FALSE(platform::LocalAppDataFolder());
    const ObjectHandle certificate = host.Create(SampleCertificate());
    EXPECT_TRUE(LoadReadsTheCard());
    EXPECT_EQ(Count(kHashUpdate), 0u);
    host.Destroy(certificate);
}

}  // namespace
}  // namespace valcora::test
