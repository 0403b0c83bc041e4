// Qt's own texts (the buttons and titles of its dialogs) in Czech, like everything else the setup tool shows.
#pragma once
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace dorvik::setup {

// Where Qt's Czech translation is looked for, in this order: the folder "translations" beside the
// program (the Windows setup folder ships it there), then the folder of the Qt the program runs on.
QStringList slozkyprekladu();

// Installs Qt's Czech translation (qtbase_cs.qm) from the first of `slozky` that holds it; the
// folder it came from, or an empty text when none did (Qt's texts then stay English).
QString nactipreklady(QCoreApplication& app, const QStringList& slozky = slozkyprekladu());

}  // namespace dorvik::setup
