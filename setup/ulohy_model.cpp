// UlohyModel: reading the task rows, showing them and writing single cells and deletions back to ulohy.
#include "setup/ulohy_model.h"

#include <map>

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "core/datetime_text.h"
#include "core/db/statement.h"
#include "setup/historie_dotaz.h"
#include "setup/vzhled.h"

namespace dorvik::setup {
namespace {

// Column names are in `Pole` order and indexed by the enum's value. The first `kPoliUlohy` are
// columns of ulohy; the last two only name the summary fields.
constexpr std::array<const char*, kPocetPoli> kNazvy{
    "id",         "druh",    "zprava",   "uzivatele", "kam",         "dni",           "cas",
    "zalozeno",   "platnostdo", "aktivni", "doemailu", "dochatu",     "poslednibeh",   "poslednivysledek"};

// The summary fields come from historieagent rather than ulohy, so `flags` never makes them
// editable.
bool souhrn(Pole p) { return p == Pole::poslednibeh || p == Pole::poslednivysledek; }

// The logical fields show as check boxes. The date fields are edited as date-times, except `cas`,
// which is edited as a time of day.
bool logicke(Pole p) { return p == Pole::aktivni || p == Pole::doemailu || p == Pole::dochatu; }
bool datumove(Pole p) { return p == Pole::cas || p == Pole::zalozeno || p == Pole::platnostdo; }

// The two conversions copy each part, milliseconds included. The QDateTime is built without a time
// zone, so Qt takes it as local time.
QDateTime naQt(const DateTime& t) {
  return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second, t.millisecond));
}

DateTime zQt(const QDateTime& t) {
  return DateTime{t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                  t.time().second(), t.time().msec()};
}

}  // namespace

// There is no range check, so `pole` must be one of the enum's values.
const char* nazevpole(Pole pole) { return kNazvy[static_cast<std::size_t>(pole)]; }

UlohyModel::UlohyModel(db::Connection& con, std::string sql, std::array<QString, kPocetPoli> titles, bool readOnly,
                       QObject* parent)
    : QAbstractTableModel(parent), con_(con), sql_(std::move(sql)), titles_(std::move(titles)), readOnly_(readOnly) {}

void UlohyModel::open() {
  // The rows are collected in a local vector. The model is reset only after the whole read
  // succeeded, so a query that throws leaves the old rows in the grid.
  std::vector<Row> rows;
  db::Statement q(con_);
  q.execute(sql_);
  // The columns are found by name once; thousands of rows then read by position.
  std::array<std::size_t, kPoliUlohy> sloupce{};
  for (std::size_t i = 0; i < sloupce.size(); ++i) {
    std::size_t c = 0;
    while (c < q.columnCount() && QString::fromStdString(q.columnName(c)).compare(QLatin1String(kNazvy[i]), Qt::CaseInsensitive) != 0) ++c;
    if (c == q.columnCount()) static_cast<void>(q.field(kNazvy[i]));  // throws, naming the missing column
    sloupce[i] = c;
  }
  while (q.next()) {
    Row row;
    // Only the ulohy fields are filled here; the two summary fields stay empty until
    // `nactisouhrn`.
    for (std::size_t i = 0; i < sloupce.size(); ++i) row[i] = q.field(sloupce[i]);
    rows.push_back(std::move(row));
  }
  beginResetModel();
  rows_ = std::move(rows);
  open_ = true;
  // The summary is read inside the reset, so views never see the rows without it.
  nactisouhrn();
  endResetModel();
}

void UlohyModel::nactisouhrn() {
  // Maps a task id to the time and the kam text of its newest history row.
  std::map<std::int64_t, std::pair<db::FieldValue, db::FieldValue>> posledni;
  try {
    db::Statement q(con_);
    // The newest row of each task: ids grow with the time of each insert.
    q.execute(
        "select h.idulohy,h.kdy,h.kam from historieagent h where h.id in "
        "(select max(id) from historieagent group by idulohy)");
    while (q.next()) {
      // History rows with a null task id are skipped.
      if (!q.field(0).isNull()) posledni[q.field(0).asInt()] = {q.field(1), q.field(2)};
    }
  } catch (const std::exception&) {
    // No history (a database of an older version, no rights to read it): the lists work without it.
  }
  for (Row& row : rows_) {
    const auto it = posledni.find(row[static_cast<std::size_t>(Pole::id)].asInt());
    // Tasks with no history get null summary fields, which show as empty cells.
    row[static_cast<std::size_t>(Pole::poslednibeh)] = it == posledni.end() ? db::FieldValue() : it->second.first;
    row[static_cast<std::size_t>(Pole::poslednivysledek)] = it == posledni.end() ? db::FieldValue() : it->second.second;
  }
}

void UlohyModel::obnovsouhrn() {
  if (!open_ || rows_.empty()) return;
  nactisouhrn();
  // Only the two summary columns are signalled, not a reset, so the selection and the scroll
  // position stay.
  emit dataChanged(index(0, static_cast<int>(Pole::poslednibeh)),
                   index(rowCount() - 1, static_cast<int>(Pole::poslednivysledek)));
}

void UlohyModel::close() {
  beginResetModel();
  rows_.clear();
  open_ = false;
  endResetModel();
}

void UlohyModel::refresh() {
  // A model that was closed, or never opened, stays empty.
  if (open_) open();
}

int UlohyModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int UlohyModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kPocetPoli; }

const db::FieldValue& UlohyModel::hodnota(int row, Pole pole) const {
  return rows_.at(static_cast<std::size_t>(row))[static_cast<std::size_t>(pole)];
}

QVariant UlohyModel::data(const QModelIndex& index, int role) const {
  // A row past the end gives an empty value rather than an exception from `hodnota`.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto pole = static_cast<Pole>(index.column());
  const db::FieldValue& v = hodnota(index.row(), pole);
  if (logicke(pole)) {
    // Logical fields answer only the check state and show no text.
    if (role == Qt::CheckStateRole) return v.asBool() ? Qt::Checked : Qt::Unchecked;
    return {};
  }
  if (pole == Pole::poslednivysledek && !v.isNull()) {
    // Only the `vysledek` part of the stored text is shown. A text that `jechyba` accepts is drawn
    // in `vzhled::cervena()`.
    if (role == Qt::DisplayRole) return QString::fromStdString(rozdelkam(v.asText()).vysledek);
    if (role == Qt::ForegroundRole && jechyba(v.asText())) return vzhled::cervena();
    return {};
  }
  if (role == Qt::DisplayRole) {
    if (v.isNull()) return {};
    if (pole == Pole::poslednibeh) return QString::fromStdString(datumcas(v.asDateTime()));
    if (pole == Pole::cas) {
      const DateTime t = v.asDateTime();
      // The hour and minute appear as plain numbers, for example 14 and 30 give "14:30".
      return QStringLiteral("%1:%2").arg(t.hour).arg(t.minute);
    }
    return QString::fromStdString(v.asText());
  }
  if (role == Qt::EditRole) {
    // Typed edit values let the default delegate pick a spin box, a time editor or a date-time
    // editor. A null `cas` starts at 00:00, and a null date starts at the current date and time.
    if (pole == Pole::id || pole == Pole::dni) return v.isNull() ? QVariant() : QVariant(static_cast<int>(v.asInt()));
    if (pole == Pole::cas) return v.isNull() ? QVariant(QTime(0, 0)) : QVariant(naQt(v.asDateTime()).time());
    if (datumove(pole)) return v.isNull() ? QVariant(QDateTime::currentDateTime()) : QVariant(naQt(v.asDateTime()));
    return QString::fromStdString(v.asText());
  }
  return {};
}

QVariant UlohyModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kPocetPoli) return {};
  const QString& title = titles_[static_cast<std::size_t>(section)];
  // An empty title falls back to the column name, for example "platnostdo".
  return title.isEmpty() ? QString::fromLatin1(kNazvy[static_cast<std::size_t>(section)]) : title;
}

Qt::ItemFlags UlohyModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  const auto pole = static_cast<Pole>(index.column());
  // Read-only models, the id and the summary fields keep only the base flags, so they can be
  // selected but not edited.
  if (readOnly_ || pole == Pole::id || souhrn(pole)) return f;
  return logicke(pole) ? f | Qt::ItemIsUserCheckable : f | Qt::ItemIsEditable;
}

bool UlohyModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || !(flags(index) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable))) return false;
  const auto pole = static_cast<Pole>(index.column());
  // Logical fields take only `CheckStateRole` and all other fields only `EditRole`. A check toggle
  // sent to `zprava`, for example, is refused.
  if (logicke(pole) != (role == Qt::CheckStateRole) || (!logicke(pole) && role != Qt::EditRole)) return false;
  try {
    // The database is written first. On failure the cached cell stays unchanged, and the error
    // goes to `onError_` if one is set.
    zapispole(index.row(), pole, value);
  } catch (const std::exception& e) {
    if (onError_) onError_(e);
    return false;
  }
  emit dataChanged(index, index);
  return true;
}

void UlohyModel::zapispole(int row, Pole pole, const QVariant& value) {
  const std::string nazev = nazevpole(pole);
  db::Statement q(con_);
  // The column name comes from `kNazvy`, never from the value. For `dni` the text is "update ulohy
  // set dni=:pdni where id=:pid".
  q.setSql("update ulohy set " + nazev + "=:p" + nazev + " where id=:pid");
  db::FieldValue nova;
  if (logicke(pole)) {
    const bool b = value.value<Qt::CheckState>() == Qt::Checked;
    q.setBool("p" + nazev, b);
    nova = db::FieldValue(b);
  } else if (pole == Pole::dni) {
    const int n = value.toInt();
    q.setInt("p" + nazev, n);
    nova = db::FieldValue(std::int64_t{n});
  } else if (datumove(pole)) {
    // A time of day stays on day 0 of the date-time scale, as the editors write it.
    const QDateTime t = pole == Pole::cas ? QDateTime(QDate(1899, 12, 30), value.toTime()) : value.toDateTime();
    q.setDateTime("p" + nazev, zQt(t));
    nova = db::FieldValue(zQt(t));
  } else {
    const std::string text = value.toString().toStdString();
    q.setText("p" + nazev, text);
    nova = db::FieldValue(text);
  }
  // The id is narrowed to 32 bits for the parameter.
  q.setInt("pid", static_cast<std::int32_t>(hodnota(row, Pole::id).asInt()));
  q.execute();
  // The cached cell is changed only after `execute` returned, so the grid shows what the table
  // holds.
  rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(pole)] = std::move(nova);
}

void UlohyModel::smazradek(int row) {
  // A row outside the model is ignored. The database delete comes first, so if it throws, the row
  // stays in the grid.
  if (row < 0 || row >= rowCount()) return;
  db::Statement q(con_);
  q.setSql("delete from ulohy where id=:pid");
  q.setInt("pid", static_cast<std::int32_t>(hodnota(row, Pole::id).asInt()));
  q.execute();
  beginRemoveRows({}, row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
}

}  // namespace dorvik::setup
