#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryFile>
#include <QQuickTextDocument>

#include "midi/QtRtMIDI.h"

#include <memory>
#include <mutex>

class QTextDocument;


// Feeds the message log's text area: keeps only the most recent lines in it,
// hands text that arrives in a burst to it in one piece, and keeps all output
// since start in a temporary file so that it can be saved whole.
class MessageLogStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(QtRtMIDI* link READ link WRITE setLink NOTIFY linkChanged)
    Q_PROPERTY(int maxLines READ maxLines WRITE setMaxLines NOTIFY maxLinesChanged)
    Q_PROPERTY(qint64 droppedLines READ droppedLines NOTIFY droppedLinesChanged)

public:
    // A text area redraws all of its text on every change, so the shown part
    // is kept small enough to redraw within a frame; Save keeps everything.
    static constexpr int DEFAULT_MAX_LINES = 500;

    explicit MessageLogStore(QObject* parent = nullptr);
    ~MessageLogStore() override;

    QQuickTextDocument* document() const { return m_quickDocument; }
    void setDocument(QQuickTextDocument* document);
    // For C++ users that hold a plain document.
    void setTextDocument(QTextDocument* document);
    QtRtMIDI* link() const { return m_link; }
    // Shows the link's text messages. They are gathered on the link's own
    // thread and handed over once per turn of the event loop, so that a flood
    // of messages costs the main thread one step per turn, not one per message.
    void setLink(QtRtMIDI* link);
    int maxLines() const { return m_maxLines; }
    void setMaxLines(int lines);
    // Lines taken off the top of the shown text since the last clear.
    qint64 droppedLines() const { return m_droppedLines; }

    // Shows `text` now, after anything still waiting.
    Q_INVOKABLE void append(const QString& text);
    // Shows `text` once the event loop turns; everything that arrives before
    // then is shown in one piece.
    Q_INVOKABLE void appendLater(const QString& text);
    Q_INVOKABLE void flush();
    // Empties the shown text; the output kept for saving stays.
    Q_INVOKABLE void clear();
    // Writes all output since start to `path` (a local file URL or path);
    // an empty string on success, otherwise why it failed.
    Q_INVOKABLE QString saveAll(const QString& path);

    static QString droppedNotice(qint64 lines);

signals:
    void documentChanged();
    void linkChanged();
    void maxLinesChanged();
    void droppedLinesChanged();
    // The shown text grew; the view keeps its end in sight.
    void appended();

private:
    // Text from the link's thread waiting for the main thread; shared with the
    // connection, so that a message in flight never reaches a store that is gone.
    struct Inbox
    {
        std::mutex mutex;
        QString text;
        MessageLogStore* store = nullptr;
        bool posted = false;

        void put(const QString& text);
        QString take();
    };

    void takeInbox();
    void show(const QString& text);
    void keep(const QString& text);
    void trim();
    int shownLines() const;
    QString withoutHiddenHead(const QString& text);

    QPointer<QQuickTextDocument> m_quickDocument;
    QPointer<QTextDocument> m_document;
    QPointer<QtRtMIDI> m_link;
    QMetaObject::Connection m_linkConnection;
    std::shared_ptr<Inbox> m_inbox;
    int m_maxLines = DEFAULT_MAX_LINES;
    qint64 m_droppedLines = 0;
    QString m_pending;
    bool m_flushQueued = false;
    // All output since start; in memory only when no temporary file can be made.
    QTemporaryFile m_record;
    bool m_recordInFile = false;
    QByteArray m_memoryRecord;
};
