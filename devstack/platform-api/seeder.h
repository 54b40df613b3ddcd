#pragma once

#include <QMap>
#include <QString>

class ApiStore;

// Fills a database with the local stack's demonstration data: users, two
// groups with owner, administrator and pinned notices, live rooms, videos.
// Passwords are generated once and kept in <stateDir>/seed-passwords.ini so
// that seeding again keeps them.
class Seeder {
public:
    explicit Seeder(ApiStore& store);

    // Returns user name -> password, empty when the password file cannot be written.
    QMap<QString, QString> seed(const QString& stateDir);

    // Replaces the file with content in one step, readable by the owner only.
    static bool writePrivateFile(const QString& path, const QByteArray& content);

private:
    QMap<QString, QString> passwords(const QString& stateDir);
    void seedUsers(const QMap<QString, QString>& passwords);
    void seedGroups();
    void seedMedia();

    ApiStore& store_;
};
