// The stanzas the IM library writes out as XML text: any text is either
// refused or written out, and values escaped into a stanza keep it
// well-formed.
#include "fuzz_support.h"

#include <xml_stanza.h>

#include <QXmlStreamWriter>

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));

    const XmlStanza stanza(text);
    if (stanza.isValid()) {
        QByteArray out;
        QXmlStreamWriter writer(&out);
        stanza.toXml(&writer);
    }

    // A value escaped into an attribute and an element keeps the stanza well-formed
    // (XML cannot carry most control characters, so those are left out).
    QString value;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if ((u >= 0x20 && u < 0xD800) || (u >= 0xE000 && u < 0xFFFE) || u == '\t' || u == '\n')
            value.append(c);
    }
    const QString escaped = XmlStanza::escape(value);
    const XmlStanza wrapped(QStringLiteral("<message id='") + escaped + QStringLiteral("'><body>") + escaped
                            + QStringLiteral("</body></message>"));
    if (!wrapped.isValid())
        std::abort();
    return 0;
}
