// HistorieModel: the pages, the worker's own connection and the texts and colours of the cells.
#include "setup/historie_model.h"

#include <mutex>

#include <QColor>

#include "core/db/connection.h"
#include "setup/background_task.h"
#include "setup/vzhled.h"

namespace dorvik::setup {

// The model and every worker closure share this object, so a page that still runs keeps the
// connection alive. The mutex lets only one closure use `con` at a time.
struct SpojeniHistorie {
  std::mutex mutex;
  db::Connection con;
  std::string retezec;  // what `con` was opened with
};

namespace {

constexpr int kCasovyLimit = 30;  // seconds to log in, as the window's own connection

}  // namespace

HistorieModel::HistorieModel(QObject* parent)
    : QAbstractTableModel(parent), spojeni_(std::make_shared<SpojeniHistorie>()),
      uloha_(std::make_unique<BackgroundTask>()) {}

HistorieModel::~HistorieModel() = default;

void HistorieModel::nacti(const std::string& retezec, const FiltrHistorie& filtr) {
  uloha_->abandon();
  beginResetModel();
  rows_.clear();
  retezec_ = retezec;
  filtr_ = filtr;
  // An empty connection string sets the end at once. canFetchMore then stays false and no page is
  // requested.
  konec_ = retezec_.empty();
  endResetModel();
  if (!konec_) nactistrankunapozadi();
}

void HistorieModel::obnov() { nacti(retezec_, filtr_); }

bool HistorieModel::nacita() const { return uloha_->running(); }

void HistorieModel::nactistrankunapozadi() {
  auto spojeni = spojeni_;
  auto stranka = std::make_shared<std::vector<RadekHistorie>>();
  // The closure gets copies of the connection string, the filter and the last id, so the worker
  // never reads the model's members, which the window thread changes.
  const std::string retezec = retezec_;
  const FiltrHistorie filtr = filtr_;
  // With no rows loaded this reads the first page. Otherwise paging continues below the id of the
  // last row loaded.
  const std::optional<std::int64_t> poid = rows_.empty() ? std::nullopt : std::optional(rows_.back().id);
  uloha_->start(
      [spojeni, stranka, retezec, filtr, poid] {
        // An abandoned page may still run: the next one waits for it here, on its own thread.
        const std::lock_guard lock(spojeni->mutex);
        // The connection is reopened when it is closed (as after a failed page) or when the
        // connection string differs from the one it was opened with.
        if (!spojeni->con.isOpen() || spojeni->retezec != retezec) {
          spojeni->con.close();
          spojeni->con.open(retezec, kCasovyLimit);
          spojeni->retezec = retezec;
        }
        try {
          *stranka = nactistranku(spojeni->con, filtr, poid, kStranka);
        } catch (...) {
          // A connection the server dropped is opened anew for the next page.
          spojeni->con.close();
          throw;
        }
      },
      [this, stranka](std::exception_ptr chyba) {
        QString text;
        if (chyba) {
          // After an error the model reports its end, so scrolling requests no more pages until
          // nacti starts again.
          konec_ = true;
          try {
            std::rethrow_exception(chyba);
          } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
          }
        } else {
          // A short page is the last one. Example: with kStranka 200, a page of 137 rows ends the
          // list. A full page of 200 leaves it open, and if no rows remain, the next request
          // returns none and ends it.
          konec_ = static_cast<int>(stranka->size()) < kStranka;
          if (!stranka->empty()) {
            const int od = static_cast<int>(rows_.size());
            // The rows are appended between beginInsertRows and endInsertRows, so the view learns
            // of rows od to od + n - 1.
            beginInsertRows({}, od, od + static_cast<int>(stranka->size()) - 1);
            rows_.insert(rows_.end(), std::make_move_iterator(stranka->begin()), std::make_move_iterator(stranka->end()));
            endInsertRows();
          }
        }
        // This is emitted after an error too, then carrying the message. Empty text means success.
        emit nacteno(text);
      });
}

int HistorieModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int HistorieModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kPocetSloupcuHistorie; }

QVariant HistorieModel::data(const QModelIndex& index, int role) const {
  // The row is checked against the loaded rows because radek uses at().
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const RadekHistorie& r = radek(index.row());
  if (role == Qt::DisplayRole) {
    QString text = QString::fromStdString(texthistorie(r, static_cast<SloupecHistorie>(index.column())));
    // One line per row; the detail shows the whole text.
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
  }
  // Rows whose outcome is not "ok" are drawn in red in every column.
  if (role == Qt::ForegroundRole && jechyba(r.kam)) return vzhled::cervena();
  return {};
}

QVariant HistorieModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kPocetSloupcuHistorie) {
    return {};
  }
  return QString::fromUtf8(titulekhistorie(static_cast<SloupecHistorie>(section)));
}

bool HistorieModel::canFetchMore(const QModelIndex& parent) const {
  // This is false while a page is loading, so repeated requests during scrolling start at most one
  // page at a time.
  return !parent.isValid() && !konec_ && !uloha_->running();
}

void HistorieModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) nactistrankunapozadi();
}

}  // namespace dorvik::setup
