#pragma once

#include <QString>
#include <QTemporaryDir>

// A private PostgreSQL server in a temporary folder for as long as the object
// lives, started and stopped with the stack's devstack/postgres scripts. The
// scripts also stop the server when this process dies without stopping it.
class PgCluster {
public:
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    bool ok() const { return !url_.isEmpty(); }
    QString error() const { return error_; }
    // postgresql://user:password@127.0.0.1:port/velmo
    QString url() const { return url_; }
    // A new empty database on the same server; its URL, or empty on failure.
    QString createDatabase(const QString& name);

private:
    bool runScript(const QString& name);

    QTemporaryDir dir_;
    QString url_;
    QString error_;
    bool started_ = false; // start was tried
};
