// nastaveni_driver: the Windows end-to-end test's hand on the setup tool. It opens the real main
// window over a setup folder, types settings into its fields as a user would, optionally saves a
// picture of the window, and closes it, which saves the settings file "dorvik" there.
//   nastaveni_driver <setup folder> [--screenshot=<png>] [<field>=<value>]...
// Fields are the settings page's: serverportle, jmenole, heslole, databazecb, osobale, smtpjmenole,
// smtpheslole, smtpfromle, smtpserverle, subjektle, smtpportle, chatusercb, dvscse.
#include <cstdio>
#include <memory>
#include <string>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include "core/settings_file.h"
#include "setup/tests/window_fixture.h"

namespace {

using dorvik::setup::test::napis;

int fail(const QString& why) {
  std::fprintf(stderr, "nastaveni_driver: %s\n", why.toLocal8Bit().constData());
  return 2;
}

// Selects what the field holds and types the value over it.
bool prepis(QWidget* okno, const QString& pole, const QString& hodnota) {
  QWidget* field = okno->findChild<QWidget*>(pole);
  if (!field) return false;
  QWidget* cil = field;
  if (auto* combo = qobject_cast<QComboBox*>(field)) {
    if (!combo->lineEdit()) return false;
    cil = combo->lineEdit();
  } else if (auto* spin = qobject_cast<QSpinBox*>(field)) {
    cil = spin->findChild<QLineEdit*>();
  } else if (!qobject_cast<QLineEdit*>(field)) {
    return false;
  }
  cil->setFocus();
  QTest::keyClick(cil, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(cil, Qt::Key_Delete);
  napis(cil, hodnota);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments().mid(1);
  if (args.isEmpty()) return fail(QStringLiteral("usage: nastaveni_driver <setup folder> [--screenshot=<png>] [<field>=<value>]..."));
  const QString slozka = QDir(args.front()).absolutePath() + QLatin1Char('/');
  if (!QFileInfo(slozka).isDir()) return fail(QStringLiteral("no folder ") + slozka);

  dorvik::setup::test::RecordingDialogs dialogs;
  auto okno = dorvik::setup::test::otevrenookno(QDir::toNativeSeparators(slozka).toStdString(), dialogs);
  QString snimek;
  for (const QString& arg : args.mid(1)) {
    if (arg.startsWith(QStringLiteral("--screenshot="))) {
      snimek = arg.mid(13);
      continue;
    }
    const qsizetype rovnitko = arg.indexOf(QLatin1Char('='));
    if (rovnitko <= 0) return fail(QStringLiteral("not <field>=<value>: ") + arg);
    if (!prepis(okno.get(), arg.left(rovnitko), arg.mid(rovnitko + 1))) {
      return fail(QStringLiteral("no text field named ") + arg.left(rovnitko));
    }
  }
  if (!snimek.isEmpty() && !okno->grab().save(snimek)) return fail(QStringLiteral("cannot save ") + snimek);
  okno->close();
  for (const auto& box : dialogs.boxes) {
    std::printf("box: %s: %s\n", box.caption.toUtf8().constData(), box.text.toUtf8().constData());
  }
  if (!QFileInfo::exists(slozka + QString::fromUtf8(dorvik::kSettingsFileName.data(), static_cast<qsizetype>(dorvik::kSettingsFileName.size())))) {
    return fail(QStringLiteral("the window wrote no settings file in ") + slozka);
  }
  return 0;
}
