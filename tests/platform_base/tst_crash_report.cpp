/*
 * Starts a separate crash child (CRASH_CHILD_PATH) with a dump directory, a log directory and a
 * crash mode, then inspects what the child leaves behind. The test reads the child's stderr, its
 * exit status and the single report directory it creates. crash.txt must hold the product,
 * version, MAC address, user and signal, plus a stack trace that names the crashing function and
 * main. The child's info log for the day, which must contain "before the crash", must be copied
 * beside crash.txt. The second test checks that the report is written before the crash reaches any
 * handler installed earlier.
 */
#include "../support/address_sanitizer.h"

#include <clientbase/client_identity.h>
#include <vllog2/vllog2.h>

#include <QtTest>
#include <csignal>

class TestCrashReport : public QObject {
    Q_OBJECT
private slots:
    void reportOnFatalSignal_data();
    void reportOnFatalSignal();
    void crashGoesOnToEarlierHandlerAfterReport();
};

void TestCrashReport::reportOnFatalSignal_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("signalName");
    QTest::addColumn<QString>("function");
    // Each row pairs a child mode with the signal the child should die of and the function name
    // the stack trace must show.
    QTest::newRow("null write") << "segv" << int(SIGSEGV) << "SIGSEGV" << "crashChildNullWrite";
    QTest::newRow("abort") << "abort" << int(SIGABRT) << "SIGABRT" << "crashChildAbort";
}

void TestCrashReport::reportOnFatalSignal()
{
    QFETCH(QString, mode);
    QFETCH(int, signal);
    QFETCH(QString, signalName);
    QFETCH(QString, function);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dumpDir = dir.filePath("dump");
    const QString logDir = dir.filePath("log");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Sanitizer builds would otherwise catch the signal before our handler does.
    env.insert("ASAN_OPTIONS", "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0");
    child.setProcessEnvironment(env);
    child.start(CRASH_CHILD_PATH, {dumpDir, logDir, mode});
    QVERIFY(child.waitForStarted());
    // The pid is read while the child is still running, because the report directory name ends
    // with it and processId() returns 0 once the process is gone.
    const qint64 pid = child.processId();
    QVERIFY(child.waitForFinished(60000));
    const QByteArray childErr = child.readAllStandardError();
    // Together with the next check, this requires the child to die by the signal itself, with
    // exitCode equal to the signal number, rather than exit normally.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(child.exitCode(), signal);
    QVERIFY2(childErr.contains("crash report written to"), childErr.constData());

    const QStringList reports = QDir(dumpDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(reports.size(), 1);
    // The name must be a fixed prefix, an 8-digit date, a 6-digit time and the pid. For pid 4321
    // the name ends in "_4321", and an extra suffix would fail the $ anchor.
    QVERIFY2(QRegularExpression(QString(R"(^ChatRoom_\d{8}-\d{6}_%1$)").arg(pid)).match(reports.first()).hasMatch(),
             qPrintable(reports.first()));
    const QDir report(QDir(dumpDir).filePath(reports.first()));

    QFile summary(report.filePath("crash.txt"));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(summary.readAll());
    QVERIFY2(text.contains("product: ChatRoom\n"), qPrintable(text));
    QVERIFY(text.contains("version: 1.0.0.0\n"));
    QVERIFY(text.contains("mac address: " + queryMacAddress() + "\n"));
    QVERIFY(text.contains("user: user-77\n"));
    QVERIFY(text.contains(QString("signal: %1 (%2)").arg(signal).arg(signalName)));
    // Requiring trace > 0 also means some text, the header fields, comes before the stack trace
    // section.
    const int trace = text.indexOf("stack trace:");
    QVERIFY(trace > 0);
    // The search starts at the trace header, so a match earlier in the summary cannot pass the
    // check.
    QVERIFY2(text.indexOf(function, trace) > trace, qPrintable(text));
    QVERIFY(text.indexOf("main", trace) > trace);

    // The copied log is expected under the name vl::InfoLogFileName gives for the child's path and
    // today's date.
    const QString logName = vl::InfoLogFileName(CRASH_CHILD_PATH, QDate::currentDate().toString("yyyyMMdd"));
    QVERIFY(text.contains("log file: " + logName));
    QFile copiedLog(report.filePath(logName));
    QVERIFY2(copiedLog.open(QIODevice::ReadOnly), qPrintable(report.filePath(logName)));
    QVERIFY(copiedLog.readAll().contains("before the crash"));
}

// With the sanitizer's own handlers left in place (its defaults), the crash
// still leaves our report, and then the sanitizer's report; without a
// sanitizer the process dies by the signal.
void TestCrashReport::crashGoesOnToEarlierHandlerAfterReport()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString dumpDir = dir.filePath("dump");

    QProcess child;
    // No ASAN_OPTIONS are set here, so a sanitizer build keeps its own default signal handlers.
    child.start(CRASH_CHILD_PATH, {dumpDir, dir.filePath("log"), "segv"});
    QVERIFY(child.waitForStarted());
    QVERIFY(child.waitForFinished(60000));
    const QByteArray childErr = child.readAllStandardError();

    // The position of the report message is kept so the sanitizer's message can be required to
    // come after it.
    const int reportLine = childErr.indexOf("crash report written to");
    QVERIFY2(reportLine >= 0, childErr.constData());
    const QStringList reports = QDir(dumpDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(reports.size(), 1);
    QVERIFY(QFile::exists(QDir(dumpDir).filePath(reports.first() + "/crash.txt")));

    // kAddressSanitizer comes from the support header and decides which ending is expected.
    if (kAddressSanitizer) {
        const int sanitizerLine = childErr.indexOf("ERROR: AddressSanitizer: SEGV");
        QVERIFY2(sanitizerLine > reportLine, childErr.constData());
        QVERIFY2(childErr.contains("crashChildNullWrite"), childErr.constData());
    } else {
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), int(SIGSEGV));
    }
}

QTEST_GUILESS_MAIN(TestCrashReport)
#include "tst_crash_report.moc"
