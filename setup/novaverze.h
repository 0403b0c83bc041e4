// The published versions: reading the update server's version document, and the version of an installed program.
#pragma once
#include <QString>

#include "platform/http_client.h"

namespace dorvik::setup {

// The version document's values; all empty until read.
struct Tnovaverze {
  QString verzedv;     // the setup tool
  QString verzedvsc;   // the service program
  QString verzeuloha;  // the task runner
  QString soubory;     // read, without effect
  QString popis;       // release description, or the reason the fetch failed
};

// Whether the update server can be reached at all: the computer has a
// network connection, or the server is on this computer.
bool pripojeno(const QString& adresa);

// Fetches "<adresa>/data/vorlak8/dv.php" and reads its document element's
// children into `v`. Never throws: a failure leaves the fields read so far
// and puts its message in `popis`. Without a connection `v` stays as it was.
// The fetch keeps within `limity` (1 MB, 60 s unless told otherwise).
void novaverze(const QString& adresa, Tnovaverze& v,
               const platform::HttpLimits& limity = platform::documentLimits());

// Reads a version document's text into `v` (the part of novaverze after the
// fetch); throws with the parser's message when it is not a whole XML document.
void prectiverze(const QByteArray& dokument, Tnovaverze& v);

// Whether an installed version and a published one are the same program
// version. Four dot-separated numbers compare as numbers, so "1.0.0.1" and
// "1.00.00.01" are equal; anything else compares as text. An empty version
// or "nenalezeno" never equals anything.
bool stejneverze(const QString& a, const QString& b);

// The file's version as "1.02.10.05", empty when it has none.
QString verzesouboru(const QString& cesta);

}  // namespace dorvik::setup
