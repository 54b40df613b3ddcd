// Replies of the platform API as the program reads them: the envelope
// {"error", "msg", "data"} handed to each request type's reader, the
// preview-card and group-information parsers, and the masking of secrets
// before a reply reaches the log.
#include "fuzz_support.h"

#include <strictjson/strict_json.h>

#include "http/base_info_request.h"
#include "http/black_list_request.h"
#include "http/recall_request.h"
#include "http/room_info_request.h"
#include "http/shut_time_request.h"
#include "http/user_sig_request.h"
#include "http/vod_room_request.h"
#include <velmoclient/redact_secrets.h>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureCoreApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The envelope is read through StrictJson, but a request may read
    // strings inside it with Qt, which leaks the earlier value of a repeated
    // key: only clean text is fed.
    if (!StrictJson::isClean(fuzz::bytes(data, size)))
        return 0;
    static UserSigRequest userSig;
    static BlackListRequest blackList;
    static ShutTimeRequest shutTime;
    static RecallRequest recall;
    const QByteArray body = fuzz::bytes(data, size);
    const QString url = QStringLiteral("https://api.velmo.test/api/v1/im/sig?token=secret");
    for (HttpRequest* request : std::initializer_list<HttpRequest*>{&userSig, &blackList, &shutTime, &recall})
        request->handleEnvelope(body, url);

    RoomInfoRequest::parseCard(body);
    VODRoomRequest::parseCard(body);
    int status = 0;
    QVariantMap info;
    QVariantList notices;
    BaseInfoRequest::parseReply(body, &status, &info, &notices);
    redactSecrets(QString::fromUtf8(body));
    fuzz::drainEvents();
    return 0;
}
