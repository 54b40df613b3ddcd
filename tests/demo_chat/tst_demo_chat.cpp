/*
 * Runs the demo chat tool as a child process against a stack started once per test case, then
 * checks what reached the group by reading its archive as the owner. The runTool helper launches
 * the tool with the local environment and its own state directory, waits for it to finish and
 * returns the exit code together with the merged output. The groupHistory helper logs in as the
 * owner over the IM test client and returns up to 50 archived messages sorted by sequence number.
 * The checks cover a refused login, the scripted opening conversation, a numbered flood, and
 * option errors that the tool must reject before it does anything.
 */
#include "im_test_user.h"
#include "chatroom/link_classifier.h"
#include "platform_call.h"
#include "stack_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSet>
#include <QTest>

#include <algorithm>

namespace {

// The group the tool posts into, and the user ids of the owner and the moderator as they appear in
// message_sender and in @-mention arrays.
const QString kGroup = QStringLiteral("10001");
const QString kAnchorUid = QStringLiteral("100001");
const QString kModeratorUid = QStringLiteral("100002");

// Result of one tool run; an exitCode of -1 means the process did not exit normally (it crashed or
// was killed after the time-out).
struct Run {
    int exitCode = -1;
    QString output;
};

// Concatenates the text_elem_content of each element in order; elements without that field add an
// empty string, so a message with no text elements gives "".
QString textOf(const QJsonObject& message)
{
    QString text;
    for (const QJsonValue& elem : message.value("message_elem_array").toArray())
        text += elem.toObject().value("text_elem_content").toString();
    return text;
}

} // namespace

class TstDemoChat : public QObject {
    Q_OBJECT

private:
    StackFixture stack;

    // Blocks for up to two minutes; every caller checks exitCode, so a hang shows up as -1 and not
    // as a stuck test.
    Run runTool(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessChannelMode(QProcess::MergedChannels);
        // The fixture names its environment file in $VELMO_ENVIRONMENTS,
        // which the tool inherits.
        tool.start(DEMO_CHAT_PATH, QStringList{"--pcenv=local", "--state", stack.path("tool-state")} + arguments);
        // On time-out the process is killed and then reaped, so exitStatus reports a crash and the
        // run counts as failed.
        if (!tool.waitForFinished(120000)) {
            tool.kill();
            tool.waitForFinished();
        }
        const Run run{tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1, QString::fromUtf8(tool.readAll())};
        // A failure message is cut short by the test library: the whole
        // output goes to the log.
        if (run.exitCode != 0)
            qWarning().noquote() << "demo tool output:\n" << run.output;
        return run;
    }

    // The group's archive as the owner sees it, oldest first.
    QList<QJsonObject> groupHistory()
    {
        // The owner signs in with a signature fetched from the platform using the owner's token,
        // then joins the group before it can read the history.
        ImTestUser anchor(StackFixture::kAppId, stack.path("im/anchor"));
        const QString sig =
            PlatformCall(ApiUserSig).call(true, {}, stack.token("anchor")).data.toObject().value("sig").toString();
        // Any login or join failure returns an empty list, the same result as an empty group.
        if (anchor.login(kAnchorUid, sig).code != 0 || anchor.join(kGroup).code != 0)
            return {};
        QList<QJsonObject> out;
        for (const QJsonValue& v : anchor.history(kGroup, 50).array())
            out.append(v.toObject());
        // History order from the server is not relied on; message_seq is a JSON number, so it is
        // compared as a double.
        std::sort(out.begin(), out.end(), [](const QJsonObject& a, const QJsonObject& b) {
            return a.value("message_seq").toDouble() < b.value("message_seq").toDouble();
        });
        return out;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(stack.start(), qPrintable(stack.errorString()));
    }

    void refusedLoginFailsWithoutSecrets()
    {
        // Writes an INI file with a false password under users/<name> for every seeded user, so
        // the tool fails at the first login it tries.
        const QString file = stack.path("wrong-passwords.ini");
        QSettings wrong(file, QSettings::IniFormat);
        for (const QString& name : stack.passwords.keys())
            wrong.setValue("users/" + name, "not-the-password-" + name);
        wrong.sync();

        const Run run = runTool({"--history", "--password-file", file});
        // Exit code 1 stands for a failed run, unlike 2, which floodOptionsAreChecked expects for
        // rejected options.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.output.contains("platform login"), qPrintable(run.output));
        // The wrong passwords share this prefix, so this proves that none of them was echoed to
        // the output.
        QVERIFY(!run.output.contains("not-the-password"));
        // Nothing reached the group.
        QVERIFY(groupHistory().isEmpty());
    }

    void historyPostsTheOpeningConversation()
    {
        // --pace-ms 50 keeps the scripted conversation short while the messages stay in order.
        const Run run = runTool({"--history", "--pace-ms", "50", "--password-file", stack.path("state/seed-passwords.ini")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // The real seeded passwords must not appear in the output either.
        for (const QString& password : stack.passwords)
            QVERIFY(!run.output.contains(password));

        const QList<QJsonObject> history = groupHistory();
        // The size is checked as a range, not an exact count, and on failure the actual size is
        // printed.
        QVERIFY2(history.size() >= 10 && history.size() <= 14, qPrintable(QString::number(history.size())));

        // Played members only; the person at the window (the owner) is not one.
        QSet<QString> senders;
        for (const QJsonObject& m : history) {
            const QString sender = m.value("message_sender").toString();
            senders.insert(sender);
            const QJsonObject custom = QJsonDocument::fromJson(m.value("message_cloud_custom_str").toString().toUtf8()).object();
            // Each message carries JSON in message_cloud_custom_str; admin_identity must be 2 for
            // the moderator and 1 for every other sender.
            QCOMPARE(custom.value("admin_identity").toInt(), sender == kModeratorUid ? 2 : 1);
        }
        // Exactly these three senders, and the owner is absent.
        QCOMPARE(senders, (QSet<QString>{kModeratorUid, "100003", "100004"}));

        // The mention names the owner by the nickname the platform gives him.
        const QString anchorNick = PlatformCall(ApiLogin)
                                       .call(true, {{"username", "anchor"}, {"password", stack.passwords["anchor"]}})
                                       .data.toObject().value("nickname").toString();
        // Finds the first message whose mention array is exactly the owner's uid and nothing else.
        const auto mention = std::find_if(history.cbegin(), history.cend(), [](const QJsonObject& m) {
            return m.value("message_group_at_user_array").toArray() == QJsonArray{kAnchorUid};
        });
        QVERIFY(mention != history.cend());
        // The nickname comes from the platform login answer, so the test follows whatever nickname
        // the seed gives the owner.
        QVERIFY2(textOf(*mention).startsWith("@" + anchorNick + " "), qPrintable(textOf(*mention)));

        // Every link is one the chat room turns into a card of a seeded room or video.
        const QRegularExpression linkPattern("https?://[-A-Za-z0-9+&@#/%?=~_|!:,.;]+[-A-Za-z0-9+&@#/%=~_|]");
        // The classifier is built from the same environment the tool uses, so kinds and ids are
        // resolved the way the chat room resolves them.
        const LinkClassifier classifier = LinkClassifier::fromEnvironment();
        QStringList cards;
        for (const QJsonObject& m : history) {
            auto it = linkPattern.globalMatch(textOf(m));
            while (it.hasNext()) {
                const LinkClassifier::Result r = classifier.classify(it.next().captured());
                // Each link becomes "<kind as int>:<id>", in message order and then in order
                // within each message.
                cards << QString::number(int(r.kind)) + ":" + r.id;
            }
        }
        // Exactly two links across the whole conversation: first a live room, then a video.
        QCOMPARE(cards, (QStringList{QString::number(int(LinkKind::LiveRoom)) + ":8001",
                                     QString::number(int(LinkKind::Video)) + ":v1001"}));
    }

    void floodPostsEveryNumberedMessageInOrder()
    {
        const int count = 30;
        // --rate 0 posts without pause, and --except anchor keeps the owner out of the senders.
        const Run run = runTool({"--flood", QString::number(count), "--rate", "0", "--except", "anchor",
                                 "--password-file", stack.path("state/seed-passwords.ini")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // The tool's own summary must report the full count.
        QVERIFY2(run.output.contains(QStringLiteral("flood: %1 messages posted").arg(count)), qPrintable(run.output));

        QList<int> numbers;
        QSet<QString> senders;
        for (const QJsonObject& m : groupHistory()) {
            const QString text = textOf(m);
            // Only numbered flood posts count; the opening conversation or other posts already in
            // the group are skipped.
            if (!text.startsWith('#'))
                continue;
            // The number sits between '#' and the first space: for "#7 hi" indexOf(' ') is 2, so
            // mid(1, 1) gives "7".
            numbers.append(text.mid(1, text.indexOf(' ') - 1).toInt());
            senders.insert(m.value("message_sender").toString());
            // Each flood text must be 20 to 80 characters long.
            QVERIFY2(text.size() >= 20 && text.size() <= 80, qPrintable(text));
        }
        // Members send over connections of their own: the server may
        // interleave them, but every message arrives once and the last one last.
        QVERIFY(!numbers.isEmpty());
        // Checked before sorting: the highest number must be the newest message in the archive.
        QCOMPARE(numbers.last(), count);
        // After sorting, equality with 1..count proves each number arrived exactly once, with none
        // missing.
        std::sort(numbers.begin(), numbers.end());
        QList<int> expected;
        for (int n = 1; n <= count; ++n)
            expected.append(n);
        QCOMPARE(numbers, expected);
        // Spread over the played members, never the person at the window.
        QVERIFY(senders.size() > 1);
        // At least two senders and never the owner, which matches --except anchor.
        QVERIFY(!senders.contains(kAnchorUid));
    }

    void floodOptionsAreChecked_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Each row is an option set the tool must reject: a flood count of 0, a negative rate, or
        // --flood together with --history.
        QTest::newRow("no count") << QStringList{"--flood", "0"};
        QTest::newRow("negative rate") << QStringList{"--flood", "5", "--rate", "-1"};
        QTest::newRow("flood and history") << QStringList{"--flood", "5", "--history"};
    }

    void floodOptionsAreChecked()
    {
        QFETCH(QStringList, arguments);
        // Exit code 2 sets option errors apart from run failures, which exit with 1.
        QCOMPARE(runTool(arguments).exitCode, 2);
    }

    void cleanupTestCase()
    {
        // Stops the stack that initTestCase started.
        stack.stop();
    }
};

QTEST_GUILESS_MAIN(TstDemoChat)
#include "tst_demo_chat.moc"
