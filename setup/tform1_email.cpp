// TForm1's mail test: checks the mail fields, asks for a target address and sends one test mail off the window thread.
#include <memory>
#include <string>

#include <QLineEdit>

#include "core/mail/send_mail.h"
#include "core/mail/sendmailunit.h"
#include "core/mail/smtp_ports.h"
#include "setup/busy_panel.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"
#include "setup/tform1.h"

namespace dorvik::setup {

void TForm1::testemailbClick() {
  if (smtpjmenole_->text().isEmpty() || smtpheslole_->text().isEmpty() || smtpserverle_->text().isEmpty() ||
      smtpportle_->text().isEmpty() || !overemail(smtpfromle_->text().toStdString())) {
    // The test goes on after this box: the user may still try the address.
    dialogs_.zprava(QStringLiteral("chyba"), QStringLiteral("Nejsou vyplněny potřebné údaje."), Ikona::Chyba);
  }
  const auto adresa = dialogs_.vstup(QStringLiteral("zadejte cílový email"), QString(), QString());
  if (!adresa || !overemail(adresa->toStdString())) return;

  const QString server = smtpserverle_->text();
  const QString port = smtpportle_->text();
  // A port that is no number (or out of range) fails here, before anything goes out, into the default error box.
  smtpPort(port.toStdString());

  // The worker gets copies of the fields: the window may be gone before a silent server gives up.
  auto vysledek = std::make_shared<std::string>();
  auto jak = std::make_shared<MailReport>();
  auto posli = [vysledek, jak, host = server.toStdString(), port = port.toStdString(),
                user = smtpjmenole_->text().toStdString(), password = smtpheslole_->text().toStdString(),
                fromName = osobale_->text().toStdString(), fromAddress = smtpfromle_->text().toStdString(),
                to = adresa->toStdString(), subject = subjektle_->text().toStdString()] {
    // Silent: boxes belong to the window thread, which shows the failure when the outcome arrives.
    posliemail(host, port, user, password, fromName, fromAddress, to, subject, "testovací zpráva", "", "",
               /*silent=*/true, *vysledek, *jak);
  };
  auto hotovo = [this, vysledek, jak, kam = *adresa, server, port](std::exception_ptr chyba) {
    obsluha(dialogs_, [&] {
      if (chyba) std::rethrow_exception(chyba);
      if (vysledek->empty() && jak->plain) {
        // The fallback the mail rules keep for old servers: the user should know what went in clear.
        dialogs_.zprava(QStringLiteral("Upozornění"),
                        QStringLiteral("Zkušební email byl odeslán na %1, ale bez šifrování: spojení s TLS se "
                                       "nepodařilo, email šel na port %2 bez TLS")
                                .arg(kam)
                                .arg(jak->plainPort) +
                            (jak->loginInClear ? QStringLiteral(" a přihlašovací jméno a heslo v čitelné podobě")
                                               : QString()) +
                            QStringLiteral(". Zkontrolujte server a port SMTP."),
                        Ikona::Varovani);
        return;
      }
      if (vysledek->empty()) {
        dialogs_.zprava(QStringLiteral("Informace"), QStringLiteral("Zkušební email byl odeslán na %1.").arg(kam),
                        Ikona::Informace);
        return;
      }
      // The sender's own box first, as a send that is not silent shows it, then the window's.
      showMailError(*vysledek, kMailErrorCaption);
      dialogs_.zprava(QStringLiteral("chyba"),
                      QStringLiteral("Zkušební email na %1 přes server %2:%3 se nepodařilo odeslat.\n")
                              .arg(kam, server.trimmed(), port.trimmed()) +
                          QString::fromStdString(*vysledek),
                      Ikona::Chyba);
    });
  };
  prubehemailu().start(QStringLiteral("odesílám zkušební email…"), std::move(posli), std::move(hotovo));
}

}  // namespace dorvik::setup
