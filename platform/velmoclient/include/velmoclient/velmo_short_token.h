#pragma once

#include <QString>
#include <QVariantMap>

// The short login token the parent client hands over. Its map holds at least
// "token" (text), "uid" (text) and "expire" (seconds since the epoch).
class VelmoShortToken {
public:
    static VelmoShortToken* instance();

    void set(const QVariantMap& map);
    QVariantMap map() const;
    // False when the token is empty, or the expiry is missing or past.
    bool isValid() const;
    QString getToken() const;
    QString uid() const;
    qint64 expire() const;
    void clear();

private:
    VelmoShortToken() = default;
    QVariantMap map_;
};
