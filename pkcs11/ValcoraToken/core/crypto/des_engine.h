// DES and triple DES encryption through the one engine of the process. Each operation holds the DES lock,
// the innermost of all locks, and leaves no key behind. `in` and `out` may be the same bytes.
#pragma once

#include "core/crypto/des_cipher.h"

namespace valcora {

// Creates the DES lock unless it exists. The operations below see to that themselves.
void InitDesLock();

void DesEncryptBlock(DesKeyView key, DesBlockView in, MutableDesBlockView out);

// Two-key triple DES: encrypts under k1, decrypts under k2, encrypts under k1.
void TripleDesEncryptBlock(DesKeyView k1, DesKeyView k2, DesBlockView in, MutableDesBlockView out);

// Three-key triple DES of each block by itself. ckeDataLenRange unless `in` is whole blocks and `out` as
// long.
void TripleDes3KeyEncryptEcb(DesKeyView k1, DesKeyView k2, DesKeyView k3, ByteView in, MutableByteView out);

}  // namespace valcora
