/*
 * Shows a QTextDocument as an editable Qt Quick item. The document holds the text, a
 * ScriptTextLayout gives each row its place, and one QTextCursor carries both the cursor and the
 * selection. Keys, mouse and input method events arrive through the protected overrides, while QML
 * uses the properties and invokable functions. Drawing takes two steps: an image is made in the
 * polish on the main thread, then handed to the scene graph in updatePaintNode. Other code can
 * reach the same document through documentOf or textDocument, so an edit need not start in this
 * item.
 */
#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>
#include <QTextCursor>
#include <QTimer>

class QTextDocument;
class ScriptTextLayout;

// The script editor's text: plain text, one row per line, no wrapping. It
// lays out and draws only the rows in `viewport`, so a key or a new text
// costs the same for a 1 MB script as for a short one. Its properties and
// functions are named as the toolkit's text area's are.
class ScriptTextEdit : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY lineCountChanged)
    Q_PROPERTY(int cursorPosition READ cursorPosition WRITE setCursorPosition NOTIFY
                   cursorPositionChanged)
    Q_PROPERTY(int selectionStart READ selectionStart NOTIFY selectionChanged)
    Q_PROPERTY(int selectionEnd READ selectionEnd NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(QRectF cursorRectangle READ cursorRectangle NOTIFY cursorRectangleChanged)
    Q_PROPERTY(bool readOnly READ isReadOnly WRITE setReadOnly NOTIFY readOnlyChanged)
    Q_PROPERTY(bool persistentSelection MEMBER m_persistentSelection NOTIFY appearanceChanged)
    Q_PROPERTY(QFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QColor color MEMBER m_color NOTIFY appearanceChanged)
    Q_PROPERTY(QColor selectionColor MEMBER m_selectionColor NOTIFY appearanceChanged)
    Q_PROPERTY(QColor selectedTextColor MEMBER m_selectedTextColor NOTIFY appearanceChanged)
    Q_PROPERTY(qreal tabStopDistance READ tabStopDistance WRITE setTabStopDistance NOTIFY
                   tabStopDistanceChanged)
    Q_PROPERTY(qreal leftPadding READ leftPadding WRITE setLeftPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal topPadding READ topPadding WRITE setTopPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal textMargin READ textMargin CONSTANT)
    Q_PROPERTY(qreal contentWidth READ contentWidth NOTIFY contentSizeChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY contentSizeChanged)
    // Every line's height: the rows are all alike.
    Q_PROPERTY(qreal rowHeight READ rowHeight NOTIFY fontChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY canUndoChanged)
    Q_PROPERTY(bool canRedo READ canRedo NOTIFY canRedoChanged)
    // The part of the item on screen, in its own coordinates; the whole item
    // when empty.
    Q_PROPERTY(QRectF viewport READ viewport WRITE setViewport NOTIFY viewportChanged)
    // For the highlighter and the line tools, which work on the text itself.
    Q_PROPERTY(QTextDocument* textDocument READ textDocument CONSTANT)

public:
    explicit ScriptTextEdit(QQuickItem* parent = nullptr);
    ~ScriptTextEdit() override;

    // The document behind a text area's `textDocument` (the toolkit's, or
    // this item's), or null.
    static QTextDocument* documentOf(QObject* textDocument);

    QString text() const;
    void setText(const QString& text);
    int length() const;
    int lineCount() const;
    int cursorPosition() const;
    void setCursorPosition(int position);
    int selectionStart() const;
    int selectionEnd() const;
    QString selectedText() const;
    QRectF cursorRectangle() const;
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    QFont font() const { return m_font; }
    void setFont(const QFont& font);
    qreal tabStopDistance() const { return m_tabStopDistance; }
    void setTabStopDistance(qreal distance);
    qreal leftPadding() const { return m_leftPadding; }
    void setLeftPadding(qreal padding);
    qreal topPadding() const { return m_topPadding; }
    void setTopPadding(qreal padding);
    qreal textMargin() const { return 0; }
    qreal contentWidth() const;
    qreal contentHeight() const;
    qreal rowHeight() const;
    bool canUndo() const;
    bool canRedo() const;
    QRectF viewport() const { return m_viewport; }
    void setViewport(const QRectF& viewport);
    // The property is CONSTANT, so QML bindings read it once and are not told of a change: the
    // item has to keep the same document for its whole life.
    QTextDocument* textDocument() const { return m_document; }

    Q_INVOKABLE void select(int start, int end);
    Q_INVOKABLE void selectAll();
    Q_INVOKABLE void deselect();
    Q_INVOKABLE void insert(int position, const QString& text);
    Q_INVOKABLE void remove(int start, int end);
    Q_INVOKABLE QString getText(int start, int end) const;
    Q_INVOKABLE int positionAt(qreal x, qreal y) const;
    Q_INVOKABLE QRectF positionToRectangle(int position) const;
    Q_INVOKABLE void copy();
    Q_INVOKABLE void cut();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void textChanged();
    void lineCountChanged();
    void cursorPositionChanged();
    // The one notifier of selectionStart, selectionEnd and selectedText, so all three must already
    // agree when it is emitted.
    void selectionChanged();
    void cursorRectangleChanged();
    void readOnlyChanged();
    // Bindings on rowHeight are read again on this signal too. The layout works out its row height
    // in its own setFont, so it needs the new font before this is emitted, or they would keep the
    // old height.
    void fontChanged();
    void appearanceChanged();
    void tabStopDistanceChanged();
    void paddingChanged();
    void contentSizeChanged();
    void canUndoChanged();
    void canRedoChanged();
    void viewportChanged();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;
    // Qt Quick calls this on the render thread (with the threaded render loop) while the main
    // thread is blocked. Members may be read here, but scene graph nodes must not be touched from
    // the other methods.
    QSGNode* updatePaintNode(QSGNode* oldNode, UpdatePaintNodeData* data) override;

private:
    void setPadding(qreal& side, qreal padding);
    QTextCursor range(int start, int end) const;
    bool handlesKey(const QKeyEvent* event) const;
    bool moveCursor(const QKeyEvent* event);
    bool editByKey(const QKeyEvent* event);
    void moveVertically(int rows, QTextCursor::MoveMode mode);
    bool isTripleClick(const QPointF& point);
    void selectLineAt(int position);
    void offerSelection();
    void pasteSelectionAt(int position);
    int rowsInView() const;
    void contentsChanged(int from, int charsRemoved, int charsAdded);
    void layoutChanged();
    void cursorChanged();
    void restartBlink();
    void redraw();
    // The width can grow without an edit: when ScriptTextLayout lays out a row that proves wider
    // than its estimate, it emits documentSizeChanged from within a const call such as layoutFor.
    void updateContentSize();
    QRectF visibleRect() const;
    // ScriptTextLayout::draw is empty, so asking the document to draw itself would paint nothing.
    // Rows have to be painted one by one from their text layouts.
    void paintRows(const QRectF& visible);

    QTextDocument* m_document = nullptr;
    // A ScriptTextLayout is a child of the document it is built on and is deleted with it, so this
    // pointer is no good once that document is gone.
    ScriptTextLayout* m_layout = nullptr;
    // Qt shifts this cursor whenever the document is edited before it, also through another
    // cursor. Its position can therefore change without any call on this item, and only a
    // comparison with stored values shows it.
    QTextCursor m_cursor;
    // Mutable, as is the flag below, so that const readers can fill them in.
    mutable QString m_text;
    mutable bool m_textCached = false;
    bool m_textChangePending = false;
    bool m_settingText = false;
    int m_lastPosition = 0;
    int m_lastAnchor = 0;
    // An empty QTextDocument already has one block, so the count starts at 1, not 0.
    int m_lastLineCount = 1;
    QRectF m_lastCursorRect;
    // Row positions start at x 0, so -1 cannot be mistaken for a real one.
    qreal m_preferredX = -1;

    bool m_readOnly = false;
    // A MEMBER property, like the three colors below: QML writes the field with no setter in
    // between, and appearanceChanged is the only notice of it.
    bool m_persistentSelection = false;
    QFont m_font;
    QColor m_color = Qt::black;
    QColor m_selectionColor = QColor(0x30, 0x8c, 0xc6);
    QColor m_selectedTextColor = Qt::white;
    // ScriptTextLayout keeps its own copy, which also starts at 80. Change both defaults together,
    // or rows are laid out with another distance than this property reports.
    qreal m_tabStopDistance = 80;
    // The layout knows nothing of padding: its rows start at 0, 0. With a left padding of 4, x 10
    // in a row is x 14 in the item.
    qreal m_leftPadding = 0;
    qreal m_topPadding = 0;
    QRectF m_viewport;

    bool m_selectingByMouse = false;
    // Invalid until first started, and elapsed() is undefined before that, so check isValid()
    // first.
    QElapsedTimer m_doubleClicked;
    QPointF m_doubleClickPoint;
    bool m_cursorOn = true;
    QTimer m_blink;

    // Drawn on the main thread in the polish, handed to the scene graph.
    QImage m_image;
    QRectF m_imageRect;
    bool m_imageChanged = false;
};
