/*
 * Installs Qt's Chinese catalogue through an application-owned translator.
 */
#include "app/qt_translations.h"

#include <QCoreApplication>
#include <QTranslator>

namespace velumbra::app {

QTranslator* installQtTranslations(QCoreApplication& application,
                                   const QString& folder) {
  auto* translator = new QTranslator(&application);
  if (!translator->load(kQtTranslationCatalogue, folder) ||
      !QCoreApplication::installTranslator(translator)) {
    // Deleted at once so a failed translator does not linger as the application's child.
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace velumbra::app
