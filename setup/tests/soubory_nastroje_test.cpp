// The setup tool with the settings, dvgrid.ini and the logs apart from its program, as the Linux package lays them out.
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/program_folder.h"
#include "setup/log_view.h"
#include "setup/tests/recording_dialogs.h"
#include "setup/tform1.h"
#include "setup/vzhled.h"

using namespace dorvik;
using namespace dorvik::setup;

// Checks that the window, given separate folders for programs, settings, state and logs, reads and
// writes each file in its own folder and puts nothing beside the program.
class SouboryNastrojeTest : public QObject {
  Q_OBJECT

 private slots:
  void eachFileInItsFolder() {
    QTemporaryDir dir;
    const std::string root = dir.path().toStdString() + "/";
    // Programs go under opt/, settings under lib/, state under lib/dvsc/, logs under log/, all
    // inside one temporary root.
    const std::string programs = root + "opt/", settings = root + "lib/", state = root + "lib/dvsc/", logs = root + "log/";
    for (const std::string& folder : {programs + "dvsc/", state, logs}) QVERIFY(QDir().mkpath(QString::fromStdString(folder)));
    Nastaveni n;
    n.serverportle = "127.0.0.1,1";
    n.osobale = "Servis";
    IniDocument ini;
    zapisnastaveni(ini, n);
    saveSettingsFile(ini, settings + "dorvik");
    QFile runLog(QString::fromStdString(logs + "dvlog.txt"));
    QVERIFY(runLog.open(QIODevice::WriteOnly));
    // Written with CRLF, but expected back as "runner line\n", so the log view shows it without
    // the carriage return.
    runLog.write("runner line\r\n");
    runLog.close();

    test::RecordingDialogs dialogs;
    {
      TForm1 form(programs, platform::FileFolders{programs, settings, state, logs, logs, state}, dialogs);
      form.show();
      QVERIFY(QTest::qWaitFor([&] { return form.zobrazenohotovo(); }, 60000));
      form.sapc()->setCurrentIndex(5);
      QCOMPARE(form.logre()->toPlainText(), QStringLiteral("runner line\n"));
      form.sapc()->setCurrentIndex(6);  // a missing service log is made where the service writes it
      form.close();
    }
    IniDocument saved;
    QVERIFY(loadSettingsFile(saved, settings + "dorvik"));
    QCOMPARE(QString::fromStdString(prectinastaveni(saved).osobale), QStringLiteral("Servis"));
    QVERIFY(QFile::exists(QString::fromStdString(settings + "dvgrid.ini")));
    QVERIFY(QFile::exists(QString::fromStdString(logs + "dvsc.log")));
    // Nothing beside the program.
    QCOMPARE(QDir(QString::fromStdString(programs)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("dvsc")});
    QVERIFY(QDir(QString::fromStdString(programs + "dvsc/")).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    // A log that the tool makes is readable by its owner and the administrators only.
    struct stat st {};
    QCOMPARE(::stat((logs + "dvsc.log").c_str(), &st), 0);
    // The permission bits for others must all be zero: a mode of 0640 gives 0640 & 0007 = 0.
    QCOMPARE(st.st_mode & 0007, static_cast<mode_t>(0));
  }
};

int main(int argc, char** argv) {
  // Forces offscreen rendering, whatever the caller has set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  pouzijvzhled(app);
  SouboryNastrojeTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "soubory_nastroje_test.moc"
