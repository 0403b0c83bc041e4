// The built setup tool started as a process with its start-up report asked for (what dorvik_bench times).
#include <QFile>
#include <QProcess>
#include <QTest>

#include <chrono>

#include "core/agent_tables.h"
#include "setup/tests/dilna_fixture.h"

using namespace dorvik;
using namespace dorvik::setup::test;

namespace {

qint64 steadyNanoseconds() {
  return static_cast<qint64>(
      std::chrono::nanoseconds(std::chrono::steady_clock::now().time_since_epoch()).count());
}

QByteArray obsah(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class StartupReportTest : public QObject {
  Q_OBJECT

 private slots:
  void reportsTheUsableConnectedWindowAndEndsWithoutSaving() {
    DilnaNaStandinu dilna;
    const QString program = dilna.cesta(QStringLiteral("dorvik-setup"));
    QVERIFY(QFile::copy(QStringLiteral(DORVIK_SETUP_DIR "/dorvik-setup"), program));
    const QByteArray nastaveni = obsah(dilna.cesta(QStringLiteral("dorvik")));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DORVIK_STARTUP_REPORT"), dilna.cesta(QStringLiteral("startup.txt")));
    process.setProcessEnvironment(env);
    const qint64 spusteno = steadyNanoseconds();
    process.start(program, {});
    QVERIFY2(process.waitForFinished(60000), "the program did not end by itself once its window was usable");
    const qint64 skonceno = steadyNanoseconds();
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    bool cislo = false;
    const qint64 hotovo = obsah(dilna.cesta(QStringLiteral("startup.txt"))).toLongLong(&cislo);
    QVERIFY2(cislo, "the report holds the steady clock's reading");
    QVERIFY(spusteno < hotovo && hotovo < skonceno);
    // Usable means connected: the start-up connection has made the agent tables by then.
    QVERIFY(tabulkaexistuje(dilna.pripojeni(), "ulohy"));
    // Ended without closing the window: neither the settings nor the layout were written.
    QCOMPARE(obsah(dilna.cesta(QStringLiteral("dorvik"))), nastaveni);
    QVERIFY(!QFile::exists(dilna.cesta(QStringLiteral("dvgrid.ini"))));
  }
};

QTEST_MAIN(StartupReportTest)
#include "startup_report_test.moc"
