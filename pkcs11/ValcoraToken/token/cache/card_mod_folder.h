// The card-module folder, which holds the two counters that tell every process when its view of the card is
// out of date. These functions go to the card every time; ValcoraToken puts the copies in front of them.
#pragma once

#include "core/bytes.h"
#include "valcora/card_api.h"

namespace valcora {

// The administration exports make the folder without the second counter file, which nothing here reads.
enum class CardModFiles { All, WithoutSecondCounters };

struct CardCounters {
    u32 objects;
    u8 pins;

    friend bool operator==(const CardCounters&, const CardCounters&) = default;
};

// Makes the folder inside the current one, its counter file holding these counters from the start.
void CreateCardModuleFiles(ICardAPI& card, u8 authMode, CardModFiles files, CardCounters counters);

// Selects the folder. A card that lacks it gets one in the public zone, with both counters 0, and the answer
// is true.
bool SelectOrCreateCardModFolder(ICardAPI& card, u8 authMode, CardModFiles files);

// The card id file as it is, up to a size that holds ours: a new folder's has random bytes of its own, so a
// login that outlives the folder that it saw learns of the new one whatever its counters say. Other software
// may write the file in a layout of its own. A missing file fails as a read of any missing file does.
Bytes ReadCardIdFile(ICardAPI& card);

// Both counters in one command. A file too short to hold them is ckeDeviceError.
CardCounters ReadCardCounters(ICardAPI& card);

// A file too short to hold this counter is ckeDeviceError.
u32 ReadCardObjectChangeCounter(ICardAPI& card);
void WriteCardObjectChangeCounter(ICardAPI& card, u32 value);

// A file too short to hold this counter gives 0.
u8 ReadCardPinChangeCounter(ICardAPI& card);
void WriteCardPinChangeCounter(ICardAPI& card, u8 value);

}  // namespace valcora
