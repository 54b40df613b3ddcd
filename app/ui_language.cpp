/*
 * Picks the window language and installs its translation: choose reduces the parent's or
 * environment's value to a bare lowercase code, and install loads the matching compiled
 * translation, returning the language actually in effect.
 */
#include "app/ui_language.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTranslator>
#include <vllog2/vllog2.h>

const QString UiLanguage::kSourceLanguage = QStringLiteral("zh");

namespace {

// "en_GB.UTF-8", "en-US" and "EN" all name English.
QString bareCode(const QString& value)
{
    // A blank value yields an empty code, which choose takes as not given.
    return value.trimmed().section(QRegularExpression(QStringLiteral("[_.@-]")), 0, 0).toLower();
}

} // namespace

QString UiLanguage::choose(const QString& parentValue, const QString& environmentValue)
{
    const QString parent = bareCode(parentValue);
    if (!parent.isEmpty())
        return parent;
    const QString environment = bareCode(environmentValue);
    return environment.isEmpty() ? kSourceLanguage : environment;
}

QString UiLanguage::install(QCoreApplication* app, const QString& language)
{
    if (language == kSourceLanguage)
        return kSourceLanguage;
    auto* translator = new QTranslator(app);
    // On a failed load the translator is deleted rather than left on app, and the source language
    // is returned so callers never claim a language the windows lack.
    if (!translator->load(translationFile(language))) {
        VLOG_WARNING("") << "no translation for window language " << language
                         << ", the windows stay in " << kSourceLanguage;
        delete translator;
        return kSourceLanguage;
    }
    app->installTranslator(translator);
    return language;
}

QString UiLanguage::translationFile(const QString& language)
{
    return QStringLiteral(":/i18n/velmo_%1.qm").arg(language);
}
