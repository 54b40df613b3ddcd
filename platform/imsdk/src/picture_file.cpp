/*
 * Checks that an open, seekable device decodes as a picture with a nonzero size from its header.
 * It returns the device rewound and names its MIME type from the content, not from the file name.
 */
#include "picture_file.h"

#include <QIODevice>
#include <QImageReader>
#include <QMimeDatabase>

bool PictureFile::inspect(QIODevice* file, QString* mimeType)
{
    if (!file || !file->isOpen() || file->isSequential())
        return false;
    bool picture = false;
    {
        QImageReader reader(file);
        reader.setDecideFormatFromContent(true);
        const QSize size = reader.size();
        picture = reader.canRead() && !reader.format().isEmpty() && size.isValid() && !size.isEmpty();
    }
    if (!file->seek(0))
        return false;
    if (picture && mimeType)
        *mimeType = QMimeDatabase().mimeTypeForData(file).name();
    return picture && file->seek(0);
}
