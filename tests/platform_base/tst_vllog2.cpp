/*
 * Exercises the vllog2 library: file naming, per-level files, line format, lines from several
 * threads, removal of old files, and failure on an unwritable directory. Each test calls
 * vl::InitVLLog on a fresh temporary directory, writes through the VLOG_* stream macros, and reads
 * the files back line by line. Files are named "<base>.exe.<LEVEL>.<yyyyMMdd>", which levelFile
 * rebuilds for kProgram. The INFO file receives every level, while the WARNING and ERROR files
 * receive their own level and above unless disabled. Disabling lasts for the whole process, so
 * that test is declared last.
 */
#include <vllog2/vllog2.h>

#include <QtTest>
#include <thread>
#include <vector>

namespace {

const char kProgram[] = "/opt/velmo/LogTest";

QString today()
{
    return QDate::currentDate().toString("yyyyMMdd");
}

QString levelFile(const QString& dir, const char* level)
{
    // For kProgram this gives "LogTest.exe.<LEVEL>.<today>", with ".exe" added even though the
    // path has no extension.
    return QDir(dir).filePath(QString("LogTest.exe.%1.%2").arg(level, today()));
}

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // SkipEmptyParts drops the empty piece after the final newline, so the count equals the number
    // of log lines.
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

int countContaining(const QStringList& lines, const QString& text)
{
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const QString& l) { return l.contains(text); }));
}

} // namespace

class TestVLLog2 : public QObject {
    Q_OBJECT
private slots:
    void infoFileName_data();
    void infoFileName();
    void levelsReachTheirFiles();
    void oneStatementIsOneLine();
    void concurrentLinesStayWhole();
    void overdueFilesRemovedOnlyWhenAsked();
    void unwritableDirectoryFails();
    // Disabling is sticky for the process, so it runs last.
    void disabledLevelsOnlyInInfoFile();
};

void TestVLLog2::infoFileName_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("expected");
    // The directory and any ".exe" are stripped and ".exe" is appended again, so all three paths
    // give the same name.
    QTest::newRow("no extension") << "/opt/velmo/chatroom/VelmoChatRoom" << "VelmoChatRoom.exe.INFO.20270101";
    QTest::newRow("has .exe") << "C:/Velmo/VelmoChatRoom.exe" << "VelmoChatRoom.exe.INFO.20270101";
    QTest::newRow("relative") << "./VelmoChatRoom" << "VelmoChatRoom.exe.INFO.20270101";
}

void TestVLLog2::infoFileName()
{
    QFETCH(QString, program);
    QFETCH(QString, expected);
    QCOMPARE(vl::InfoLogFileName(program, "20270101"), expected);
}

void TestVLLog2::levelsReachTheirFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logDir = dir.filePath("nested/log");
    // nested/log does not exist yet, so InitVLLog must create the missing directories.
    QVERIFY(vl::InitVLLog(kProgram, logDir.toLocal8Bit().constData(), false, vl::LogNeverOverdure));
    QCOMPARE(vl::CurrentInfoLogFile(), levelFile(logDir, "INFO"));

    VLOG_INFO("net") << "info line " << 1;
    VLOG_WARNING(nullptr) << "warning line " << 2.5;
    VLOG_ERROR("db") << "error line " << true;

    const QStringList info = linesOf(levelFile(logDir, "INFO"));
    QCOMPARE(info.size(), 3);
    // The format is date, time with milliseconds, a one-letter level, the tag in brackets, source
    // file and line, then the streamed text. An int, a double and a bool print as 1, 2.5 and true.
    QVERIFY2(info[0].contains(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} I .*\[net\] tst_vllog2\.cpp:\d+ info line 1$)")),
             qPrintable(info[0]));
    QVERIFY2(info[1].contains(QRegularExpression(R"( W .*tst_vllog2\.cpp:\d+ warning line 2\.5$)")), qPrintable(info[1]));
    // A null tag leaves out the bracketed part entirely.
    QVERIFY(!info[1].contains('['));
    QVERIFY2(info[2].contains(QRegularExpression(R"( E .*\[db\] tst_vllog2\.cpp:\d+ error line true$)")), qPrintable(info[2]));

    const QStringList warning = linesOf(levelFile(logDir, "WARNING"));
    // The warning file gets the warning and error lines but not the info line.
    QCOMPARE(warning.size(), 2);
    QCOMPARE(countContaining(warning, "info line"), 0);
    const QStringList error = linesOf(levelFile(logDir, "ERROR"));
    QCOMPARE(error.size(), 1);
    QVERIFY(error[0].contains("error line"));
}

void TestVLLog2::oneStatementIsOneLine()
{
    QTemporaryDir dir;
    QVERIFY(vl::InitVLLog(kProgram, dir.path().toLocal8Bit().constData(), false, vl::LogNeverOverdure));
    // Newlines and carriage returns inside a value must be written as backslash escapes, so one
    // statement cannot produce a second, forged line.
    VLOG_INFO("chat") << QString("name\nforged 2026-01-01 E line\r") << QByteArray("tail");
    const QStringList info = linesOf(vl::CurrentInfoLogFile());
    QCOMPARE(info.size(), 1);
    // The streamed QString and QByteArray are joined with no separator.
    QVERIFY(info[0].endsWith(R"(name\nforged 2026-01-01 E line\rtail)"));
}

void TestVLLog2::concurrentLinesStayWhole()
{
    QTemporaryDir dir;
    QVERIFY(vl::InitVLLog(kProgram, dir.path().toLocal8Bit().constData(), false, vl::LogNeverOverdure));
    const int threads = 4;
    const int perThread = 250;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        // 4 threads writing 250 lines each gives 1000 lines. Any mixing of text within a line
        // would break the count or the pattern below.
        workers.emplace_back([t]() {
            for (int i = 0; i < perThread; ++i)
                VLOG_INFO("mt") << "worker " << t << " line " << i << " end";
        });
    }
    for (auto& worker : workers)
        worker.join();
    const QStringList info = linesOf(vl::CurrentInfoLogFile());
    QCOMPARE(info.size(), threads * perThread);
    const QRegularExpression whole(R"(\[mt\] tst_vllog2\.cpp:\d+ worker \d line \d+ end$)");
    QCOMPARE(countContaining(info, " end"), threads * perThread);
    for (const QString& line : info)
        QVERIFY2(whole.match(line).hasMatch(), qPrintable(line));
}

void TestVLLog2::overdueFilesRemovedOnlyWhenAsked()
{
    QTemporaryDir dir;
    QDir d(dir.path());
    // Files with this program's base name count as old logs. Other program names and unrelated
    // files must survive.
    const QStringList old{"LogTest.exe.INFO.20000101", "LogTest.exe.ERROR.20000102"};
    const QStringList kept{"Other.exe.INFO.20000101", "notes.txt"};
    for (const QString& name : old + kept) {
        QFile f(d.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    // LogNeverOverdure must leave the old files in place.
    QVERIFY(vl::InitVLLog(kProgram, dir.path().toLocal8Bit().constData(), false, vl::LogNeverOverdure));
    for (const QString& name : old)
        QVERIFY(d.exists(name));

    // A second InitVLLog with LogOverdue7Days removes this program's long-dated files.
    QVERIFY(vl::InitVLLog(kProgram, dir.path().toLocal8Bit().constData(), false, vl::LogOverdue7Days));
    for (const QString& name : old)
        QVERIFY2(!d.exists(name), qPrintable(name));
    for (const QString& name : kept)
        QVERIFY2(d.exists(name), qPrintable(name));
    // The removal must spare today's INFO file, which the init has just created.
    QVERIFY(QFile::exists(levelFile(dir.path(), "INFO")));
}

void TestVLLog2::unwritableDirectoryFails()
{
    QTemporaryDir dir;
    // A plain file where a directory should be makes blocker/log impossible to create.
    const QString blocker = dir.filePath("file");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QVERIFY(!vl::InitVLLog(kProgram, (blocker + "/log").toLocal8Bit().constData(), false, vl::LogNeverOverdure));
    // After the failure no INFO file is current, and logging must still not crash.
    QVERIFY(vl::CurrentInfoLogFile().isEmpty());
    VLOG_INFO(nullptr) << "still safe to log";
}

void TestVLLog2::disabledLevelsOnlyInInfoFile()
{
    QTemporaryDir dir;
    // Both levels are disabled before InitVLLog. Their lines must still reach the INFO file, but
    // no separate WARNING or ERROR file may be created.
    vl::DisableLogLevelIndividualOutput(vl::LoglevelWarning);
    vl::DisableLogLevelIndividualOutput(vl::LoglevelError);
    QVERIFY(vl::InitVLLog(kProgram, dir.path().toLocal8Bit().constData(), true, vl::LogNeverOverdure));
    VLOG_WARNING("w") << "warned";
    VLOG_ERROR("e") << "failed";
    // Flushed so the lines are in the files before they are read back.
    vl::FlushVLLog();

    const QStringList info = linesOf(levelFile(dir.path(), "INFO"));
    QCOMPARE(countContaining(info, "warned"), 1);
    QCOMPARE(countContaining(info, "failed"), 1);
    QVERIFY(!QFile::exists(levelFile(dir.path(), "WARNING")));
    QVERIFY(!QFile::exists(levelFile(dir.path(), "ERROR")));
}

QTEST_GUILESS_MAIN(TestVLLog2)
#include "tst_vllog2.moc"
