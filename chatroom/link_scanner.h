#pragma once

#include <QString>
#include <QVector>

// Finds web addresses in message text and tells the platform's own from the
// rest. Only links whose host is the platform's web domain (or one of its
// subdomains) are platform links: a domain that merely appears somewhere in
// the address, as a path or as a longer host name, does not count.
class LinkScanner {
public:
    struct Match {
        int position = 0;
        int length = 0;
    };

    // Every address in `text`, in order, the search continuing after each.
    static QVector<Match> find(const QString& text, int from = 0);
    // The first address at or after `from`; length 0 when there is none.
    static Match findNext(const QString& text, int from);

    // `domain` empty: nothing is a platform link.
    static bool isPlatformLink(const QString& link, const QString& domain);
    // Against the web domain of the selected API environment.
    static bool isPlatformLink(const QString& link);
    static QString webDomain();
};
