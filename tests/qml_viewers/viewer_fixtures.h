#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

// Files the viewer tests show and play, made once in a temporary folder, and
// the screenshots they leave in the build tree.
class ViewerFixtures : public QObject {
    Q_OBJECT
    Q_PROPERTY(QUrl bigImage READ bigImage CONSTANT)
    Q_PROPERTY(QUrl smallImage READ smallImage CONSTANT)
    Q_PROPERTY(QUrl video READ video CONSTANT)
    Q_PROPERTY(QStringList icons READ icons CONSTANT)

public:
    explicit ViewerFixtures(QObject* parent = nullptr);

    // False when a fixture could not be made; error() says why.
    bool prepare();
    QString error() const { return error_; }

    QUrl bigImage() const;
    QUrl smallImage() const;
    QUrl video() const;
    QStringList icons() const;

    // Saves what the window shows as <artifacts>/<name>.png; returns the path
    // or an empty string.
    Q_INVOKABLE QString saveScreenshot(QObject* window, const QString& name) const;

private:
    bool makeImage(const QString& name, int width, int height);
    bool makeVideo();

    QTemporaryDir dir_;
    QString error_;
};
