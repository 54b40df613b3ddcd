#pragma once

#include <QString>
#include <QStringList>

// The folder of this program's own where pasted bitmaps are saved before
// they are sent: made for this run under the temporary directory, readable
// by the user alone (the shared temporary directory is readable by every
// account), and removed with everything in it when the program ends. A
// picture is removed as soon as the send that carried it has completed.
class PastedPictures {
public:
    // A new path for a PNG in the folder; empty when the folder could not be made.
    static QString newPath();
    // Whether `path` names a file in the folder.
    static bool holds(const QString& path);
    // Removes those of `paths` the folder holds; other files are not ours.
    static void remove(const QStringList& paths);
};
