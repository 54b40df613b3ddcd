#include "pg_cluster.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

PgCluster::PgCluster()
{
    // As root the server runs as an unprivileged user, which must be able to
    // pass through this folder to reach its own.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup
                                           | QFile::ExeOther);
    // Stopped even when starting failed half-way, in case the server came up.
    started_ = true;
    if (!runScript("start"))
        return;
    QFile file(dir_.path() + "/pg/database-url");
    if (file.open(QIODevice::ReadOnly))
        url_ = QString::fromUtf8(file.readAll()).trimmed();
    if (url_.isEmpty())
        error_ = "the start script wrote no database URL";
}

PgCluster::~PgCluster()
{
    const QString startError = error_;
    if (started_ && !runScript("stop"))
        qWarning("%s", qPrintable(error_));
    error_ = startError;
}

bool PgCluster::runScript(const QString& name)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VELMO_PG_NO_FSYNC", "1");
    environment.insert("VELMO_PG_STOP_WITH", QString::number(QCoreApplication::applicationPid()));
    process.setProcessEnvironment(environment);
    process.start("bash", {QString(VELMO_POSTGRES_SCRIPTS) + "/" + name, dir_.path() + "/pg"});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        const QString reason = process.error() == QProcess::UnknownError
            ? QString::fromLocal8Bit(process.readAllStandardError()).trimmed()
            : process.errorString();
        error_ = QString("devstack/postgres/%1 failed: %2").arg(name, reason);
        return false;
    }
    return true;
}

QString PgCluster::createDatabase(const QString& name)
{
    const QString connection = "pg-cluster-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    bool created = false;
    {
        const QUrl url(url_);
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        db.setHostName(url.host());
        db.setPort(url.port());
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
        QSqlQuery query(db);
        created = db.open() && query.exec("CREATE DATABASE " + name);
        if (!created)
            error_ = db.lastError().text() + query.lastError().text();
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (!created)
        return {};
    QUrl url(url_);
    url.setPath("/" + name);
    return url.toString();
}
