#include "scripts/ScriptTextLayout.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {

// Wide enough for any line: rows never wrap.
constexpr qreal UnlimitedWidth = 1.0e6;

} // namespace

ScriptTextLayout::ScriptTextLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document)
{
    setFont(document->defaultFont());
    measureWidestLine();
}

void ScriptTextLayout::setFont(const QFont& font)
{
    m_font = font;
    const QFontMetricsF metrics(font);
    m_rowHeight = std::max<qreal>(1, qCeil(metrics.height()));
    m_ascent = metrics.ascent();
    // A wide letter: a long line of a proportional font is never cut short.
    m_advance = metrics.horizontalAdvance(QLatin1Char('W'));
    m_widestSeen = 0;
    document()->setDefaultFont(font);
}

void ScriptTextLayout::setTabStopDistance(qreal distance)
{
    m_tabStopDistance = distance;
    m_widestSeen = 0;
    documentChanged(0, 0, document()->characterCount());
}

qreal ScriptTextLayout::contentWidth() const
{
    return std::max(m_widestSeen, m_widestLength * m_advance);
}

qreal ScriptTextLayout::contentHeight() const
{
    return document()->blockCount() * m_rowHeight;
}

QTextLayout* ScriptTextLayout::layoutFor(const QTextBlock& block) const
{
    QTextLayout* layout = block.layout();
    if (layout->lineCount() == 0)
        layOut(layout);
    // Also for a row laid out before: after an edit elsewhere the widest
    // width seen is forgotten, and the rows in view bring it back.
    noteWidth(widthOf(layout));
    return layout;
}

void ScriptTextLayout::layOut(QTextLayout* layout) const
{
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_tabStopDistance);
    layout->setTextOption(option);
    layout->setFont(m_font);
    // Shaped glyphs are not kept: a row keeps only its line, so scrolling
    // through a long script does not hold a copy of every row's glyphs
    // (+68 MB for 30 000 rows); shaping the rows in view again is cheap.
    layout->setCacheEnabled(false);
    // A line separator inside a line starts a new text line; it goes on the
    // same row, after the one before.
    qreal x = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLineWidth(UnlimitedWidth);
        line.setPosition(QPointF(x, 0));
        // Trailing spaces count: the cursor can stand after them.
        x += line.horizontalAdvance();
    }
    layout->endLayout();
}

qreal ScriptTextLayout::widthOf(const QTextLayout* layout)
{
    if (layout->lineCount() == 0)
        return 0;
    const QTextLine last = layout->lineAt(layout->lineCount() - 1);
    return last.position().x() + last.horizontalAdvance();
}

// Shaped text can be a little wider than its length foretold.
void ScriptTextLayout::noteWidth(qreal width) const
{
    if (width <= contentWidth())
        return;
    m_widestSeen = width;
    emit const_cast<ScriptTextLayout*>(this)->documentSizeChanged(documentSize());
}

qreal ScriptTextLayout::xOf(const QTextBlock& block, int column) const
{
    QTextLayout* layout = layoutFor(block);
    const QTextLine line = layout->lineForTextPosition(std::clamp(column, 0, block.length() - 1));
    if (!line.isValid())
        return 0;
    // A text line's own x is already in what it reports.
    return line.cursorToX(column);
}

int ScriptTextLayout::columnAt(const QTextBlock& block, qreal x) const
{
    QTextLayout* layout = layoutFor(block);
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        const bool last = i == layout->lineCount() - 1;
        if (last || x < line.position().x() + line.horizontalAdvance())
            return line.xToCursor(x);
    }
    return 0;
}

int ScriptTextLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy) const
{
    const int row = std::clamp(int(point.y() / m_rowHeight), 0, document()->blockCount() - 1);
    const QTextBlock block = document()->findBlockByNumber(row);
    return block.position() + columnAt(block, point.x());
}

QSizeF ScriptTextLayout::documentSize() const
{
    return {contentWidth(), contentHeight()};
}

QRectF ScriptTextLayout::frameBoundingRect(QTextFrame*) const
{
    return {QPointF(0, 0), documentSize()};
}

QRectF ScriptTextLayout::blockBoundingRect(const QTextBlock& block) const
{
    if (!block.isValid())
        return {};
    layoutFor(block);
    return {0, block.blockNumber() * m_rowHeight, contentWidth(), m_rowHeight};
}

void ScriptTextLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument* doc = document();
    QTextBlock block = doc->findBlock(from);
    const QTextBlock last = doc->findBlock(from + charsAdded);
    int changedLength = 0;
    for (; block.isValid(); block = block.next()) {
        // Text changes clear a row's layout; format changes do not.
        if (QTextLayout* layout = block.layout(); layout->lineCount() > 0)
            layout->clearLayout();
        noteLength(block.length() - 1);
        changedLength += block.length() - 1;
        if (block == last)
            break;
    }
    if (charsRemoved > 0)
        widestLineMayHaveGone(changedLength + charsRemoved);
    // The size first: whoever follows the cursor on update needs it.
    const QSizeF size = documentSize();
    if (size != m_lastSize) {
        m_lastSize = size;
        emit documentSizeChanged(size);
    }
    emit update(QRectF(0, 0, 1.0e9, 1.0e9));
}

// A changed line was at most `longestBefore` long. Only when that reaches the
// widest length can the widest line have been the one cut; every other
// removal keeps it, and a key in a long script need not count all its lines.
void ScriptTextLayout::widestLineMayHaveGone(int longestBefore)
{
    if (longestBefore >= m_widestLength)
        measureWidestLine();
    else
        m_widestSeen = 0;
}

void ScriptTextLayout::measureWidestLine()
{
    m_widestLength = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        noteLength(block.length() - 1);
    m_widestSeen = 0;
}

void ScriptTextLayout::noteLength(int length)
{
    m_widestLength = std::max(m_widestLength, length);
}
