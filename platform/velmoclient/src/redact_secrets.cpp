#include "velmoclient/redact_secrets.h"

#include <QRegularExpression>

namespace {

const QString kKeys = QStringLiteral("token|sig|userSig|vsig|signature|password|X-Velmo-Signature");

// "key": "value" in JSON, where the value may hold escaped quotes.
const QRegularExpression& quotedValue()
{
    static const QRegularExpression re(QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")((?:\\\\.|[^\"\\\\])*)(\")").arg(kKeys),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// key=value in queries and form bodies, key: value in header lines. The key
// must not be the tail of a longer word, so "msgSig" style names stay intact
// only when they are not secrets themselves.
const QRegularExpression& plainValue()
{
    static const QRegularExpression re(QStringLiteral("((?:^|[^A-Za-z0-9_-])(?:%1)\\s*[=:]\\s*)([^\"&\\s,;#}]+)").arg(kKeys),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

} // namespace

QString redactSecrets(const QString& text)
{
    QString out = text;
    out.replace(quotedValue(), QStringLiteral("\\1***\\3"));
    out.replace(plainValue(), QStringLiteral("\\1***"));
    return out;
}
