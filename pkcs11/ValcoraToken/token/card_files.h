// The card API's file and data-object transfers, with views and values for its pointers and lengths.
#pragma once

#include "core/bytes.h"
#include "valcora/access_conditions.h"
#include "valcora/card_api.h"

namespace valcora {

// Up to `length` bytes; fewer when the file ends first.
Bytes ReadFileBytes(ICardAPI& card, const IFID& path, u16 offset, u16 length);

// Fills all of `out`, with zeros past the file's end. A failure leaves it as it was.
void ReadFilePadded(ICardAPI& card, const IFID& path, u16 offset, MutableByteView out);

// In these three, more than 65,535 bytes are ckeGeneralError.
void UpdateFileBytes(ICardAPI& card, const IFID& path, u16 offset, ByteView bytes);
// Creates a transparent file of just this content.
void CreateFileWith(ICardAPI& card, const IFID& path, const IEFAccessCondition& access, ByteView content);
// An empty PathFID writes to what is selected, such as the folder that has just answered a read.
void WriteDataObject(ICardAPI& card, const IFID& path, u16 tag, ByteView value);

// Creates an empty data-object file and selects it.
void CreateDataObjectFile(ICardAPI& card, const IFID& folder, u16 file,
                          const ValcoraDOFAccessCondition& access);

}  // namespace valcora
