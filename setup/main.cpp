// dorvik: the setup tool's program start: the application, its style, the main window and the message loop.
#include <QApplication>
#include <QFile>

#include <chrono>

#include "core/mail/mail_error_box.h"
#include "platform/core_dumps.h"
#include "platform/program_folder.h"
#include "setup/dialogs.h"
#include "setup/preklady.h"
#include "setup/tform1.h"
#include "setup/vzhled.h"

namespace {

// A start-up benchmark names a file here: the program writes the steady clock's reading (nanoseconds)
// into it as soon as the window is usable and ends without closing the window (nothing is saved), so
// the whole process start can be timed from outside. Nobody sets it in use.
constexpr const char* kStartupReportVariable = "DORVIK_STARTUP_REPORT";

void reportStartupAndEnd(const QString& path) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  QFile report(path);
  if (report.open(QIODevice::WriteOnly)) {
    report.write(QByteArray::number(static_cast<qint64>(std::chrono::nanoseconds(now).count())));
  }
  report.close();
  // exit, not quit: quit would close the window, and closing it saves the settings.
  QCoreApplication::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  dorvik::platform::disableCoreDumps();
  QApplication app(argc, argv);
  app.setApplicationName(QStringLiteral("dorvik"));
  dorvik::setup::pouzijvzhled(app);
  // Without the catalogue Qt's own buttons and dialog titles stay English; the tool still works.
  dorvik::setup::nactipreklady(app);

  dorvik::setup::QtDialogs dialogs;
  // A mail test that fails shows the sender's own box first.
  dorvik::setMailErrorBox([&dialogs](const std::string& text, const std::string& caption) {
    dialogs.zprava(QString::fromStdString(caption), QString::fromStdString(text), dorvik::setup::Ikona::Chyba);
  });
  const std::string folder = dorvik::platform::programFolder();
  dorvik::setup::TForm1 form1(folder, dorvik::platform::fileFolders(dorvik::platform::Program::setupTool, folder), dialogs);
  dialogs.setParent(&form1);
  const QString startupReport = qEnvironmentVariable(kStartupReportVariable);
  if (!startupReport.isEmpty()) {
    QObject::connect(&form1, &dorvik::setup::TForm1::pripraveno, &app, [startupReport] { reportStartupAndEnd(startupReport); });
  }
  form1.show();
  const int code = app.exec();
  dorvik::setMailErrorBox({});
  return code;
}
