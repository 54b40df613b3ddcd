#pragma once

#include "models/link_kind.h"

#include <QRegularExpression>
#include <QString>

// Sorts the one platform link of a message into live room, video or other
// page, which decides the preview card it gets.
class LinkClassifier {
public:
    struct Result {
        // Video, LiveRoom or WebPage.
        LinkKind kind = LinkKind::WebPage;
        // Room number for a live room, video id for a video; empty otherwise.
        QString id;
    };

    // Hosts as the environment names them, with or without scheme
    // ("https://live.example:8443" or "live.example:8443").
    LinkClassifier(const QString& liveRoomHost, const QString& videoHost);
    // The hosts of the selected API environment.
    static LinkClassifier fromEnvironment();

    Result classify(const QString& link) const;

    bool sameHosts(const QString& liveRoomHost, const QString& videoHost) const
    {
        return liveRoomHost == liveRoomHost_ && videoHost == videoHost_;
    }

private:
    QString liveRoomHost_;
    QString videoHost_;
    QRegularExpression livePattern_;
    QRegularExpression videoPattern_;
};
