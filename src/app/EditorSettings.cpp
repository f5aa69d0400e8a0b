/*
 * Stores values under the GROUP prefix through a short-lived QSettings, which finds its store by
 * the application's identity.
 */
#include "app/EditorSettings.h"

#include <QSettings>

const QString EditorSettings::GROUP = QStringLiteral("window");

EditorSettings::EditorSettings(QObject* parent) : QObject(parent) {}

QVariant EditorSettings::value(const QString& key, const QVariant& fallback) const
{
    return QSettings().value(GROUP + QLatin1Char('/') + key, fallback);
}

int EditorSettings::intValue(const QString& key, int fallback) const
{
    bool ok = false;
    const int number = value(key).toInt(&ok);
    // A missing key gives an invalid QVariant, so it yields the fallback just as non-numeric text
    // does.
    return ok ? number : fallback;
}

void EditorSettings::setValue(const QString& key, const QVariant& value)
{
    QSettings().setValue(GROUP + QLatin1Char('/') + key, value);
}
