// Handles on things that the card API makes and takes back. They carry no behaviour of their own.
#pragma once

#include <vector>

#include "valcora/types.h"

namespace valcora {

// The access rules to create a card file with.
class IAccessCondition {
public:
    virtual ~IAccessCondition() = default;
};

class IEFAccessCondition : public IAccessCondition {};   // An elementary file.
class IDFAccessCondition : public IAccessCondition {};   // A folder.
class IDOFAccessCondition : public IAccessCondition {};  // A data-object file.
class IIEFAccessCondition : public IAccessCondition {};  // An internal file: a key or a PIN.

// A piece of data on its way into a digest.
class IDigestDataChunk {
public:
    virtual ~IDigestDataChunk() = default;

    std::vector<u8> data;
};

}  // namespace valcora
