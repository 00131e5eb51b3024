#include "cardlib/transport/command_fields.h"

#include "cardlib/command_format.h"

namespace valcora {
namespace {

struct CutShort {};

std::optional<CommandFields> ReadFields(BasicByteReader<CutShort> reader) {
    CommandFields fields{.header = reader.Take(TirelLib::kCommandHeaderSize)};
    if (reader.AtEnd()) {
        return fields;
    }

    // The extended form opens with a zero, which is a short Le only when nothing follows it.
    auto afterMarker = reader;
    fields.shortForm = afterMarker.U8() != 0 || afterMarker.AtEnd();
    if (!fields.shortForm) {
        reader = afterMarker;
    }

    const std::size_t lengthSize = fields.shortForm ? 1 : 2;
    if (reader.Remaining() > lengthSize) {
        fields.data = reader.Take(fields.shortForm ? reader.U8() : reader.U16());
        if (fields.data.empty()) {
            return std::nullopt;
        }
    }
    if (!reader.AtEnd()) {
        fields.le = reader.Take(lengthSize);
    }
    return reader.AtEnd() ? std::optional{fields} : std::nullopt;
}

}  // namespace

std::optional<CommandFields> SplitCommand(ByteView command) {
    try {
        return ReadFields(BasicByteReader<CutShort>{command});
    } catch (const CutShort&) {
        return std::nullopt;
    }
}

}  // namespace valcora
