// The texts the C++ layers hand to the window and the desktop, in Chinese
// (no translation installed, as by default) and in English: the same call
// reads the source text or its translation, numbers land where each
// language puts them, and the midnight relabelling, which matches the word
// for yesterday in stored labels, works in both.
#include "chatroom/im_notices.h"
#include "im/im_result_code.h"
#include "chatroom/message_composer.h"
#include "models/time_labels.h"
#include "app/ui_language.h"

#include <QCoreApplication>
#include <QTextDocument>
#include <QTranslator>
#include <QtTest>

namespace {

// A fixed offset of eight hours, so the labels come out the same on any machine whatever its own
// zone.
const QTimeZone kZone(8 * 3600);

qint64 at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute), kZone).toSecsSinceEpoch();
}

// Labels against a fixed "now": 2026-12-03 10:00 local.
TimeLabels labels()
{
    TimeLabels l;
    l.setTimeZone(kZone);
    // Day 3 at 10:00 is "now", so day 3 is today and day 2 is yesterday for every label below.
    l.setClock([] { return at(3, 10, 0); });
    return l;
}

// Each call builds its own TimeLabels, so no label is made after another one.
QString label(int day, int hour, int minute)
{
    TimeLabels l = labels();
    // The stamp is narrowed to int; seconds since epoch in this year still fit in 32 bits.
    return l.next(static_cast<int>(at(day, hour, minute)), false);
}

} // namespace

class TestEnglishTexts : public QObject {
    Q_OBJECT

private:
    // Installed only while English is spoken; null means the source texts, which are Chinese, are
    // shown.
    QTranslator* english = nullptr;

    // Any earlier translator is removed and freed first, so at most one is ever installed; only
    // "en" loads a new one, and any other language leaves the source texts.
    void speak(const QString& language)
    {
        if (english) {
            QCoreApplication::removeTranslator(english);
            delete english;
            english = nullptr;
        }
        if (language == QLatin1String("en")) {
            english = new QTranslator;
            QVERIFY(english->load(UiLanguage::translationFile(language)));
            QCoreApplication::installTranslator(english);
        }
    }

    // Each case gives two rows, named "<name>, zh" and "<name>, en", carrying the same row name to
    // texts().
    static void addLanguages(const char* name, const QString& chinese, const QString& inEnglish)
    {
        QTest::newRow(qPrintable(QStringLiteral("%1, zh").arg(name))) << QString(name) << "zh" << chinese;
        QTest::newRow(qPrintable(QStringLiteral("%1, en").arg(name))) << QString(name) << "en" << inEnglish;
    }

private slots:
    // Runs after each row, so every row starts with no translator installed.
    void cleanup() { speak(QStringLiteral("zh")); }

    void texts_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        addLanguages("morning label", "上午 09:05", "09:05 AM");
        addLanguages("afternoon label", "下午 3:07", "3:07 PM");
        addLanguages("yesterday's label", "昨日 下午 11:30", "Yesterday 11:30 PM");
        addLanguages("connecting", "群聊服务器正在连接", "Connecting to the chat server…");
        addLanguages("send while offline", "网络连接已断开，消息未发出", "Network disconnected, the message was not sent");
        addLanguages("take-back too late", "超过1分钟的发言无法撤回", "Messages older than 1 minute cannot be recalled");
        addLanguages("blank message", "不能发送空白消息", "You cannot send an empty message");
        addLanguages("one new mention", "1 条新提及", "1 new mention");
        addLanguages("three new mentions", "3 条新提及", "3 new mentions");
    }

    // Picks the call by row name; a name that matches no branch leaves `shown` null, which the
    // check at the end reports.
    void texts()
    {
        QFETCH(QString, row);
        QFETCH(QString, language);
        QFETCH(QString, expected);
        speak(language);
        QString shown;
        if (row == QLatin1String("morning label")) {
            // 09:05 on today's date, so only the time shows.
            shown = label(3, 9, 5);
        } else if (row == QLatin1String("afternoon label")) {
            shown = label(3, 15, 7);
        } else if (row == QLatin1String("yesterday's label")) {
            // 23:30 on day 2 is the day before "now", so the label gets the word for yesterday.
            shown = label(2, 23, 30);
        } else if (row == QLatin1String("connecting")) {
            shown = ImNotices::ofNetworkStatus(2);
        } else if (row == QLatin1String("send while offline")) {
            shown = ImNotices::ofSendResult(im_sdk::ResultOffline);
        } else if (row == QLatin1String("take-back too late")) {
            shown = ImNotices::ofRevokeFailure(im_sdk::ResultRevokeTooLate);
        } else if (row == QLatin1String("blank message")) {
            // A whitespace-only document must be refused, and the refusal's text is read back from
            // error().
            MessageComposer composer(nullptr);
            QVERIFY(!composer.compose(QTextDocument(QStringLiteral("   "))));
            shown = composer.error();
        } else if (row.endsWith(QLatin1String("new mention")) || row.endsWith(QLatin1String("new mentions"))) {
            // As the notifier gathers a burst of mentions into one.
            const int count = row.startsWith(QLatin1String("one")) ? 1 : 3;
            // The count fills %n; in English the translation picks the singular form for 1 and the
            // plural form for 3.
            shown = QCoreApplication::translate("MentionNotifier", "%n 条新提及", nullptr, count);
        }
        QVERIFY2(!shown.isNull(), "no such row");
        QCOMPARE(shown, expected);
    }

    // At midnight today's labels become yesterday's and yesterday's get
    // their date, in the language they were made in.
    void midnightRelabelsInEitherLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("yesterday");
        QTest::addColumn<QString>("dated");
        QTest::newRow("zh") << "zh" << "昨日 上午 09:05" << "2026-12-02 上午 09:05";
        QTest::newRow("en") << "en" << "Yesterday 09:05 AM" << "2026-12-02 09:05 AM";
    }

    void midnightRelabelsInEitherLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, yesterday);
        QFETCH(QString, dated);
        speak(language);
        // turnDay is called on a const object and changes only the string it is given.
        const TimeLabels l = labels();
        const int stamp = static_cast<int>(at(2, 9, 5));
        QString shown = label(3, 9, 5);
        // The label was made for today; the first turn makes it yesterday's, the second dates it
        // by the stamp's day, and a third finds nothing left to change.
        QVERIFY(l.turnDay(shown, stamp));
        QCOMPARE(shown, yesterday);
        QVERIFY(l.turnDay(shown, stamp));
        QCOMPARE(shown, dated);
        QVERIFY(!l.turnDay(shown, stamp));
    }
};

// Runs with a QCoreApplication and no GUI; the translators are installed on it.
QTEST_GUILESS_MAIN(TestEnglishTexts)
#include "tst_english_texts.moc"
