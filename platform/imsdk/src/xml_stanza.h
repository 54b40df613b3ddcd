#pragma once

#include <QDomElement>
#include <QString>

#include <QXmppStanza.h>

// A stanza we compose ourselves as XML text. QXmpp 1.4 has no types for
// retractions, MUC joins with history limits or our payload elements, so
// stanzas are written out from a DOM tree instead.
class XmlStanza : public QXmppStanza
{
public:
    // xml: one complete stanza, e.g. "<message to='...'>...</message>".
    // Values inside must already be escaped (see escape()).
    explicit XmlStanza(const QString& xml);

    bool isValid() const { return !root.isNull(); }
    void toXml(QXmlStreamWriter* writer) const override;

    // Escapes text for use in element content and quoted attributes.
    static QString escape(const QString& text);

private:
    QDomElement root;
};
