#include "message_part.h"

#include <QQmlEngine>

void MessagePart::registerForQml()
{
    qmlRegisterUncreatableMetaObject(MessagePart::staticMetaObject, "Velmo", 1, 0, "MessagePart",
                                     QStringLiteral("MessagePart only names the kinds of message part"));
}
