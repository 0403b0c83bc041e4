// The history grid's model: rows of historieagent fetched a page at a time off the window thread as the user scrolls.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractTableModel>

#include "setup/historie_dotaz.h"

namespace dorvik::setup {

class BackgroundTask;

// A connection of the history's own, used by one worker thread at a time, so
// that a slow query never holds up the window or its connection.
struct SpojeniHistorie;

class HistorieModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kStranka = 200;  // rows per page

  explicit HistorieModel(QObject* parent = nullptr);
  ~HistorieModel() override;

  // Drops the rows and reads the first page with this filter over this
  // connection string (empty: not connected, the grid stays empty).
  void nacti(const std::string& retezec, const FiltrHistorie& filtr);
  // Reads the first page again with the same filter.
  void obnov();
  const FiltrHistorie& filtr() const { return filtr_; }
  const std::string& retezec() const { return retezec_; }

  bool nacita() const;    // a page is on its way
  bool vse() const { return konec_; }  // every matching row is loaded
  // The rows loaded so far.
  const RadekHistorie& radek(int row) const { return rows_.at(static_cast<std::size_t>(row)); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 signals:
  // A page arrived (or none will: `chyba` holds why).
  void nacteno(const QString& chyba);

 private:
  void nactistrankunapozadi();

  std::shared_ptr<SpojeniHistorie> spojeni_;
  std::unique_ptr<BackgroundTask> uloha_;
  std::string retezec_;
  FiltrHistorie filtr_;
  std::vector<RadekHistorie> rows_;
  bool konec_ = true;
};

}  // namespace dorvik::setup
