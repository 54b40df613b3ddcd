#pragma once

#include <QString>

// Writes a one-package emoticon catalogue ("basic": [smile], [cry]) into
// `packageDir` and lists it in the parent client's settings file, where a
// room's FaceImageParser looks for it. The pictures themselves are not
// needed: the parser only maps names to file URLs.
bool writeTestEmoticonCatalogue(const QString& packageDir);
