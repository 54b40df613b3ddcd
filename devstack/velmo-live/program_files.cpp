/*
 * Picks the chat room program and the emoticon folder relative to the running program, choosing
 * the build's stage layout or the installed one.
 */
#include "program_files.h"

#include <QCoreApplication>
#include <QFileInfo>

QString ProgramFiles::chatRoom()
{
    const QString ownDir = QCoreApplication::applicationDirPath();
    return stagedOrInstalled(ownDir + QStringLiteral("/chatroom/VelmoChatRoom"),
                             ownDir + QStringLiteral("/VelmoChatRoom"));
}

QString ProgramFiles::emoticonFolder()
{
    const QString ownDir = QCoreApplication::applicationDirPath();
    return stagedOrInstalled(ownDir + QStringLiteral("/emoticons"),
                             ownDir + QStringLiteral("/" VELMO_INSTALLED_DATA_DIR "/emoticons"));
}

QString ProgramFiles::stagedOrInstalled(const QString& staged, const QString& installed)
{
    // Staged wins whenever it exists, and also when neither exists, so a missing file shows up
    // under its staged path.
    return QFileInfo::exists(staged) || !QFileInfo::exists(installed) ? staged : installed;
}
