/*
 * Builds one regular expression per configured host, live room and video, and sorts a link by
 * which pattern matches it whole and exactly once. The live-room pattern is tried first, and a
 * link neither matches stays a web page with no id.
 */
#include "chatroom/link_classifier.h"

#include <QVector>
#include <velmoclient/api_manager.h>

namespace {

// The patterns put their own scheme in front of the host.
QString bareHost(const QString& host)
{
    const int scheme = host.indexOf(QLatin1String("://"));
    return scheme < 0 ? host : host.mid(scheme + 3);
}

struct Span {
    int start;
    int length;
};

void collect(const QRegularExpression& pattern, const QString& link, QVector<Span>& spans)
{
    // An unset pattern (its host was empty) adds no span, so it can never match.
    if (!pattern.isValid() || pattern.pattern().isEmpty())
        return;
    auto it = pattern.globalMatch(link);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        spans.append({m.capturedStart(), m.capturedLength()});
    }
}

bool soleWholeMatch(const QVector<Span>& spans, const QString& link)
{
    // Two matches, or extra text around one match, leave the link unclassified as that kind.
    return spans.size() == 1 && spans.first().length == link.size();
}

} // namespace

LinkClassifier::LinkClassifier(const QString& liveRoomHost, const QString& videoHost)
    : liveRoomHost_(liveRoomHost)
    , videoHost_(videoHost)
{
    // An environment without a host must not make every link a room or video.
    if (!bareHost(liveRoomHost).isEmpty()) {
        livePattern_.setPattern(QStringLiteral("https?://") + QRegularExpression::escape(bareHost(liveRoomHost))
                                + QStringLiteral("/(topic/)?[A-Za-z0-9?_=]+\\d+"));
    }
    if (!bareHost(videoHost).isEmpty()) {
        videoPattern_.setPattern(QStringLiteral("https?://") + QRegularExpression::escape(bareHost(videoHost))
                                 + QStringLiteral("/show/[A-Za-z0-9]+"));
    }
}

LinkClassifier LinkClassifier::fromEnvironment()
{
    const ApiEnvironment& env = ApiManager::getInstance()->environment();
    return LinkClassifier(env.liveRoomHost, env.videoHost);
}

LinkClassifier::Result LinkClassifier::classify(const QString& link) const
{
    QVector<Span> spans;
    collect(livePattern_, link, spans);
    if (soleWholeMatch(spans, link)) {
        static const QRegularExpression digitsAtEnd(QStringLiteral("\\d+$"));
        // The room number is the run of digits ending the link: ".../topic/abc123" gives "123".
        return {LinkKind::LiveRoom, digitsAtEnd.match(link).captured()};
    }
    // The live pattern's spans stay in the list, so a link the live pattern matched at all cannot
    // come out as a video.
    collect(videoPattern_, link, spans);
    if (soleWholeMatch(spans, link)) {
        // The id is whatever follows the last slash: ".../show/Ab12" gives "Ab12".
        const QString id = link.mid(link.lastIndexOf(QLatin1Char('/')) + 1);
        if (!id.isEmpty())
            return {LinkKind::Video, id};
    }
    return {};
}
