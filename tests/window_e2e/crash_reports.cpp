/*
 * Finds every file named crash.txt under the data folder, copies the folder that holds it into the
 * artifacts folder, and returns each report's text with the place it was kept.
 */
#include "crash_reports.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// The report's summary and stack, and the logs the program copied beside it.
void copyFolder(const QDir& from, const QString& to)
{
    QDir().mkpath(to);
    const QFileInfoList files = from.entryInfoList(QDir::Files);
    for (const QFileInfo& file : files) {
        // QFile::copy does not overwrite an existing file, so an earlier copy is removed first.
        QFile::remove(to + "/" + file.fileName());
        QFile::copy(file.absoluteFilePath(), to + "/" + file.fileName());
    }
}

} // namespace

QStringList CrashReports::keep(const QString& dataHome, const QString& artifacts)
{
    QStringList reports;
    QDirIterator it(dataHome, {QStringLiteral("crash.txt")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo report(it.next());
        // A report at <dataHome>/a/b/crash.txt is kept in <artifacts>/crash-b.
        const QString kept = artifacts + "/crash-" + report.dir().dirName();
        copyFolder(report.dir(), kept);
        QFile file(report.absoluteFilePath());
        // An unreadable report is still listed, with empty text.
        const QString text = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        reports << QStringLiteral("crash report kept in %1:\n%2").arg(kept, text);
    }
    return reports;
}
