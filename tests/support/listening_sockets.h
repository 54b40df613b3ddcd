#pragma once

#include <QDir>
#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

// The TCP sockets a process listens on, as "ADDR:PORT" in the kernel's hex
// notation (127.0.0.1:5222 is 0100007F:1466), read from /proc.
inline QSet<QString> listeningSockets(qint64 pid)
{
    QSet<QString> inodes;
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& fd : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        const QString target = QFile::symLinkTarget(fds.filePath(fd));
        if (target.contains("socket:["))
            inodes.insert(target.section('[', 1).section(']', 0, 0));
    }
    QSet<QString> sockets;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(table);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        file.readLine(); // header
        while (!file.atEnd()) {
            const QStringList fields = QString::fromLatin1(file.readLine()).simplified().split(' ');
            // State 0A is LISTEN; field 9 is the inode.
            if (fields.size() > 9 && fields.at(3) == "0A" && inodes.contains(fields.at(9)))
                sockets.insert(fields.at(1));
        }
    }
    return sockets;
}

// The ports of those sockets.
inline QSet<quint16> listeningPorts(qint64 pid)
{
    QSet<quint16> ports;
    for (const QString& socket : listeningSockets(pid))
        ports.insert(quint16(socket.section(':', 1).toUInt(nullptr, 16)));
    return ports;
}
