/*
 * Computes the officer's response to a challenge. A key of 8 or 16 bytes is first brought to 24,
 * so that one triple-DES call serves all three key lengths.
 */
#include "token/auth/officer_key.h"

#include "core/crypto/des_engine.h"

namespace valcora {

// Under three equal keys, triple DES is single DES.
OfficerChallenge AnswerOfficerChallenge(ByteView key, const OfficerChallenge& challenge) {
    OfficerChallenge response{};
    const SecureBytes expanded = ExpandOfficerKey(key);
    if (expanded.size() == kOfficerKeySize) {
        const ByteView keys{expanded};
        TripleDes3KeyEncryptEcb(keys.first<kDesKeySize>(), keys.subspan<kDesKeySize, kDesKeySize>(),
                                keys.last<kDesKeySize>(), challenge, response);
    }
    return response;
}

SecureBytes ExpandOfficerKey(ByteView key) {
    ByteWriter expanded;
    expanded.Append(key);
    // With A and B of eight bytes each, the 16 bytes AB become ABA, and the 8 bytes A become AAA.
    if (key.size() == kDesKeySize || key.size() == 2 * kDesKeySize) {
        while (expanded.Size() < kOfficerKeySize) {
            expanded.Append(key.first(kDesKeySize));
        }
    }
    return expanded.Take();
}

}  // namespace valcora
