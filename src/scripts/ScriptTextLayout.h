#pragma once

#include <QAbstractTextDocumentLayout>
#include <QFont>

class QTextBlock;
class QTextLayout;

// Lays a script out as one row per line, all rows the same height, and only
// when a row is asked for: an edit or a new text costs nothing until its
// rows come into view, so a long script scrolls and takes keys as fast as a
// short one. The toolkit's own layout positions every line of the text after
// each edit.
class ScriptTextLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    explicit ScriptTextLayout(QTextDocument* document);

    void setFont(const QFont& font);
    void setTabStopDistance(qreal distance);

    qreal rowHeight() const { return m_rowHeight; }
    // From a row's top to its text's base line.
    qreal ascent() const { return m_ascent; }
    // The widest line seen or estimated from its length.
    qreal contentWidth() const;
    qreal contentHeight() const;

    // The block's layout, laid out if its text or format changed since.
    QTextLayout* layoutFor(const QTextBlock& block) const;
    // Where in its row a position of the block stands, and the reverse.
    qreal xOf(const QTextBlock& block, int column) const;
    int columnAt(const QTextBlock& block, qreal x) const;

    void draw(QPainter*, const PaintContext&) override {}
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override { return 1; }
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void layOut(QTextLayout* layout) const;
    static qreal widthOf(const QTextLayout* layout);
    void noteWidth(qreal width) const;
    void widestLineMayHaveGone(int longestBefore);
    void measureWidestLine();
    void noteLength(int length);

    QFont m_font;
    qreal m_tabStopDistance = 80;
    qreal m_rowHeight = 1;
    qreal m_ascent = 0;
    qreal m_advance = 1;
    int m_widestLength = 0;
    mutable qreal m_widestSeen = 0;
    QSizeF m_lastSize;
};
