/*
 * Drives two member processes over a started stack and judges what became of their messages. Each
 * query sends a command and waits for the matching event, and rowsWith and stateOf turn the rows
 * into per-text states. count tallies those into Figures, settled polls until nothing is pending
 * or lost, and settleAndCheck asserts the result. Each check ends with checkRecovered, which bumps
 * round so that its texts are unique per call.
 */
#include "faults_fixture.h"

#include <QTest>

#include <algorithm>

bool FaultsFixture::open(HarnessProcess& member, const QString& user)
{
    // Each member gets the user's password from the stack, the shared group and a folder of its
    // own; opening succeeds only once a "self" event arrives within 60 s.
    if (!member.start(user, stack.passwords.value(user), kGroup, stack.path("member-" + user)))
        return false;
    return !member.waitForEvent("self", 0, 60000).isEmpty();
}

QJsonArray FaultsFixture::rowsOf(HarnessProcess& member)
{
    // Taking the event count before the command means only a "rows" event answering this command
    // is accepted, not an earlier one.
    const int from = member.eventCount();
    member.command({{"cmd", "rows"}});
    return member.waitForEvent("rows", from, 20000).value("rows").toArray();
}

int FaultsFixture::stateOf(const QJsonObject& row)
{
    const int status = row.value("MsgStatus").toInt();
    const bool answered = row.value("MsgUniqueId").toString() != QLatin1String("0");
    // Status 2 with MsgUniqueId "0" yields 1 (sending), status 2 with any other id stays 2, and
    // status 3 stays 3.
    return status == kStatusSent && !answered ? kStatusSending : status;
}

QMap<QString, QList<int>> FaultsFixture::rowsWith(const QJsonArray& rows, const QString& prefix)
{
    QMap<QString, QList<int>> out;
    for (const QJsonValue& v : rows) {
        const QJsonObject row = v.toObject();
        const QString text = row.value("FirstLineMsg").toString();
        if (text.startsWith(prefix))
            out[text].append(stateOf(row));
    }
    return out;
}

QStringList FaultsFixture::textsInOrder(const QJsonArray& rows, const QString& prefix)
{
    QStringList out;
    for (const QJsonValue& v : rows) {
        const QString text = v.toObject().value("FirstLineMsg").toString();
        if (text.startsWith(prefix))
            out.append(text);
    }
    return out;
}

void FaultsFixture::count(const QStringList& texts, const QMap<QString, QList<int>>& atSender,
                          const QMap<QString, QList<int>>& atOther, Figures& f)
{
    for (const QString& text : texts) {
        const QList<int> own = atSender.value(text);
        const int there = atOther.value(text).size();
        // With own states [2,2] and three rows at the other member, this adds 1 + 2 = 3.
        f.duplicated += std::max(0, int(own.size()) - 1) + std::max(0, there - 1);
        f.shown += there;
        if (own.contains(kStatusSent)) {
            ++f.sent;
            f.lost += there == 0;
        } else {
            f.failed += own.contains(kStatusFailed);
            f.pending += own.contains(kStatusSending);
            f.phantom += there > 0;
        }
    }
}

Figures FaultsFixture::figures(const QString& viewerPrefix, const QStringList& viewerTexts,
                               const QString& moderatorPrefix, const QStringList& moderatorTexts)
{
    const QJsonArray v = rowsOf(viewer);
    const QJsonArray m = rowsOf(moderator);
    Figures f;
    // Each side's texts are judged by its own rows as sender and the other side's rows as
    // receiver.
    count(viewerTexts, rowsWith(v, viewerPrefix), rowsWith(m, viewerPrefix), f);
    count(moderatorTexts, rowsWith(m, moderatorPrefix), rowsWith(v, moderatorPrefix), f);
    return f;
}

Figures FaultsFixture::settled(const QString& viewerPrefix, const QStringList& viewerTexts,
                               const QString& moderatorPrefix, const QStringList& moderatorTexts)
{
    Figures f;
    // On time-out the last figures are returned unchanged, and the callers' checks then fail on
    // them.
    static_cast<void>(QTest::qWaitFor(
        [&] {
            f = figures(viewerPrefix, viewerTexts, moderatorPrefix, moderatorTexts);
            return f.pending == 0 && f.lost == 0;
        },
        90000));
    return f;
}

void FaultsFixture::log(const char* scenario, const Figures& f)
{
    qInfo("%s: sent %d, shown %d, failed %d, duplicated %d (lost %d, shown though failed %d, pending %d)",
          scenario, f.sent, f.shown, f.failed, f.duplicated, f.lost, f.phantom, f.pending);
}

void FaultsFixture::settleAndCheck(const char* scenario, const QString& viewerPrefix,
                                   const QStringList& viewerTexts, const QString& moderatorPrefix,
                                   const QStringList& moderatorTexts)
{
    const Figures f = settled(viewerPrefix, viewerTexts, moderatorPrefix, moderatorTexts);
    log(scenario, f);
    QCOMPARE(f.pending, 0);
    QCOMPARE(f.lost, 0);
    QCOMPARE(f.phantom, 0);
    QCOMPARE(f.duplicated, 0);
    // Every listed text must end either sent or failed, and shown equal to sent means each sent
    // one arrived exactly once.
    QCOMPARE(f.sent + f.failed, int(viewerTexts.size() + moderatorTexts.size()));
    QCOMPARE(f.shown, f.sent);
    checkRecovered();
}

int FaultsFixture::loginStatusOf(HarnessProcess& member)
{
    const int from = member.eventCount();
    member.command({{"cmd", "loginStatus"}});
    // Returns -1 when the answer has no status, including when no answer came in time.
    return member.waitForEvent("loginStatus", from, 20000).value("status").toInt(-1);
}

bool FaultsFixture::takesSendsAgain(HarnessProcess& member, const QString& who)
{
    QElapsedTimer waited;
    waited.start();
    // The 60 s budget is checked only between attempts, so a last attempt may wait up to 20 s
    // longer.
    for (int attempt = 1; waited.elapsed() < 60000; ++attempt) {
        // Folding in who, round and attempt keeps each text unique, for example "ready-v-2-3.", so
        // earlier attempts' rows never match.
        const QString text = QString("ready-%1-%2-%3.").arg(who).arg(round).arg(attempt);
        member.command({{"cmd", "send"}, {"text", text}});
        QList<int> states;
        const bool answered = QTest::qWaitFor(
            [&] {
                states = rowsWith(rowsOf(member), text).value(text);
                return states.contains(kStatusSent) || states.contains(kStatusFailed);
            },
            20000);
        if (answered && states.contains(kStatusSent))
            return true;
        QTest::qWait(500);
    }
    return false;
}

void FaultsFixture::checkRecovered()
{
    ++round;
    QTRY_VERIFY_WITH_TIMEOUT(loginStatusOf(viewer) == kLoggedIn && loginStatusOf(moderator) == kLoggedIn, 60000);
    QVERIFY2(takesSendsAgain(viewer, "v"), "the viewer's room took no send within 60 s");
    QVERIFY2(takesSendsAgain(moderator, "m"), "the moderator's room took no send within 60 s");
    const QStringList fromViewer{QString("probe-v-%1.").arg(round)};
    const QStringList fromModerator{QString("probe-m-%1.").arg(round)};
    viewer.command({{"cmd", "send"}, {"text", fromViewer.first()}});
    moderator.command({{"cmd", "send"}, {"text", fromModerator.first()}});
    // Each probe text is its own prefix, so only that one message is counted.
    const Figures f = settled(fromViewer.first(), fromViewer, fromModerator.first(), fromModerator);
    log(qPrintable(QString("probes of round %1").arg(round)), f);
    QCOMPARE(f.pending, 0);
    QCOMPARE(f.lost, 0);
    QCOMPARE(f.failed, 0);
    QCOMPARE(f.duplicated, 0);
    QCOMPARE(f.sent, 2);
    QCOMPARE(f.shown, 2);
}

void FaultsFixture::initTestCase()
{
    // The lifetime is set before the stack starts.
    stack.userSigLifetimeSeconds = kSignatureSeconds;
    QVERIFY2(stack.start(), qPrintable(stack.errorString()));
    QVERIFY(open(viewer, "viewer"));
    QVERIFY(open(moderator, "moderator"));
    // This first recovery check confirms that messages flow both ways before any fault test runs.
    checkRecovered();
}

void FaultsFixture::cleanupTestCase()
{
    // Each member process must exit with code 0, and the stack stops only after both members.
    QCOMPARE(viewer.stop(), 0);
    QCOMPARE(moderator.stop(), 0);
    stack.stop();
}
