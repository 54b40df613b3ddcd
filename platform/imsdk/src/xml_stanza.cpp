/*
 * Parses the stanza text into a DOM tree once, then writes that tree back through QXmpp's writer
 * element by element whenever the stanza is sent.
 */
#include "xml_stanza.h"

#include <QDomDocument>
#include <QXmlStreamWriter>

namespace {

void writeElement(QXmlStreamWriter* writer, const QDomElement& element, const QString& parentNs)
{
    writer->writeStartElement(element.tagName());
    // Only a namespace that differs from the parent's needs declaring; the
    // stanza itself inherits the stream's jabber:client.
    if (!element.namespaceURI().isEmpty() && element.namespaceURI() != parentNs)
        writer->writeAttribute(QStringLiteral("xmlns"), element.namespaceURI());
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        writer->writeAttribute(attribute.name(), attribute.value());
    }
    // Only elements and text are written; comments and processing instructions in the source are
    // dropped.
    for (QDomNode node = element.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.isElement())
            writeElement(writer, node.toElement(), element.namespaceURI());
        else if (node.isText())
            writer->writeCharacters(node.toText().data());
    }
    writer->writeEndElement();
}

} // namespace

XmlStanza::XmlStanza(const QString& xml)
{
    QDomDocument document;
    // Namespace processing is on so that namespaceURI() is filled for writeElement(); text that
    // does not parse leaves root null, so isValid() is false and toXml() writes nothing.
    if (document.setContent(xml, true))
        root = document.documentElement();
}

void XmlStanza::toXml(QXmlStreamWriter* writer) const
{
    if (!root.isNull())
        writeElement(writer, root, QString());
}

QString XmlStanza::escape(const QString& text)
{
    QString out = text.toHtmlEscaped();
    // toHtmlEscaped() covers &, <, > and " but not the apostrophe, which single-quoted attributes
    // need; "it's" becomes "it&apos;s".
    out.replace(QLatin1Char('\''), QLatin1String("&apos;"));
    return out;
}
