#include "log/MessageLogStore.h"

#include <QFile>
#include <QMetaObject>
#include <QQuickTextDocument>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace
{

// How far the shown lines may run past the bound before the top is cut, so
// that the cut happens once per many lines, not on every one.
int slackFor(int maxLines)
{
    return qMax(1, maxLines / 10);
}

QString localPath(const QString& pathOrUrl)
{
    const QUrl url(pathOrUrl);
    return url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
}

} // namespace

MessageLogStore::MessageLogStore(QObject* parent)
    : QObject(parent), m_inbox(std::make_shared<Inbox>())
{
    m_inbox->store = this;
    m_record.setFileTemplate(m_record.fileTemplate() + QStringLiteral(".log"));
    m_recordInFile = m_record.open();
    if (!m_recordInFile)
        qWarning("Message log: no temporary file (%s); all output is kept in memory",
                 qPrintable(m_record.errorString()));
}

MessageLogStore::~MessageLogStore()
{
    {
        std::lock_guard<std::mutex> lock(m_inbox->mutex);
        m_inbox->store = nullptr;
    }
    // A call in flight on the link's thread keeps its own reference to the
    // connection's function, and so to the inbox.
    disconnect(m_linkConnection);
}

void MessageLogStore::setDocument(QQuickTextDocument* document)
{
    if (m_quickDocument == document)
        return;
    m_quickDocument = document;
    setTextDocument(document ? document->textDocument() : nullptr);
    emit documentChanged();
}

void MessageLogStore::setTextDocument(QTextDocument* document)
{
    m_document = document;
    // The log only grows; an undo history would keep every line ever shown.
    if (document)
        document->setUndoRedoEnabled(false);
}

void MessageLogStore::setLink(QtRtMIDI* link)
{
    if (m_link == link)
        return;
    disconnect(m_linkConnection);
    m_link = link;
    // Runs on the thread that emits, the link's receiving thread.
    if (link)
        m_linkConnection = connect(link, &QtRtMIDI::textMessageReceived,
                                   [inbox = m_inbox](const QString& text) { inbox->put(text); });
    emit linkChanged();
}

void MessageLogStore::Inbox::put(const QString& message)
{
    std::lock_guard<std::mutex> lock(mutex);
    // With the store gone nobody takes the text.
    if (!store)
        return;
    text += message;
    if (posted)
        return;
    posted = true;
    // Under the lock, so that the store cannot go while the call is posted.
    QMetaObject::invokeMethod(
        store, [target = store] { target->takeInbox(); }, Qt::QueuedConnection);
}

QString MessageLogStore::Inbox::take()
{
    std::lock_guard<std::mutex> lock(mutex);
    posted = false;
    QString taken;
    taken.swap(text);
    return taken;
}

// Everything the link delivered since the call was posted, in one piece,
// after what appendLater still holds.
void MessageLogStore::takeInbox()
{
    m_pending += m_inbox->take();
    flush();
}

void MessageLogStore::setMaxLines(int lines)
{
    lines = qMax(1, lines);
    if (lines == m_maxLines)
        return;
    m_maxLines = lines;
    emit maxLinesChanged();
}

void MessageLogStore::append(const QString& text)
{
    flush();
    show(text);
}

void MessageLogStore::appendLater(const QString& text)
{
    m_pending += text;
    if (m_flushQueued)
        return;
    m_flushQueued = true;
    // Posted behind whatever is already queued, so that a burst that piled up
    // while the main thread was busy is shown in one piece.
    QMetaObject::invokeMethod(this, &MessageLogStore::flush, Qt::QueuedConnection);
}

void MessageLogStore::flush()
{
    m_flushQueued = false;
    if (m_pending.isEmpty())
        return;
    QString text;
    text.swap(m_pending);
    show(text);
}

void MessageLogStore::show(const QString& text)
{
    if (text.isEmpty())
        return;
    keep(text);
    if (!m_document)
        return;
    const QString shown = withoutHiddenHead(text);
    QTextCursor cursor(m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(shown);
    trim();
    emit appended();
}

// Lines of the shown text, the notice and the empty block after a final line
// feed left out.
int MessageLogStore::shownLines() const
{
    const int noticeBlocks = m_droppedLines > 0 ? 1 : 0;
    const int trailing = m_document->lastBlock().length() <= 1 ? 1 : 0;
    return m_document->blockCount() - noticeBlocks - trailing;
}

// A text of more lines than the bound would be laid out only to be cut again:
// everything before its last maxLines lines (and so all that is shown now) is
// counted as dropped at once, and the rest is what goes in.
QString MessageLogStore::withoutHiddenHead(const QString& text)
{
    // Back from the end of the text to the start of its maxLines-th last line;
    // a final line without a line feed counts as one.
    qsizetype at = text.size();
    int kept = 0;
    if (!text.endsWith(QLatin1Char('\n'))) {
        at = text.lastIndexOf(QLatin1Char('\n')) + 1;
        kept = 1;
    }
    while (at > 0 && kept < m_maxLines) {
        const qsizetype previousEnd = at - 1;
        at = previousEnd == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), previousEnd - 1) + 1;
        ++kept;
    }
    if (at == 0)
        return text;
    // A shown line without its line feed yet is completed by the text's first.
    const bool partialShown = m_document->lastBlock().length() > 1;
    m_droppedLines += QStringView(text).left(at).count(QLatin1Char('\n')) + shownLines()
                      - (partialShown ? 1 : 0);
    QTextCursor cursor(m_document);
    cursor.select(QTextCursor::Document);
    cursor.insertText(droppedNotice(m_droppedLines) + QLatin1Char('\n'));
    emit droppedLinesChanged();
    return text.mid(at);
}

void MessageLogStore::keep(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (m_recordInFile) {
        const qint64 before = m_record.pos();
        if (m_record.write(bytes) == bytes.size())
            return;
        // From here on the rest goes to memory, after what the file holds.
        qWarning("Message log: cannot write %s (%s); further output is kept in memory",
                 qPrintable(m_record.fileName()), qPrintable(m_record.errorString()));
        m_record.resize(before);
        m_recordInFile = false;
    }
    m_memoryRecord += bytes;
}

// Cuts the oldest lines once the shown text runs past the bound; the first
// line then says how many were dropped.
void MessageLogStore::trim()
{
    const int noticeBlocks = m_droppedLines > 0 ? 1 : 0;
    const int lines = shownLines();
    if (lines <= m_maxLines + slackFor(m_maxLines))
        return;
    const int cut = lines - m_maxLines;
    const QTextBlock firstKept = m_document->findBlockByNumber(noticeBlocks + cut);
    m_droppedLines += cut;
    QTextCursor cursor(m_document);
    cursor.beginEditBlock();
    cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.insertText(droppedNotice(m_droppedLines) + QLatin1Char('\n'));
    cursor.endEditBlock();
    emit droppedLinesChanged();
}

QString MessageLogStore::droppedNotice(qint64 lines)
{
    return tr("[%n earlier line(s) not shown; Save keeps all output since start]", nullptr,
              int(qMin<qint64>(lines, INT_MAX)));
}

void MessageLogStore::clear()
{
    m_flushQueued = false;
    if (!m_pending.isEmpty()) {
        keep(m_pending);
        m_pending.clear();
    }
    if (m_document) {
        QTextCursor cursor(m_document);
        cursor.select(QTextCursor::Document);
        cursor.removeSelectedText();
    }
    if (m_droppedLines != 0) {
        m_droppedLines = 0;
        emit droppedLinesChanged();
    }
}

QString MessageLogStore::saveAll(const QString& pathOrUrl)
{
    flush();
    const QString path = localPath(pathOrUrl);
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    if (m_record.isOpen()) {
        if (m_recordInFile && !m_record.flush())
            return m_record.errorString();
        QFile recorded(m_record.fileName());
        if (!recorded.open(QIODevice::ReadOnly))
            return recorded.errorString();
        while (!recorded.atEnd()) {
            const QByteArray chunk = recorded.read(1 << 16);
            if (chunk.isEmpty() || out.write(chunk) != chunk.size())
                return recorded.errorString().isEmpty() ? out.errorString()
                                                        : recorded.errorString();
        }
    }
    if (out.write(m_memoryRecord) != m_memoryRecord.size())
        return out.errorString();
    if (!out.commit())
        return out.errorString();
    return QString();
}
