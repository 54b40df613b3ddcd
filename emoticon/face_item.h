#pragma once

#include <QString>

// One row of the emotion panel: an emoticon, or a package tab.
struct FaceItem {
    QString path; // "file:" URL of the picture or tab icon
    QString name; // emoticon name without brackets, or package name
};
