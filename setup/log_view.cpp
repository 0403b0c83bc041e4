// LogView: reading and decoding a log file, creating it, and emptying view and file.
#include "setup/log_view.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFont>
#include <QMenu>
#include <QStringDecoder>

#include "core/settings_file.h"
#include "platform/error.h"
#include "platform/file_append.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"
#include "setup/konce_radku.h"

namespace dorvik::setup {
namespace {

// Reads the whole file as raw bytes and leaves decoding to dekodujlog; a file that cannot be
// opened throws FileError with Qt's own error text after the Czech message.
QByteArray nactisoubor(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    throw FileError("Nelze otevřít soubor \"" + path.toStdString() + "\". " + file.errorString().toStdString());
  }
  return file.readAll();
}

// Truncates the file in place and writes the text as UTF-8 with a byte-order mark.
void zapissoubor(const QString& path, const QString& text) {
  // A log made here gets the logs' rights (owner and administrators), as the programs' own.
  if (!QFile::exists(path)) platform::appendToFile(path.toStdString(), {});
  QFile file(path);
  // Truncate matters because the file is rewritten in place: without it, a shorter text would
  // leave the tail of the old log behind.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    throw FileError("Nelze vytvořit soubor \"" + path.toStdString() + "\". " + file.errorString().toStdString());
  }
  // The byte-order mark makes dekodujlog take its mark branch when the file is read back; an empty
  // view writes only these three bytes.
  const QByteArray bytes = QByteArrayLiteral("\xEF\xBB\xBF") + radkylogu(text).toUtf8();
  // A short write is treated as a failure just like a failed open.
  if (file.write(bytes) != bytes.size()) {
    throw FileError("Nelze zapsat soubor \"" + path.toStdString() + "\". " + file.errorString().toStdString());
  }
}

}  // namespace

// Empty text stays empty, so an emptied log gets no blank line. Any other text whose last line
// lacks CR LF after skoncicrlf gets one appended.
QString radkylogu(const QString& text) {
  if (text.isEmpty()) return text;
  QString radky = skoncicrlf(text);
  if (!radky.endsWith(QStringLiteral("\r\n"))) radky += QStringLiteral("\r\n");
  return radky;
}

QString dekodujlog(const QByteArray& bytes) {
  // The three marks are UTF-8, UTF-16 LE and UTF-16 BE. With any of them, the strict UTF-8 attempt
  // is skipped and decodeTextFile decides the encoding.
  const bool bom = bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
  if (!bom) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    // hasError reports any invalid sequence in the bytes; such text falls through to
    // decodeTextFile.
    if (!utf8.hasError()) return text;
  }
  return QString::fromStdString(decodeTextFile(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

LogView::LogView(const QString& name, QString path, Dialogs& dialogs, QWidget* parent)
    : QPlainTextEdit(parent), path_(std::move(path)), dialogs_(dialogs) {
  setObjectName(name);
  // NoWrap keeps each log entry on one visual line.
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

// When the file is missing, the view's current content is written out, creating the file; an empty
// view yields a file holding just the mark. The cursor is moved to the start so the view opens at
// the top.
void LogView::zobrazeno() {
  if (QFile::exists(path_)) {
    setPlainText(dekodujlog(nactisoubor(path_)));
    moveCursor(QTextCursor::Start);
  } else {
    zapis();
  }
}

void LogView::vymazat() {
  // A declined question leaves both the view and the file untouched.
  if (!dialogs_.otazka(QStringLiteral("Otázka"), QStringLiteral("Opravdu vymazat log?"))) return;
  // The view is cleared before zapis, so the file is rewritten from the now empty text.
  clear();
  zapis();
}

// Only the view changes here; the file is written only by zobrazeno and vymazat.
void LogView::pridejradek(const QString& line) { appendPlainText(line); }

void LogView::zapis() { zapissoubor(path_, toPlainText()); }

void LogView::contextMenuEvent(QContextMenuEvent* event) {
  // The menu is built on each request and lives on the stack while exec blocks, so the connected
  // action exists only for that one menu.
  QMenu logpopup(this);
  logpopup.setObjectName(QStringLiteral("logpopup"));
  QAction* vymazatmi = logpopup.addAction(QStringLiteral("vymazat"));
  connect(vymazatmi, &QAction::triggered, this, [this] { obsluha(dialogs_, [this] { vymazat(); }); });
  logpopup.exec(event->globalPos());
}

}  // namespace dorvik::setup
