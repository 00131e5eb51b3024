// The flat card interface: one plain function for each reader operation and each card command.
//
// What holds for every command function:
// - The talker comes first and the status word last. No exception leaves the function.
// - Success means that the command was exchanged. The caller judges the status word, which may be a refusal.
// - A reply count holds the buffer's capacity on entry and the reply's length afterwards. A reply that is
//   too long fills the buffer, keeps the count and fails, with the status word already stored.
// - Unless the function needs it, an input with a null pointer or a length of 0 is left out of the command.
// - A function that sends several commands opens no transaction; the caller holds one.
#pragma once

#include "cardlib/flat/access_conditions.h"
#include "cardlib/flat/authentication.h"
#include "cardlib/flat/creation.h"
#include "cardlib/flat/envelope.h"
#include "cardlib/flat/files.h"
#include "cardlib/flat/keys.h"
#include "cardlib/flat/reader.h"
#include "cardlib/flat/result.h"
#include "cardlib/flat/selection.h"
