#include "core/crypto/des_engine.h"

#include <algorithm>

#include "core/error_handling.h"
#include "valcora/lockable.h"

namespace valcora {
namespace {

class DesEngine {
public:
    // Made by whichever thread comes first; a failure leaves the next caller to try again.
    static DesEngine& Instance() {
        static DesEngine engine;
        return engine;
    }

    // Takes every block through the keys in turn: the first encrypts, the second decrypts, the third
    // encrypts.
    void Encrypt(std::initializer_list<DesKeyView> keys, ByteView in, MutableByteView out) {
        if (in.size() % kDesBlockSize != 0 || out.size() != in.size()) {
            throw ckeDataLenRange{};
        }
        PlainHold hold{m_lock};
        Transform(keys, in, out);
        hold.Unlock();
    }

private:
    DesEngine() { m_lock.Init(); }

    void Transform(std::initializer_list<DesKeyView> keys, ByteView in, MutableByteView out) {
        const ScopeExit forgetKey{[&] { m_cipher.Done(); }};
        if (in.data() != out.data()) {
            std::ranges::copy(in, out.begin());
        }
        bool encrypting = true;
        for (const DesKeyView key : keys) {
            m_cipher.SetKey(key);
            for (std::size_t offset = 0; offset < out.size(); offset += kDesBlockSize) {
                const MutableDesBlockView block = out.subspan(offset).first<kDesBlockSize>();
                encrypting ? m_cipher.EncryptBlock(block) : m_cipher.DecryptBlock(block);
            }
            encrypting = !encrypting;
        }
    }

    CLockable m_lock;
    DesCipher m_cipher;
};

}  // namespace

void InitDesLock() {
    DesEngine::Instance();
}

void DesEncryptBlock(DesKeyView key, DesBlockView in, MutableDesBlockView out) {
    DesEngine::Instance().Encrypt({key}, in, out);
}

void TripleDesEncryptBlock(DesKeyView k1, DesKeyView k2, DesBlockView in, MutableDesBlockView out) {
    DesEngine::Instance().Encrypt({k1, k2, k1}, in, out);
}

void TripleDes3KeyEncryptEcb(DesKeyView k1, DesKeyView k2, DesKeyView k3, ByteView in, MutableByteView out) {
    DesEngine::Instance().Encrypt({k1, k2, k3}, in, out);
}

}  // namespace valcora
