#include "cardlib/flat/files.h"

#include "cardlib/flat/command_frame.h"

namespace valcora {

using TirelLib::IFactory;

TirelResult TirelActivateFile(TirelTalkerHandle talker, u16 fid, u8 p1, const u8* data, u32 dataLen,
                              u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewActivateFileApdu, fid, p1, data, dataLen);
}

TirelResult TirelDeleteFile(TirelTalkerHandle talker, u16 fid, u8 p1, const u8* data, u32 dataLen,
                            u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewDeleteFileApdu, fid, p1, data, dataLen);
}

TirelResult TirelReadRecord(TirelTalkerHandle talker, u8 sfi, u8 mode, u8 record, u16 le, u8* reply,
                            u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewReadRecordApdu, sfi,
                                                                       mode, record, le);
}

TirelResult TirelGetData(TirelTalkerHandle talker, u16 tag, u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewGetDataApdu, tag);
}

TirelResult TirelPutData(TirelTalkerHandle talker, u16 tag, const u8* data, u32 dataLen, u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewPutDataApdu, tag, data, dataLen);
}

TirelResult TirelReadBinaryWithPath(TirelTalkerHandle talker, u16 le, const u8* pathData, u32 pathDataLen,
                                    u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(&IFactory::NewReadBinaryWithPathApdu,
                                                                       le, pathData, pathDataLen);
}

TirelResult TirelWriteBinaryWithPath(TirelTalkerHandle talker, const u8* pathData, u32 pathDataLen,
                                     u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewWriteBinaryWithPathApdu, pathData, pathDataLen);
}

TirelResult TirelUpdateBinaryWithPath(TirelTalkerHandle talker, u8 p2, const u8* pathData, u32 pathDataLen,
                                      u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewUpdateBinaryWithPathApdu, p2, pathData, pathDataLen);
}

TirelResult TirelFileOperation(TirelTalkerHandle talker, u8 p1, u8 p2, const u8* data, u32 dataLen,
                               u16* sw) noexcept {
    return CommandFrame{talker, sw}.Send(&IFactory::NewFileOperationApdu, p1, p2, data, dataLen);
}

TirelResult TirelGetVerificationTicket(TirelTalkerHandle talker, u8* reply, u32* replyLen, u16* sw) noexcept {
    return CommandFrame{talker, sw, ReplyBuffer{reply, replyLen}}.Send(
        &IFactory::NewGetVerificationTicketApdu);
}

TirelResult TirelSelectEFGetFCI(TirelTalkerHandle talker, u16 fid, u8* reply, u32* replyLen,
                                u16* sw) noexcept {
    const CommandFrame frame{.talker = talker,
                             .sw = sw,
                             .reply = ReplyBuffer{reply, replyLen},
                             .errors = CatchList::SelectAndParse};
    return frame.Send(&IFactory::NewSelectEFApdu, fid, /*p2=*/0);
}

}  // namespace valcora
