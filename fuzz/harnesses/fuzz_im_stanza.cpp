// Group traffic as the IM library receives it from the server: messages
// (payloads, group tips, take-backs, archive results, subjects, errors) and
// presences, fed through the library's test entry point. The input is one
// stanza or several under one root element; the listeners' JSON must parse.
#include "fuzz_support.h"

#include <im_client.h>

#include <QDomDocument>
#include <QJsonDocument>

#include <cstdlib>

namespace {

void mustBeJsonArray(const QByteArray& json)
{
    if (!QJsonDocument::fromJson(json).isArray())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::ensureCoreApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QDomDocument document;
    if (!document.setContent(fuzz::bytes(data, size), true))
        return 0;
    {
        ImClient client;
        client.setUpForTest(QStringLiteral("alice"), QStringLiteral("groups.velmo.test"),
                            {QStringLiteral("platform-admin")});
        client.setNewMessageListener(mustBeJsonArray);
        client.setRevokeListener(mustBeJsonArray);
        client.setGroupTipsListener(mustBeJsonArray);
        const QDomElement root = document.documentElement();
        const bool several = root.tagName() != QLatin1String("message") && root.tagName() != QLatin1String("presence");
        if (several) {
            for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
                client.receiveForTest(e);
                fuzz::drainEvents();
            }
        } else {
            client.receiveForTest(root);
        }
        fuzz::drainEvents();
    }
    fuzz::drainEvents();
    return 0;
}
