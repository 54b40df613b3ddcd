/*
 * Builds a rich-text editor the way the input area does: a QML engine creates a TextEdit in
 * rich-text format, and its QTextDocument is reached through the QQuickTextDocument handle in doc.
 * Each builder call appends at the end of the document and returns the editor, so calls chain in
 * writing order. imageSources reads the picture names back out of HTML a room produced.
 */
#pragma once

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickTextDocument>
#include <QScopedPointer>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>

// The input area's editor, as QML makes it.
class Editor {
public:
    Editor()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.12\nTextEdit { textFormat: TextEdit.RichText }", QUrl());
        item.reset(component.create());
        // doc stays null when the component could not create its item; cursor() and the builders
        // dereference it, so a caller checks doc first, as sendOwn does.
        doc = item ? item->property("textDocument").value<QQuickTextDocument*>() : nullptr;
    }

    QTextCursor cursor() const
    {
        // A fresh cursor moved to the end on every call, so text, pictures and new blocks always
        // land in call order.
        QTextCursor c(doc->textDocument());
        c.movePosition(QTextCursor::End);
        return c;
    }
    Editor& text(const QString& t)
    {
        cursor().insertText(t);
        return *this;
    }
    Editor& image(const QString& source)
    {
        QTextImageFormat format;
        format.setName(source);
        cursor().insertImage(format);
        return *this;
    }
    Editor& newBlock()
    {
        cursor().insertBlock();
        return *this;
    }

    // Declared before item, so the created item is destroyed before the engine that made it.
    QQmlEngine engine;
    QScopedPointer<QObject> item;
    QQuickTextDocument* doc = nullptr;
};

// The sources of the pictures in `html`, in document order.
inline QStringList imageSources(const QString& html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QStringList sources;
    // Walks every fragment of every block; only fragments with an image format add a name, so the
    // text around pictures is skipped.
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                sources << format.toImageFormat().name();
        }
    }
    return sources;
}
