/*
 * Follows one text document at a time: watch() moves a single connection to the document's layout
 * and restarts the count, while colouredLines() reads the formats held by each block's layout.
 */
#include "harness/TextLayoutWatch.h"

#include "scripts/ScriptTextEdit.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

void TextLayoutWatch::watch(QObject* textDocument)
{
    // Dropped first, so that after a second call the old document's layout can't add to the new
    // count.
    disconnect(m_connection);
    m_layouts = 0;
    m_document = ScriptTextEdit::documentOf(textDocument);
    if (!m_document || !m_document->documentLayout())
        return;
    // The layout reports each pass over a changed part of the text once.
    m_connection = connect(m_document->documentLayout(), &QAbstractTextDocumentLayout::update,
                           this, [this] { ++m_layouts; });
}

int TextLayoutWatch::colouredLines() const
{
    if (!m_document)
        return 0;
    int coloured = 0;
    for (QTextBlock block = m_document->begin(); block.isValid(); block = block.next()) {
        if (!block.layout()->formats().isEmpty())
            ++coloured;
    }
    return coloured;
}
