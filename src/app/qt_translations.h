// Qt's own texts (the standard buttons and the file, colour and message
// dialogs) in the window's language, Simplified Chinese, from Qt's
// translation catalogue (Debian: qt6-translations-l10n).
#pragma once

#include <QLibraryInfo>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace velumbra::app {

// The catalogue's name in `folder`: "qtbase_zh_CN.qm".
inline const QString kQtTranslationCatalogue = QStringLiteral("qtbase_zh_CN");

// Loads qtbase_zh_CN.qm from `folder` and installs it into `application`,
// which owns it; returns it. Null when the catalogue is missing or cannot
// be read: Qt's texts then stay English, and nothing else changes.
QTranslator* installQtTranslations(
    QCoreApplication& application,
    const QString& folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath));

}  // namespace velumbra::app
