#pragma once

#include <QString>

class QCoreApplication;

// The language the windows speak. The texts in the sources are Chinese and
// stay so unless the parent client asks for another language ("--lang=en")
// or, without that, the environment does (VELMO_LANG=en). Translations are
// compiled into the program; a language it has none for leaves the windows
// Chinese.
class UiLanguage {
public:
    // The language of the sources, spoken without a translation.
    static const QString kSourceLanguage;

    // The language asked for, as a bare code ("en" for "en", "en_GB.UTF-8"
    // or "EN-us"): the parent's value when it gave one, else the
    // environment's, else the source language.
    static QString choose(const QString& parentValue, const QString& environmentValue);

    // Installs the translation of `language` into `app` (before any window
    // loads) and returns the language the windows then speak: `language`,
    // or the source language when the program has no translation for it.
    static QString install(QCoreApplication* app, const QString& language);

    // The compiled translation of `language` in the program's resources.
    static QString translationFile(const QString& language);
};
