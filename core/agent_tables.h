// The agent's own tables in the host database and their creation.
#pragma once
#include <string>
#include <string_view>

#include "core/db/connection.h"

namespace dorvik {

inline constexpr std::string_view kCreateChat =
    "create table chat(id int identity(1,1) PRIMARY KEY,idzpravy int,idodkoho int,idkomu int)";
inline constexpr std::string_view kCreateZpravychat =
    "create table zpravychat(idzprava int identity(1,1) PRIMARY KEY,zprava nvarchar(4000),odeslano datetime,"
    "platnostod datetime,platnostdo datetime)";
// Sent as its two lines joined by CR LF.
inline constexpr std::string_view kCreateUlohyLine1 =
    "create table ulohy (id int identity(1,1) PRIMARY key,druh nvarchar(4000),zprava nvarchar(4000),"
    "uzivatele nvarchar(4000),kam nvarchar(4000),";
inline constexpr std::string_view kCreateUlohyLine2 =
    "doemailu bit default 1 not null,dochatu bit default 1 not null,dni int,cas datetime,zalozeno datetime,"
    "platnostdo datetime,aktivni bit default 0 not null)";
inline constexpr std::string_view kCreateHistorieagent =
    "create table historieagent (id int identity(1,1) primary key,idulohy int,kdy datetime,komu nvarchar(4000),"
    "co nvarchar(4000),kam nvarchar(4000))";

// The run history's index: the setup tool's history tab and the task grids look rows up by task and time.
inline constexpr std::string_view kIndexHistorie = "ix_historieagent_idulohy_kdy";
inline constexpr std::string_view kCreateIndexHistorie =
    "create index ix_historieagent_idulohy_kdy on historieagent (idulohy,kdy)";

// The launches of the service: one row per launch of a task, closed when the runner has ended.
// vysledek: 0 ok, 1 failed, 2 ended by its time limit, 3 not started (kVysledek* below).
inline constexpr std::string_view kCreateBehyuloh =
    "create table behyuloh (id int identity(1,1) primary key,idulohy int,planovano datetime,zacatek datetime,"
    "konec datetime NULL,vysledek int NULL,zprava nvarchar(4000) NULL)";
// Each launch first looks for a row of its task and scheduled minute.
inline constexpr std::string_view kIndexBehyuloh = "ix_behyuloh_idulohy_planovano";
inline constexpr std::string_view kCreateIndexBehyuloh =
    "create index ix_behyuloh_idulohy_planovano on behyuloh (idulohy,planovano)";

inline constexpr int kVysledekOk = 0;
inline constexpr int kVysledekSelhala = 1;
inline constexpr int kVysledekLimit = 2;
inline constexpr int kVysledekNespustena = 3;

// Whether a table or view of that name exists in the connected database. The
// name is put into the statement as it is: callers pass fixed names only.
bool tabulkaexistuje(db::Connection& con, std::string_view nazevtabulky);

// Executes one statement that returns no rows.
void prikaz(db::Connection& con, std::string_view s);

// Whether the connected database has an index of that name (fixed names only, as above).
bool indexexistuje(db::Connection& con, std::string_view nazevindexu);

// Creates whichever of chat, zpravychat, ulohy and historieagent are missing,
// in that order, then the history's index on a historieagent table that lacks
// it, then behyuloh and its index; never in the database named exactly "master". Errors reach the caller,
// and the tables after the failing one are not attempted.
void aktualizujdb(db::Connection& con);

}  // namespace dorvik
