#pragma once

#include <QString>

class QIODevice;

// What the library uploads as an image element must be a picture: the
// caller names a local file, and a file that is not one (a system file, a
// document, a directory) would otherwise go to every member of the group.
class PictureFile {
public:
    // True when `file`, open for reading, reads as a picture: a format known
    // from its content and a size from its header. The device is left at
    // its start; `mimeType` receives the content's type.
    static bool inspect(QIODevice* file, QString* mimeType);
};
