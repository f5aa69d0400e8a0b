#include "scripts/ScriptTextEdit.h"

#include "scripts/ScriptTextLayout.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QPainter>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal CursorWidth = 1;
constexpr qreal RightPadding = 6;
constexpr qreal BottomPadding = 6;
// A view larger than this is drawn only in its first part; a real view is
// never this large.
constexpr qreal LargestDrawing = 8192;

struct Move {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation operation;
    QTextCursor::MoveMode mode;
};

// Rows are never wrapped, so the ends of a line are the ends of its block.
const Move Moves[] = {
    {QKeySequence::MoveToNextChar, QTextCursor::NextCharacter, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousChar, QTextCursor::PreviousCharacter, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextChar, QTextCursor::NextCharacter, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousChar, QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextWord, QTextCursor::NextWord, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextWord, QTextCursor::NextWord, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfLine, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfLine, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfBlock, QTextCursor::StartOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfBlock, QTextCursor::EndOfBlock, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
    {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
    {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
};

struct VerticalMove {
    QKeySequence::StandardKey key;
    int rows; // 0 stands for a page
    int direction;
    QTextCursor::MoveMode mode;
};

const VerticalMove VerticalMoves[] = {
    {QKeySequence::MoveToNextLine, 1, 1, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousLine, 1, -1, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextLine, 1, 1, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousLine, 1, -1, QTextCursor::KeepAnchor},
    {QKeySequence::MoveToNextPage, 0, 1, QTextCursor::MoveAnchor},
    {QKeySequence::MoveToPreviousPage, 0, -1, QTextCursor::MoveAnchor},
    {QKeySequence::SelectNextPage, 0, 1, QTextCursor::KeepAnchor},
    {QKeySequence::SelectPreviousPage, 0, -1, QTextCursor::KeepAnchor},
};

const QKeySequence::StandardKey Edits[] = {
    QKeySequence::Cut,
    QKeySequence::Paste,
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Delete,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
};

QString plain(QString text)
{
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

bool isTyped(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return false;
    // Ctrl with a letter is a command; Ctrl+Alt is AltGr on some systems.
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    return mods != Qt::ControlModifier;
}

// Ctrl+Return and the like are the window's commands.
bool isReturn(const QKeyEvent* event)
{
    const auto mods = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && mods == 0;
}

bool isBackspace(const QKeyEvent* event)
{
    return event->key() == Qt::Key_Backspace
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

ScriptTextEdit::ScriptTextEdit(QQuickItem* parent)
    : QQuickItem(parent), m_document(new QTextDocument(this))
{
    setFlag(ItemHasContents);
    setFlag(ItemAcceptsInputMethod);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::MiddleButton);
#if QT_CONFIG(cursor)
    setCursor(Qt::IBeamCursor);
#endif
    m_layout = new ScriptTextLayout(m_document);
    m_document->setDocumentLayout(m_layout);
    m_layout->setTabStopDistance(m_tabStopDistance);
    m_cursor = QTextCursor(m_document);

    connect(m_document, &QTextDocument::contentsChange, this, &ScriptTextEdit::contentsChanged);
    connect(m_layout, &QAbstractTextDocumentLayout::update, this, &ScriptTextEdit::layoutChanged);
    connect(m_layout, &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ScriptTextEdit::updateContentSize);
    connect(m_document, &QTextDocument::undoAvailable, this, &ScriptTextEdit::canUndoChanged);
    connect(m_document, &QTextDocument::redoAvailable, this, &ScriptTextEdit::canRedoChanged);
    connect(this, &ScriptTextEdit::appearanceChanged, this, &ScriptTextEdit::redraw);

    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    m_blink.setInterval(flash > 0 ? flash / 2 : 0);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_cursorOn = !m_cursorOn;
        update();
    });
    updateContentSize();
}

ScriptTextEdit::~ScriptTextEdit() = default;

QTextDocument* ScriptTextEdit::documentOf(QObject* textDocument)
{
    if (auto* wrapper = qobject_cast<QQuickTextDocument*>(textDocument))
        return wrapper->textDocument();
    return qobject_cast<QTextDocument*>(textDocument);
}

QString ScriptTextEdit::text() const
{
    if (!m_textCached) {
        m_text = plain(m_document->toRawText());
        m_textCached = true;
    }
    return m_text;
}

void ScriptTextEdit::setText(const QString& text)
{
    if (text == this->text())
        return;
    // A new text starts a new undo history, as in any editor. The cursor
    // goes to its start: it is told where it is only once it is there, not
    // at the end of the new text where the insertion leaves it.
    m_settingText = true;
    m_document->setUndoRedoEnabled(false);
    m_document->setPlainText(text);
    m_document->setUndoRedoEnabled(true);
    m_cursor.setPosition(0);
    m_settingText = false;
    layoutChanged();
}

int ScriptTextEdit::length() const
{
    return m_document->characterCount() - 1;
}

int ScriptTextEdit::lineCount() const
{
    return m_document->blockCount();
}

int ScriptTextEdit::cursorPosition() const
{
    return m_cursor.position();
}

void ScriptTextEdit::setCursorPosition(int position)
{
    if (position < 0 || position > length())
        return;
    m_cursor.setPosition(position);
    cursorChanged();
}

int ScriptTextEdit::selectionStart() const
{
    return m_cursor.selectionStart();
}

int ScriptTextEdit::selectionEnd() const
{
    return m_cursor.selectionEnd();
}

QString ScriptTextEdit::selectedText() const
{
    return m_cursor.selectedText();
}

QRectF ScriptTextEdit::cursorRectangle() const
{
    return positionToRectangle(m_cursor.position());
}

void ScriptTextEdit::setReadOnly(bool readOnly)
{
    if (readOnly == m_readOnly)
        return;
    m_readOnly = readOnly;
    setFlag(ItemAcceptsInputMethod, !readOnly);
    restartBlink();
    emit readOnlyChanged();
}

void ScriptTextEdit::setFont(const QFont& font)
{
    if (font == m_font)
        return;
    m_font = font;
    m_layout->setFont(font);
    updateContentSize();
    emit fontChanged();
    cursorChanged();
}

void ScriptTextEdit::setTabStopDistance(qreal distance)
{
    if (qFuzzyCompare(distance, m_tabStopDistance))
        return;
    m_tabStopDistance = distance;
    m_layout->setTabStopDistance(distance);
    emit tabStopDistanceChanged();
    cursorChanged();
}

void ScriptTextEdit::setLeftPadding(qreal padding)
{
    setPadding(m_leftPadding, padding);
}

void ScriptTextEdit::setTopPadding(qreal padding)
{
    setPadding(m_topPadding, padding);
}

void ScriptTextEdit::setPadding(qreal& side, qreal padding)
{
    if (qFuzzyCompare(padding, side))
        return;
    side = padding;
    updateContentSize();
    emit paddingChanged();
    cursorChanged();
}

qreal ScriptTextEdit::contentWidth() const
{
    return m_layout->contentWidth() + CursorWidth;
}

qreal ScriptTextEdit::contentHeight() const
{
    return m_layout->contentHeight();
}

qreal ScriptTextEdit::rowHeight() const
{
    return m_layout->rowHeight();
}

bool ScriptTextEdit::canUndo() const
{
    return m_document->isUndoAvailable();
}

bool ScriptTextEdit::canRedo() const
{
    return m_document->isRedoAvailable();
}

void ScriptTextEdit::setViewport(const QRectF& viewport)
{
    if (viewport == m_viewport)
        return;
    m_viewport = viewport;
    emit viewportChanged();
    redraw();
}

void ScriptTextEdit::select(int start, int end)
{
    const QTextCursor selection = range(start, end);
    m_cursor.setPosition(selection.anchor());
    m_cursor.setPosition(selection.position(), QTextCursor::KeepAnchor);
    cursorChanged();
}

void ScriptTextEdit::selectAll()
{
    select(0, length());
}

void ScriptTextEdit::deselect()
{
    m_cursor.clearSelection();
    cursorChanged();
}

void ScriptTextEdit::insert(int position, const QString& text)
{
    if (position < 0 || position > length())
        return;
    QTextCursor at(m_document);
    at.setPosition(position);
    at.insertText(text);
}

void ScriptTextEdit::remove(int start, int end)
{
    QTextCursor selection = range(start, end);
    selection.removeSelectedText();
}

QString ScriptTextEdit::getText(int start, int end) const
{
    return plain(range(start, end).selectedText());
}

// From start to end, each held inside the text.
QTextCursor ScriptTextEdit::range(int start, int end) const
{
    const int last = length();
    QTextCursor cursor(m_document);
    cursor.setPosition(std::clamp(start, 0, last));
    cursor.setPosition(std::clamp(end, 0, last), QTextCursor::KeepAnchor);
    return cursor;
}

int ScriptTextEdit::positionAt(qreal x, qreal y) const
{
    return m_layout->hitTest(QPointF(x - m_leftPadding, y - m_topPadding), Qt::FuzzyHit);
}

QRectF ScriptTextEdit::positionToRectangle(int position) const
{
    QTextBlock block = m_document->findBlock(position);
    if (!block.isValid())
        block = m_document->lastBlock();
    const int column = std::clamp(position - block.position(), 0, block.length() - 1);
    const qreal rowHeight = m_layout->rowHeight();
    return {m_leftPadding + m_layout->xOf(block, column),
            m_topPadding + block.blockNumber() * rowHeight, CursorWidth, rowHeight};
}

void ScriptTextEdit::copy()
{
    if (m_cursor.hasSelection())
        QGuiApplication::clipboard()->setText(plain(m_cursor.selectedText()));
}

void ScriptTextEdit::cut()
{
    if (m_readOnly || !m_cursor.hasSelection())
        return;
    copy();
    m_cursor.removeSelectedText();
    cursorChanged();
}

void ScriptTextEdit::paste()
{
    if (m_readOnly)
        return;
    const QString text = QGuiApplication::clipboard()->text();
    if (text.isEmpty())
        return;
    // The cursor makes line breaks of any system (CR LF, CR) the script's own.
    m_cursor.insertText(text);
    cursorChanged();
}

void ScriptTextEdit::undo()
{
    if (m_readOnly)
        return;
    m_document->undo(&m_cursor);
    cursorChanged();
}

void ScriptTextEdit::redo()
{
    if (m_readOnly)
        return;
    m_document->redo(&m_cursor);
    cursorChanged();
}

QVariant ScriptTextEdit::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImHints:
        return int(Qt::ImhMultiLine | Qt::ImhNoPredictiveText);
    case Qt::ImCursorRectangle:
        return cursorRectangle();
    case Qt::ImFont:
        return m_font;
    case Qt::ImCursorPosition:
        return m_cursor.positionInBlock();
    case Qt::ImAnchorPosition:
        return std::clamp(m_cursor.anchor() - m_cursor.block().position(), 0,
                          m_cursor.block().length() - 1);
    case Qt::ImSurroundingText:
        return m_cursor.block().text();
    case Qt::ImCurrentSelection:
        return plain(m_cursor.selectedText());
    case Qt::ImAbsolutePosition:
        return m_cursor.position();
    default:
        return QQuickItem::inputMethodQuery(query);
    }
}

bool ScriptTextEdit::event(QEvent* event)
{
    // Keys the text takes are not shortcuts while it has the focus.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (handlesKey(key)) {
            key->accept();
            return true;
        }
    }
    return QQuickItem::event(event);
}

bool ScriptTextEdit::handlesKey(const QKeyEvent* event) const
{
    if (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll))
        return true;
    for (const Move& move : Moves) {
        if (event->matches(move.key))
            return true;
    }
    for (const VerticalMove& move : VerticalMoves) {
        if (event->matches(move.key))
            return true;
    }
    if (m_readOnly)
        return false;
    for (QKeySequence::StandardKey key : Edits) {
        if (event->matches(key))
            return true;
    }
    return isBackspace(event) || isReturn(event) || isTyped(event);
}

void ScriptTextEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (!moveCursor(event) && (m_readOnly || !editByKey(event))) {
        event->ignore();
        return;
    }
    event->accept();
    restartBlink();
}

bool ScriptTextEdit::moveCursor(const QKeyEvent* event)
{
    for (const VerticalMove& move : VerticalMoves) {
        if (event->matches(move.key)) {
            moveVertically(move.direction * (move.rows ? move.rows : rowsInView()), move.mode);
            return true;
        }
    }
    for (const Move& move : Moves) {
        if (!event->matches(move.key))
            continue;
        const bool sideways = move.operation == QTextCursor::NextCharacter
            || move.operation == QTextCursor::PreviousCharacter;
        // Left or Right with a selection goes to that end of it.
        if (sideways && move.mode == QTextCursor::MoveAnchor && m_cursor.hasSelection()) {
            m_cursor.setPosition(move.operation == QTextCursor::NextCharacter
                                     ? m_cursor.selectionEnd()
                                     : m_cursor.selectionStart());
        } else {
            m_cursor.movePosition(move.operation, move.mode);
        }
        cursorChanged();
        return true;
    }
    return false;
}

bool ScriptTextEdit::editByKey(const QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Undo)) {
        undo();
    } else if (event->matches(QKeySequence::Redo)) {
        redo();
    } else if (event->matches(QKeySequence::Delete)) {
        m_cursor.deleteChar();
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        if (!m_cursor.hasSelection())
            m_cursor.movePosition(QTextCursor::PreviousWord, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        if (!m_cursor.hasSelection())
            m_cursor.movePosition(QTextCursor::NextWord, QTextCursor::KeepAnchor);
        m_cursor.removeSelectedText();
    } else if (isBackspace(event)) {
        m_cursor.deletePreviousChar();
    } else if (isReturn(event)) {
        m_cursor.insertText(QStringLiteral("\n"));
    } else if (isTyped(event)) {
        m_cursor.insertText(event->text());
    } else {
        return false;
    }
    cursorChanged();
    return true;
}

void ScriptTextEdit::moveVertically(int rows, QTextCursor::MoveMode mode)
{
    const QTextBlock block = m_cursor.block();
    const qreal x = m_preferredX >= 0 ? m_preferredX
                                      : m_layout->xOf(block, m_cursor.positionInBlock());
    const int row = block.blockNumber() + rows;
    if (row < 0) {
        m_cursor.movePosition(QTextCursor::Start, mode);
    } else if (row >= m_document->blockCount()) {
        m_cursor.movePosition(QTextCursor::End, mode);
    } else {
        const QTextBlock target = m_document->findBlockByNumber(row);
        m_cursor.setPosition(target.position() + m_layout->columnAt(target, x), mode);
    }
    cursorChanged();
    // Up and down keep to the column they started from.
    m_preferredX = x;
}

int ScriptTextEdit::rowsInView() const
{
    const qreal height = m_viewport.isEmpty() ? this->height() : m_viewport.height();
    return std::max(1, int(height / m_layout->rowHeight()) - 1);
}

void ScriptTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    QTextLayout* layout = m_cursor.block().layout();
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        if (event->replacementLength() > 0) {
            const int start = m_cursor.position() + event->replacementStart();
            m_cursor.setPosition(start);
            m_cursor.setPosition(start + event->replacementLength(), QTextCursor::KeepAnchor);
        }
        m_cursor.insertText(event->commitString());
        layout = m_cursor.block().layout();
    }
    // What is being composed shows at the cursor until it is committed.
    layout->setPreeditArea(m_cursor.positionInBlock(), event->preeditString());
    layout->clearLayout();
    event->accept();
    cursorChanged();
    redraw();
}

void ScriptTextEdit::mousePressEvent(QMouseEvent* event)
{
    forceActiveFocus(Qt::MouseFocusReason);
    const int position = positionAt(event->position().x(), event->position().y());
    if (event->button() == Qt::MiddleButton) {
        pasteSelectionAt(position);
        event->accept();
        return;
    }
    if (isTripleClick(event->position())) {
        selectLineAt(position);
        event->accept();
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    m_cursor.setPosition(position, extend ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
    m_selectingByMouse = true;
    // A drag selects; it does not scroll the view that holds the text.
    setKeepMouseGrab(true);
    cursorChanged();
    restartBlink();
    event->accept();
}

void ScriptTextEdit::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_selectingByMouse) {
        event->ignore();
        return;
    }
    const int position = positionAt(event->position().x(), event->position().y());
    m_cursor.setPosition(position, QTextCursor::KeepAnchor);
    cursorChanged();
    event->accept();
}

void ScriptTextEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_selectingByMouse)
        offerSelection();
    m_selectingByMouse = false;
    setKeepMouseGrab(false);
    event->accept();
}

void ScriptTextEdit::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_cursor.setPosition(positionAt(event->position().x(), event->position().y()));
    m_cursor.select(QTextCursor::WordUnderCursor);
    cursorChanged();
    offerSelection();
    // A third click soon after, in the same place, takes the whole line.
    m_doubleClicked.start();
    m_doubleClickPoint = event->position();
    event->accept();
}

bool ScriptTextEdit::isTripleClick(const QPointF& point)
{
    const bool triple = m_doubleClicked.isValid()
        && m_doubleClicked.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval()
        && (point - m_doubleClickPoint).manhattanLength()
               < QGuiApplication::styleHints()->startDragDistance();
    m_doubleClicked.invalidate();
    return triple;
}

void ScriptTextEdit::selectLineAt(int position)
{
    m_cursor.setPosition(position);
    m_cursor.movePosition(QTextCursor::StartOfBlock);
    m_cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    // With its line break, so that a cut takes the line out.
    m_cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    cursorChanged();
    offerSelection();
}

// Where the system has a selection clipboard (X11, Wayland), selecting with
// the mouse offers the text to a middle click anywhere.
void ScriptTextEdit::offerSelection()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection() && m_cursor.hasSelection())
        clipboard->setText(plain(m_cursor.selectedText()), QClipboard::Selection);
}

void ScriptTextEdit::pasteSelectionAt(int position)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (m_readOnly || !clipboard->supportsSelection())
        return;
    const QString text = clipboard->text(QClipboard::Selection);
    m_cursor.setPosition(position);
    if (!text.isEmpty())
        m_cursor.insertText(text);
    cursorChanged();
}

void ScriptTextEdit::focusInEvent(QFocusEvent* event)
{
    QQuickItem::focusInEvent(event);
    restartBlink();
    redraw();
}

void ScriptTextEdit::focusOutEvent(QFocusEvent* event)
{
    QQuickItem::focusOutEvent(event);
    restartBlink();
    redraw();
}

void ScriptTextEdit::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redraw();
}

void ScriptTextEdit::contentsChanged(int, int charsRemoved, int charsAdded)
{
    m_textCached = false;
    // Told once the layout has taken the change in, so that the cursor's
    // place is measured on the new text.
    if (charsRemoved != 0 || charsAdded != 0)
        m_textChangePending = true;
}

void ScriptTextEdit::layoutChanged()
{
    redraw();
    if (!m_textChangePending || m_settingText)
        return;
    m_textChangePending = false;
    if (lineCount() != m_lastLineCount) {
        m_lastLineCount = lineCount();
        emit lineCountChanged();
    }
    emit textChanged();
    cursorChanged();
}

void ScriptTextEdit::cursorChanged()
{
    m_preferredX = -1;
    const bool moved = m_cursor.position() != m_lastPosition;
    const bool selected = moved || m_cursor.anchor() != m_lastAnchor;
    m_lastPosition = m_cursor.position();
    m_lastAnchor = m_cursor.anchor();
    if (moved)
        emit cursorPositionChanged();
    if (selected) {
        emit selectionChanged();
        redraw();
    }
    const QRectF rect = cursorRectangle();
    if (rect != m_lastCursorRect) {
        m_lastCursorRect = rect;
        emit cursorRectangleChanged();
        update();
    }
    if (hasActiveFocus())
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void ScriptTextEdit::restartBlink()
{
    m_cursorOn = true;
    if (hasActiveFocus() && !m_readOnly && m_blink.interval() > 0)
        m_blink.start();
    else
        m_blink.stop();
    update();
}

void ScriptTextEdit::redraw()
{
    polish();
    update();
}

void ScriptTextEdit::updateContentSize()
{
    const qreal width = m_leftPadding + contentWidth() + RightPadding;
    const qreal height = m_topPadding + contentHeight() + BottomPadding;
    if (qFuzzyCompare(width, implicitWidth()) && qFuzzyCompare(height, implicitHeight()))
        return;
    setImplicitSize(width, height);
    emit contentSizeChanged();
}

QRectF ScriptTextEdit::visibleRect() const
{
    QRectF visible = boundingRect();
    if (!m_viewport.isEmpty())
        visible = visible.intersected(m_viewport);
    visible.setWidth(std::min(visible.width(), LargestDrawing));
    visible.setHeight(std::min(visible.height(), LargestDrawing));
    return visible.toAlignedRect();
}

void ScriptTextEdit::updatePolish()
{
    const QRectF visible = visibleRect();
    paintRows(visible);
    m_imageRect = visible;
    m_imageChanged = true;
    update();
}

void ScriptTextEdit::paintRows(const QRectF& visible)
{
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const QSize pixels(std::max(1, qCeil(visible.width() * ratio)),
                       std::max(1, qCeil(visible.height() * ratio)));
    if (m_image.size() != pixels)
        m_image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(Qt::transparent);
    if (visible.isEmpty())
        return;

    QPainter painter(&m_image);
    painter.translate(-visible.topLeft());
    painter.setPen(m_color);

    const qreal rowHeight = m_layout->rowHeight();
    const int lastRow = m_document->blockCount() - 1;
    const int first = std::clamp(int((visible.top() - m_topPadding) / rowHeight), 0, lastRow);
    const int last = std::clamp(int((visible.bottom() - m_topPadding) / rowHeight), 0, lastRow);
    const bool showSelection =
        m_cursor.hasSelection() && (hasActiveFocus() || m_persistentSelection);
    const int selectionStart = m_cursor.selectionStart();
    const int selectionEnd = m_cursor.selectionEnd();

    QTextCharFormat selected;
    selected.setBackground(m_selectionColor);
    selected.setForeground(m_selectedTextColor);

    QTextBlock block = m_document->findBlockByNumber(first);
    for (int row = first; row <= last && block.isValid(); ++row, block = block.next()) {
        QTextLayout* layout = m_layout->layoutFor(block);
        const qreal top = m_topPadding + row * rowHeight;
        const qreal lineAscent = layout->lineCount() ? layout->lineAt(0).ascent() : 0;
        const QPointF origin(m_leftPadding, top + m_layout->ascent() - lineAscent);
        QList<QTextLayout::FormatRange> selections;
        const int start = block.position();
        const int end = start + block.length() - 1;
        if (showSelection && selectionStart <= end && selectionEnd > start) {
            const int from = std::max(selectionStart, start) - start;
            const int to = std::min(selectionEnd, end) - start;
            if (to > from)
                selections.append({from, to - from, selected});
            // The line break is selected too: a narrow mark after the line.
            if (selectionEnd > end) {
                const qreal x = m_leftPadding + m_layout->xOf(block, end - start);
                painter.fillRect(QRectF(x, top, rowHeight / 3, rowHeight), m_selectionColor);
            }
        }
        layout->draw(&painter, origin, selections, visible);
    }
}

QSGNode* ScriptTextEdit::updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData*)
{
    QSGNode* root = oldNode;
    QSGImageNode* image = nullptr;
    QSGRectangleNode* cursor = nullptr;
    if (!root) {
        root = new QSGNode;
        image = window()->createImageNode();
        image->setOwnsTexture(true);
        cursor = window()->createRectangleNode();
        root->appendChildNode(image);
        root->appendChildNode(cursor);
        m_imageChanged = true;
    } else {
        image = static_cast<QSGImageNode*>(root->firstChild());
        cursor = static_cast<QSGRectangleNode*>(root->lastChild());
    }
    if (m_imageChanged && !m_image.isNull()) {
        image->setTexture(window()->createTextureFromImage(m_image));
        image->setRect(m_imageRect);
        image->setSourceRect(QRectF(QPointF(0, 0), m_image.size()));
        m_imageChanged = false;
    }
    const bool showCursor = m_cursorOn && hasActiveFocus() && !m_readOnly;
    cursor->setRect(showCursor ? m_lastCursorRect.intersected(m_imageRect) : QRectF());
    cursor->setColor(m_color);
    return root;
}
