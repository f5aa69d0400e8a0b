/*
 * Ties lockLibrary() to QML's completion step; a refusal shows as the read-only state.
 */
#include "scripts/QmlScriptListModel.h"

QmlScriptListModel::QmlScriptListModel(QObject* parent) : ScriptListModel(parent) {}

void QmlScriptListModel::componentComplete()
{
    lockLibrary();
}
