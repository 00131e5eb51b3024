// The random source of a test that links test_scripted_random. It hands out the queued bytes in order and
// fails every request for more than are queued, so that a test knows each byte drawn and can make the
// system's generator fail.
#pragma once

#include <vector>

#include "core/bytes.h"

namespace valcora::test {

void QueueRandomBytes(ByteView bytes);

// The sizes of the requests since the last call, failed ones included; the queue is left empty.
std::vector<std::size_t> TakeRandomRequests();

}  // namespace valcora::test
