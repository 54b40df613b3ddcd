#pragma once

#include <QString>
#include <QStringList>

// Everything VelmoLive reads from its command line.
class LiveOptions {
public:
    // False with a message in `error` when the arguments do not parse.
    bool parse(const QStringList& arguments, QString* error);

    // The request for a running instance ("roomid=X", "show-login",
    // "web-url=URL"), empty when this start is not such a request.
    QString request;

    QString chatRoomPath;
    QString pcenv;
    bool useProxy = false;
    // The user's language setting, handed to the chat room as "--lang=".
    QString language;
    QStringList commands;
    QString instanceName;
    bool openWebUrls = false;

    // With a user name, login asks the platform service (password from the
    // password file) and sends its reply; without, it sends the values below.
    QString user;
    QString passwordFile;

    // What the login and user commands send.
    QString token;
    QString uid;
    qint64 expire = 0;
    QString nickname;
    QString roomId;
    bool hasPhone = false;
};
