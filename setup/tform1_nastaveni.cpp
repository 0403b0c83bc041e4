// TForm1's settings page: its three group boxes, and nactiini / ulozini between the fields and the settings file.
#include <filesystem>
#include <system_error>

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/nastaveni.h"
#include "core/settings_file.h"
#include "platform/error.h"
#include "setup/handler_guard.h"
#include "setup/tform1.h"

namespace dorvik::setup {
namespace {

// A labelled edit: the caption above the field, both in one cell of the grid.
template <typename Field>
Field* popsanepole(QGridLayout* grid, int row, int column, const QString& caption, const char* name, QWidget* parent) {
  auto* field = new Field(parent);
  field->setObjectName(QString::fromLatin1(name));
  auto* label = new QLabel(caption, parent);
  label->setBuddy(field);
  // Each logical row takes two grid rows, the caption above and the field below, so row 1 of the
  // email box lands on grid rows 2 and 3 while the column is shared.
  grid->addWidget(label, row * 2, column);
  grid->addWidget(field, row * 2 + 1, column);
  return field;
}

// Both conversions go through UTF-8, so Czech text in the settings survives the trip between the
// settings structure and the widgets.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

// The page has no parent and goes to the caller; every group box, layout and field below is its
// child and is deleted with it. The field pointers are set only here, so nactiini and ulozini may
// run only after this page is built.
QWidget* TForm1::vytvornastaveni() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("nastavenits"));

  auto* databazegb = new QGroupBox(QStringLiteral("databáze programu Vorlak"), page);
  databazegb->setObjectName(QStringLiteral("databazegb"));
  auto* dg = new QGridLayout(databazegb);
  serverportle_ = popsanepole<QLineEdit>(dg, 0, 0, QStringLiteral("server, port"), "serverportle", databazegb);
  jmenole_ = popsanepole<QLineEdit>(dg, 0, 1, QStringLiteral("jméno (login)"), "jmenole", databazegb);
  heslole_ = popsanepole<QLineEdit>(dg, 0, 2, QStringLiteral("heslo"), "heslole", databazegb);
  heslole_->setEchoMode(QLineEdit::Password);
  // Editable with NoInsert: the typed name stays only as edit text and never joins the list, which
  // conAfterConnect refills from the server.
  databazecb_ = popsanepole<QComboBox>(dg, 0, 3, QStringLiteral("databáze"), "databazecb", databazegb);
  databazecb_->setEditable(true);
  databazecb_->setInsertPolicy(QComboBox::NoInsert);
  auto* testdbb = new QPushButton(QStringLiteral("&test spojení"), databazegb);
  testdbb->setObjectName(QStringLiteral("testdbb"));
  // Grid row 1 is the field row of logical row 0, so the button sits level with the four fields,
  // in a fifth column.
  dg->addWidget(testdbb, 1, 4);

  auto* emailgb = new QGroupBox(QStringLiteral("odesílání zpráv emailem"), page);
  emailgb->setObjectName(QStringLiteral("emailgb"));
  auto* eg = new QGridLayout(emailgb);
  osobale_ = popsanepole<QLineEdit>(eg, 0, 0, QStringLiteral("Jméno odesilatele"), "osobale", emailgb);
  smtpjmenole_ = popsanepole<QLineEdit>(eg, 0, 1, QStringLiteral("přihlašovací jméno"), "smtpjmenole", emailgb);
  smtpheslole_ = popsanepole<QLineEdit>(eg, 0, 2, QStringLiteral("heslo"), "smtpheslole", emailgb);
  smtpheslole_->setEchoMode(QLineEdit::Password);
  smtpfromle_ = popsanepole<QLineEdit>(eg, 0, 3, QStringLiteral("email odesílatele"), "smtpfromle", emailgb);
  subjektle_ = popsanepole<QLineEdit>(eg, 1, 0, QStringLiteral("subjekt"), "subjektle", emailgb);
  smtpserverle_ = popsanepole<QLineEdit>(eg, 1, 1, QStringLiteral("server SMTP"), "smtpserverle", emailgb);
  smtpportle_ = popsanepole<QLineEdit>(eg, 1, 2, QStringLiteral("port"), "smtpportle", emailgb);
  auto* testemailb = new QPushButton(QStringLiteral("test e&mail"), emailgb);
  testemailb->setObjectName(QStringLiteral("testemailb"));
  // Grid row 3 is the field row of logical row 1, level with the subject, server and port fields.
  eg->addWidget(testemailb, 3, 4);

  auto* chatgb = new QGroupBox(QStringLiteral("Uživatel pro odesílání do chatu"), page);
  chatgb->setObjectName(QStringLiteral("chatgb"));
  auto* cg = new QGridLayout(chatgb);
  chatusercb_ = new QComboBox(chatgb);
  chatusercb_->setObjectName(QStringLiteral("chatusercb"));
  chatusercb_->setEditable(true);
  chatusercb_->setInsertPolicy(QComboBox::NoInsert);
  cg->addWidget(chatusercb_, 0, 0);
  // Column 1 is empty; its stretch takes the spare width, so the combo in column 0 keeps its
  // natural size.
  cg->setColumnStretch(1, 3);

  // The four field columns share the width equally; the button column has no stretch and stays as
  // narrow as its button.
  for (QGridLayout* g : {dg, eg}) {
    for (int c = 0; c < 4; ++c) g->setColumnStretch(c, 1);
  }

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(databazegb);
  layout->addWidget(emailgb);
  layout->addWidget(chatgb);
  layout->addStretch();

  connect(testdbb, &QPushButton::clicked, this, [this] { obsluha(dialogs_, [this] { testdbbClick(); }); });
  connect(testemailb, &QPushButton::clicked, this, [this] { obsluha(dialogs_, [this] { testemailbClick(); }); });
  // Focus entering the database box from outside it (its line edit belongs to it).
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    // The editable combo owns an inner line edit, so focus on that child also counts as inside; a
    // null widget counts as outside.
    const auto inside = [this](QWidget* w) { return w && (w == databazecb_ || databazecb_->isAncestorOf(w)); };
    // Only a move from outside into the box fires, so focus passing between the combo and its own
    // line edit does not start another list request.
    if (inside(now) && !inside(old)) {
      // Queued, so databazecbEnter runs from the event loop after the focus change has been
      // delivered, not inside the signal.
      QMetaObject::invokeMethod(this, [this] { obsluha(dialogs_, [this] { databazecbEnter(); }); },
                                Qt::QueuedConnection);
    }
  });
  return page;
}

void TForm1::nactiini() {
  // A fresh document each time: values from an earlier load cannot linger when the file lacks
  // them.
  ini_ = createSettingsDocument(folder_);
  loadSettingsFile(ini_, soubory_.settings + std::string(kSettingsFileName));
  const Nastaveni n = prectinastaveni(ini_);
  serverportle_->setText(q(n.serverportle));
  jmenole_->setText(q(n.jmenole));
  heslole_->setText(q(n.heslole));
  // Edit text, not a list choice: the stored name shows even while the list is still empty.
  databazecb_->setEditText(q(n.databazecb));
  osobale_->setText(q(n.osobale));
  smtpjmenole_->setText(q(n.smtpjmenole));
  smtpheslole_->setText(q(n.smtpheslole));
  smtpfromle_->setText(q(n.smtpfromle));
  smtpserverle_->setText(q(n.smtpserverle));
  subjektle_->setText(q(n.subjektle));
  smtpportle_->setText(q(n.smtpportle));
  chatusercb_->setEditText(q(n.chatusercb));
  // dvscse_ lives on the service page, so that page must be built before this runs.
  dvscse_->setValue(n.dvscse);
}

void TForm1::ulozini() {
  Nastaveni n;
  n.serverportle = s(serverportle_->text());
  n.jmenole = s(jmenole_->text());
  n.heslole = s(heslole_->text());
  // currentText of an editable combo is the typed text, whether or not it is in the list.
  n.databazecb = s(databazecb_->currentText());
  n.osobale = s(osobale_->text());
  n.smtpjmenole = s(smtpjmenole_->text());
  n.smtpheslole = s(smtpheslole_->text());
  n.smtpfromle = s(smtpfromle_->text());
  n.smtpserverle = s(smtpserverle_->text());
  n.subjektle = s(subjektle_->text());
  n.smtpportle = s(smtpportle_->text());
  n.chatusercb = s(chatusercb_->currentText());
  n.dvscse = dvscse_->value();
  // ini_ holds the new values from here on, even when the save below throws.
  zapisnastaveni(ini_, n);
  const std::string path = soubory_.settings + std::string(kSettingsFileName);
  // Never over the program itself (a build whose program is named like the settings file).
  std::error_code error;
  // With the error-code overload, a path that does not exist yet, such as a first save, gives
  // false instead of throwing, so the save goes ahead.
  if (std::filesystem::equivalent(path, QCoreApplication::applicationFilePath().toStdString(), error)) {
    throw FileError("Soubor nastavení „" + path + "“ by nahradil samotný program; nastavení se neuložilo.");
  }
  saveSettingsFile(ini_, path);
}

}  // namespace dorvik::setup
