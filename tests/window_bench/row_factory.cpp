/*
 * Builds chat rows of the kind a busy room shows, as QVariantMaps for the window benches. The
 * constructor writes every picture into the folder once, and row(n) refers to them by file URL.
 * Which parts a row gets depends only on remainders of n, so the same n always gives the same row.
 * For example, n=0 matches the emoticon, link, doubling, time label and anchor rules all at once.
 */
#include "row_factory.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QUrl>
#include <QVariantList>

RowFactory::RowFactory(const QString& folder) : folder_(folder)
{
    // One colour per avatar; rows pick an avatar by n modulo the number of avatars.
    const char* colours[] = {"#4a90d9", "#f5a623", "#7ed321", "#9013fe", "#d0021b"};
    for (int i = 0; i < 5; ++i)
        avatars_ << writePicture(QString("avatar%1.png").arg(i), 80, 80, colours[i]);
    emoticon_ = writePicture("smile.png", 48, 48, "#f8e71c");
    picture_ = writePicture("photo.png", 640, 480, "#50e3c2");
    cardImage_ = writePicture("card.png", 128, 128, "#bd10e0");
}

QString RowFactory::writePicture(const QString& name, int width, int height, const char* colour) const
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor(colour));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::white, 4));
    // A white ring drawn over the fill, so each picture is not one flat colour.
    painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
    painter.end();
    const QString path = folder_ + "/" + name;
    image.save(path);
    // A file URL rather than a path, because rows use it as an img src and as image sources.
    return QUrl::fromLocalFile(path).toString();
}

static QVariantMap textPart(const QString& html, const QString& plain)
{
    return {{"type", 0}, {"content", html}, {"copyContent", plain}};
}

QVariantMap RowFactory::row(int n) const
{
    QVariantList parts;
    QString plain = QString("第%1条 晚上好，今天的直播真不错，大家一起来聊聊吧").arg(n);
    QString html = plain.toHtmlEscaped();
    // Every third row gets an inline emoticon at 24x24.
    if (n % 3 == 0)
        html += QString(" <img src=\"%1\" width=\"24\" height=\"24\">").arg(emoticon_);
    // Every eighth row gets a link, added to both the HTML and the plain text so the copied text
    // matches.
    if (n % 8 == 0) {
        const QString link = QString("https://live.example.net/%1").arg(8800 + n % 100);
        html += QString(" <a href=\"%1\">%1</a>").arg(link);
        plain += " " + link;
    }
    // Doubles the HTML around a line break, taller rows for n=0, 13, 26 and so on.
    if (n % 13 == 0)
        html += "<br>" + html;
    parts << textPart(html, plain);
    // A picture part for n = 5, 15, 25 and so on.
    if (n % 10 == 5)
        parts << QVariantMap{{"type", 1}, {"content", picture_}, {"preview", picture_}, {"imgIndex", 0}};
    // A link card for n = 7, 32, 57 and so on.
    if (n % 25 == 7)
        parts << QVariantMap{{"type", 4}, {"img", cardImage_}, {"title", "一篇文章"},
                             {"desc", "关于今晚直播的长篇介绍"}, {"url", "https://example.org/a"}};

    QVariantMap row;
    row["Content"] = parts;
    row["NickName"] = QString("观众%1").arg(n % 97);
    row["Uid"] = QString::number(100000 + n % 97);
    row["Avatar"] = avatars_[n % avatars_.size()];
    // Every twentieth row carries a time label made from n: n=100 gives 100/60%24=1 and 100%60=40,
    // so the label is "01:40".
    row["Time"] = n % 20 == 0 ? QString("%1:%2").arg(n / 60 % 24, 2, 10, QChar('0')).arg(n % 60, 2, 10, QChar('0'))
                              : QString();
    // The multiple-of-50 test comes first: n=150 gets 3, n=45 gets 2, and most rows get 0.
    row["AdminIdentity"] = n % 50 == 0 ? 3 : n % 15 == 0 ? 2 : 0;
    row["RoomId"] = n % 7 == 0 ? QString::number(5000 + n) : QString("0");
    row["IsSelf"] = n % 11 == 0;
    row["RevorkType"] = n % 101 == 0 ? 2 : 0;
    row["MsgUniqueId"] = QString::number(1000000 + n);
    row["MsgSeq"] = QString::number(n + 1);
    row["MsgStatus"] = 2;
    row["FirstLineMsg"] = plain.left(20);
    // Rows with n%20==9 reply to the row three before them: n=29 refers to MsgUniqueId 1000026 and
    // nickname index 26.
    if (n % 20 == 9)
        row["Custom_data"] = QVariantMap{{"replyMsgId", QString::number(1000000 + n - 3)},
                                         {"replyName", QString("观众%1").arg((n - 3) % 97)},
                                         {"replyContent", "之前说的那句话"}};
    return row;
}
