#pragma once

#include <QString>

// A picture on this machine that may be sent to the group. The file's name
// proves nothing: a source is sendable only when it names a regular file
// within the size cap whose content reads as a picture that every reader
// would show (PictureCheck: its canvas within the pixel cap, read from its
// structure; an animation over budget is sent, and shown still).

class LocalPicture {
public:
    // The absolute local path a picture source names: a "file:" address or
    // an absolute path. Empty for anything else (relative names, web
    // addresses, other schemes), which must never be read as a file.
    static QString pathOf(const QString& source);

    static bool isSendable(const QString& path);
};
