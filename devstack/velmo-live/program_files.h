#pragma once

#include <QString>

// Where VelmoLive finds what ships with it. In the build's stage folder the
// chat room sits in chatroom/ below VelmoLive and the emoticon packages in
// emoticons/ beside it; the packages install both programs side by side in
// one bin folder and the emoticons in the shared data folder. The installed
// places are named relative to VelmoLive's own folder, so that packages
// unpacked anywhere find their own files.
class ProgramFiles {
public:
    static QString chatRoom();
    static QString emoticonFolder();

private:
    // The staged path when it exists or the installed one does not.
    static QString stagedOrInstalled(const QString& staged, const QString& installed);
};
