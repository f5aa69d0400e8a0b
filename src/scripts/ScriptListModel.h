#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>

class QJsonObject;
class QNetworkAccessManager;
class QLockFile;
class QNetworkReply;
class QSaveFile;
class QTimer;

// The ordered list of scripts (name and text) the interface shows and edits,
// kept in the library file and refillable from a published list.
// Edits reach the file a moment after they stop; a library that another
// running editor holds (its lock file beside it) is never written.
class ScriptListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString scriptFileName READ scriptFileName WRITE setScriptFileName NOTIFY
                   scriptFileNameChanged)
    Q_PROPERTY(int saveDelay READ saveDelay WRITE setSaveDelay NOTIFY saveDelayChanged)
    Q_PROPERTY(bool readOnly READ isReadOnly NOTIFY readOnlyChanged)

public:
    struct Script {
        QString name;
        QString text;
    };

    enum Roles {
        ScriptNameRole = Qt::UserRole + 1,
        ScriptTextRole = Qt::UserRole + 2,
    };

    static const QString s_defaultScriptFileName;
    static constexpr int DEFAULT_SAVE_DELAY_MS = 1000;

    // The lock a running editor holds on the library file `libraryFile`
    // (a QLockFile beside it); whoever writes the library honours it.
    static QString lockFilePath(const QString& libraryFile);

    // The library's JSON text in its written (indented) form.
    static QByteArray toJson(const QList<Script>& scripts);

    explicit ScriptListModel(QObject* parent = nullptr);
    ~ScriptListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    QString scriptFileName() const { return m_scriptFileName; }
    void setScriptFileName(const QString& fileName);
    int saveDelay() const;
    void setSaveDelay(int milliseconds);
    // True when another process holds the library: nothing is written to it.
    bool isReadOnly() const { return m_readOnly; }
    // Takes the library's lock, unless taken already; false when another
    // process holds it (the model is then read-only).
    bool lockLibrary() const;


    Q_INVOKABLE void clear();
    Q_INVOKABLE void addScript(const QString& scriptName, const QString& scriptText);
    Q_INVOKABLE int findScriptByName(const QString& scriptName) const;
    Q_INVOKABLE void modifyScriptName(int index, const QString& newScriptName);
    Q_INVOKABLE void modifyScriptText(int index, const QString& newScriptText);
    Q_INVOKABLE void sortScripts();
    Q_INVOKABLE void removeScript(int index);
    Q_INVOKABLE QString scriptNameAt(int index) const;
    Q_INVOKABLE QString scriptTextAt(int index) const;

    Q_INVOKABLE bool loadFromFile();
    bool loadFromFile(const QString& fileName);
    bool loadFromData(const QByteArray& data);
    Q_INVOKABLE bool saveToFile() const;
    bool saveToFile(const QString& fileName) const;
    Q_INVOKABLE void loadFromUrl(const QString& url);

signals:
    void scriptFileNameChanged(QString newFileName);
    // A save failed; `reason` is the system's, e.g. "No space left on device".
    void saveFailed(const QString& fileName, const QString& reason);
    void saveDelayChanged();
    void readOnlyChanged();
    // A reply to loadFromUrl was handled: the list was replaced, or `reason`
    // says why not.
    void downloadFinished(bool ok, const QString& reason);

private slots:
    void onNetworkReply(QNetworkReply* reply);

private:
    bool isValidRow(int index) const { return index >= 0 && index < m_scripts.size(); }
    static bool isLibrary(const QJsonObject& object);
    static QString writeAll(QSaveFile& file, const QByteArray& contents);
    static void ignoreFileSizeSignal();
    void replaceScripts(const QJsonObject& library);
    bool saveIfBacked() const;
    void saveLater();
    void releaseLock();
    static void keepDamagedCopy(const QString& fileName, const QByteArray& contents);

    QList<Script> m_scripts;
    QString m_scriptFileName;
    QNetworkAccessManager* m_network;
    QTimer* m_saveTimer;
    // Taken at the first save or when the interface has set the model up.
    mutable std::unique_ptr<QLockFile> m_lock;
    mutable bool m_readOnly = false;
};
