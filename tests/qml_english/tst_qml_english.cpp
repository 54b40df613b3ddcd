#include "app/ui_language.h"
#include "window_test_setup.h"

#include <QGuiApplication>
#include <QtQuickTest>

// The window as a user with English set sees it: the language is chosen
// and installed the way the program does at start, before any document loads.
class EnglishWindowSetup : public WindowTestSetup {
    Q_OBJECT
public:
    EnglishWindowSetup()
        : WindowTestSetup(QStringLiteral("english"), {{"face", 80, 80, QColor("#7ed321")}})
    {
    }

public slots:
    void applicationAvailable()
    {
        const QString language = UiLanguage::install(QCoreApplication::instance(), UiLanguage::choose(QStringLiteral("en"), QString()));
        if (language != QLatin1String("en"))
            qFatal("the English translation is not in the program");
    }
};

QUICK_TEST_MAIN_WITH_SETUP(tst_qml_english, EnglishWindowSetup)

#include "tst_qml_english.moc"
