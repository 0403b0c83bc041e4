// The demo tasks and settings behind the screenshots and the benchmark.
#include "setup/tests/demo_data.h"

#include <algorithm>

#include "core/agent_tables.h"
#include "core/db/connection.h"
#include "tests/support/host_database.h"

namespace dorvik::setup::test {

Nastaveni demonastaveni(const dorvik::test::StandinServer& server) {
  Nastaveni n;
  n.serverportle = server.serverPort();
  n.jmenole = server.options().login;
  n.heslole = server.options().password;
  n.databazecb = "vorlak";
  n.osobale = "Servis Vorlak";
  n.smtpjmenole = "servis";
  n.smtpheslole = "tajne";
  n.smtpfromle = "servis@servis-vorlak.cz";
  n.smtpserverle = "smtp.servis-vorlak.cz";
  n.subjektle = "Upozornění ze servisu";
  n.smtpportle = "465";
  n.chatusercb = "dvorak";
  return n;
}

// Order matters: the host fixture is seeded first, then aktualizujdb runs on its own connection so
// the agent tables exist before the task insert, and the braces end that connection's scope before
// runScript opens its own.
void naplndemo(const dorvik::test::StandinServer& server) {
  dorvik::test::seedHostDatabase(server, "vorlak");
  {
    db::Connection con;
    con.open(server.connectionString("vorlak"), 10);
    aktualizujdb(con);
  }
  // The fourth task is inactive; the backup task's zprava holds two texts joined by '~', the same
  // two texts pridejhistorii writes as co for a good and a failed backup.
  dorvik::test::runScript(server, "vorlak", R"sql(
insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values
 (N'zakazka',N'Zakázka [cislozakazky] pro [zakaznik] má být hotová [predatumzhotoveni].',N'novak;svobodova;',N'',1,1,7,'1899-12-30 08:10','2026-01-05 09:12','2027-12-31',1),
 (N'zakazka',N'Po termínu: zakázka [cislozakazky], [zarizeni].',N'dvorak;',N'',1,0,0,'1899-12-30 13:30','2026-02-11 14:00','2027-06-30',1),
 (N'zarizeni',N'Zařízení [devicenumber] čeká servis [nextdate].',N'svobodova;',N'',1,1,14,'1899-12-30 07:45','2026-03-01 10:00','2027-12-31',1),
 (N'zarizeni',N'Kontrola kompresoru [devicenumber].',N'recepce;',N'',0,1,3,'1899-12-30 12:00','2026-03-02 11:20','2026-12-31',0),
 (N'zalohovani',N'Záloha proběhla v pořádku.~Záloha selhala, zkontrolujte disk.',N'dvorak;',N'D:\zalohy',1,1,0,'1899-12-30 22:30','2026-01-05 09:30','2028-01-01',1)
)sql");
  // 90 rows make 15 full cycles of six, so each of the six history kinds appears 15 times.
  pridejhistorii(server, 90);
}

void pridejhistorii(const dorvik::test::StandinServer& server, int count) {
  // Wraps a value as an N'…' literal and doubles each single quote, so "Couldn't connect" becomes
  // N'Couldn''t connect'.
  const auto text = [](const std::string& s) {
    std::string out = "N'";
    for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
  };
  // At most 1000 rows go into one VALUES list, the SQL Server limit for a row constructor; count
  // 2500 runs statements of 1000, 1000 and 500, and a count of zero or less sends nothing.
  for (int done = 0; done < count;) {
    const int batch = std::min(1000, count - done);
    std::string sql = "insert into historieagent (idulohy,kdy,komu,co,kam) values ";
    for (int j = 0; j < batch; ++j) {
      // i counts across batches, so kinds, numbers and timestamps continue unbroken between
      // statements; i = 13 gives cyklus 2, zakazka 1003 and zarizeni 503.
      const int i = done + j;
      const int cyklus = i / 6;
      const std::string zakazka = std::to_string(1001 + cyklus % 5), zarizeni = std::to_string(501 + cyklus % 4);
      int uloha = 1;
      std::string komu, co, kam;
      // i % 6 picks the kind: 0 is a mail for task 1, 1 and 2 are chat messages for task 1 to two
      // users, 3 and 4 are a chat message and a mail for task 3, and 5 is a backup for task 5.
      switch (i % 6) {
        case 0:
          komu = "jan.novak@servis-vorlak.example;eva.svobodova@servis-vorlak.example;";
          co = "servis " + zakazka + ": Zakázka " + zakazka + " pro Marii Horákovou má být hotová 14.12.2026 16:00:00.";
          kam = "email: ok";
          break;
        case 1:
        case 2:
          komu = i % 6 == 1 ? "novak" : "svobodova";
          co = "Zakázka " + zakazka + " pro Marii Horákovou má být hotová 14.12.2026 16:00:00.";
          kam = "chat: ok";
          break;
        case 3:
          uloha = 3;
          komu = "dvorak";
          co = "Zařízení " + zarizeni + " čeká servis 15.12.2026 8:00:00.";
          kam = "chat: ok";
          break;
        case 4:
          uloha = 3;
          komu = "jan.novak@servis-vorlak.example;";
          co = "servis " + zarizeni + ": Zařízení " + zarizeni + " čeká servis 15.12.2026 8:00:00.";
          // The mail fails when cyklus % 5 == 2, first at i = 16, then at i = 46.
          kam = cyklus % 5 == 2 ? "email: Couldn't connect to server" : "email: ok";
          break;
        default: {
          uloha = 5;
          const std::string soubor = "D:\\zalohy\\vorlak_" + std::to_string(1 + cyklus % 28) + "_11_2026-22_30_00.bak";
          // A backup fails every seventh cycle from cyklus 3 on, first at i = 23.
          const bool chyba = cyklus % 7 == 3;
          co = chyba ? "Záloha selhala, zkontrolujte disk." : "Záloha proběhla v pořádku.";
          kam = "zaloha " + soubor + ": " +
                (chyba ? "Pozor, chyba při vytváření zálohy, zkontrolujte nastavení sql serveru a dostupnost úložiště "
                         "ze serveru. Cesta: " + soubor
                       : std::string("ok"));
        }
      }
      if (j) sql += ",";
      // Row i is stamped (count - i) * 7 minutes before the server's time, so with count 90 the
      // first row is 630 minutes back and the last is 7 minutes back.
      sql += "(" + std::to_string(uloha) + ",dateadd(minute,-" + std::to_string((count - i) * 7) + ",getdate())," +
             text(komu) + "," + text(co) + "," + text(kam) + ")";
    }
    dorvik::test::runScript(server, "vorlak", sql);
    done += batch;
  }
}

// Uses the same 1000-row batching; the number in each zprava is the global index done + i, so
// texts run from 0 to count - 1 across statements.
void pridejulohy(const dorvik::test::StandinServer& server, int count) {
  for (int done = 0; done < count;) {
    const int batch = std::min(1000, count - done);
    std::string sql =
        "insert into ulohy (druh,zprava,uzivatele,kam,doemailu,dochatu,dni,cas,zalozeno,platnostdo,aktivni) values ";
    for (int i = 0; i < batch; ++i) {
      if (i) sql += ",";
      sql += "(N'zakazka',N'Upomínka " + std::to_string(done + i) +
             " pro zakázku [cislozakazky]',N'novak;',N'',1,1,5,'1899-12-30 08:10','2026-01-05 09:12','2027-12-31',1)";
    }
    dorvik::test::runScript(server, "vorlak", sql);
    done += batch;
  }
}

}  // namespace dorvik::setup::test
