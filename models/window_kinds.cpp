/*
 * Makes the chat window's enum namespaces readable from QML as module Velmo 1.0, each under its
 * own name. It registers them as uncreatable: QML can read their values by name but cannot create
 * an instance. The given message is reported if it tries.
 */
#include "models/window_kinds.h"

#include "models/message_part.h"

#include <QQmlEngine>

namespace {

// The message names the kind, e.g. "SendState only names kinds".
void registerKind(const QMetaObject& kind, const char* name)
{
    qmlRegisterUncreatableMetaObject(kind, "Velmo", 1, 0, name,
                                     QStringLiteral("%1 only names kinds").arg(QLatin1String(name)));
}

} // namespace

// Call it once before QML that uses these names is loaded.
void registerWindowKindsForQml()
{
    qmlRegisterUncreatableMetaObject(MessagePart::staticMetaObject, "Velmo", 1, 0, "MessagePart",
                                     QStringLiteral("MessagePart only names the kinds of message part"));
    registerKind(SendState::staticMetaObject, "SendState");
    registerKind(MemberRole::staticMetaObject, "MemberRole");
    registerKind(MenuKind::staticMetaObject, "MenuKind");
    registerKind(NoticeKind::staticMetaObject, "NoticeKind");
    registerKind(TopButton::staticMetaObject, "TopButton");
    registerKind(BasicInfoReason::staticMetaObject, "BasicInfoReason");
    registerKind(MenuClick::staticMetaObject, "MenuClick");
    registerKind(AdminChange::staticMetaObject, "AdminChange");
    registerKind(BlackListReach::staticMetaObject, "BlackListReach");
    registerKind(WindowDelay::staticMetaObject, "WindowDelay");
}
