// The tab "historie": the run history's grid with its filters, the detail of a row and the CSV export.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace dorvik::setup {

class BackgroundTask;
class Dialogs;
class HistorieModel;
struct FiltrHistorie;

class HistorieView : public QWidget {
  Q_OBJECT

 public:
  // The connection string of the window's database (empty when not connected).
  using Pripojeni = std::function<std::string()>;
  // The tasks to filter by: id and the text the list shows.
  using Ulohy = std::function<std::vector<std::pair<int, QString>>()>;

  HistorieView(Dialogs& dialogs, Pripojeni pripojeni, Ulohy ulohy, QWidget* parent = nullptr);
  ~HistorieView() override;

  HistorieModel* model() const { return model_; }
  QTableView* grid() const { return grid_; }

  // Tab shown: the task list anew, and the rows when the database changed since.
  void zobrazeno();
  // "obnovit": the first page again with the filter as it stands.
  void obnovit();
  // Double-click: the whole row in a window of its own.
  void detail(int row);
  // "export CSV": asks for the file, then writes every row the filter shows, off the window thread.
  void exportovat();
  bool exportuje() const;

  FiltrHistorie filtr() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  // An export ended: the file and the rows written, or why not.
  void exportovano(const QString& soubor, long long radku, const QString& chyba);

 private:
  void filtrzmenen();
  void nacteno(const QString& chyba);

  Dialogs& dialogs_;
  Pripojeni pripojeni_;
  Ulohy ulohy_;
  HistorieModel* model_ = nullptr;
  QTableView* grid_ = nullptr;
  QComboBox* ulohacb_ = nullptr;
  QCheckBox* odchb_ = nullptr;
  QDateEdit* oddtp_ = nullptr;
  QCheckBox* dochb_ = nullptr;
  QDateEdit* dodtp_ = nullptr;
  QCheckBox* jenchybychb_ = nullptr;
  QLineEdit* hledatle_ = nullptr;
  QPushButton* obnovitb_ = nullptr;
  QPushButton* exportb_ = nullptr;
  QLabel* stavl_ = nullptr;
  QTimer* psani_ = nullptr;  // the search waits for a pause in typing
  std::unique_ptr<BackgroundTask> export_;
};

// Writes every row of the filter over the connection string to `soubor` as CSV
// (UTF-8 with byte-order mark, ";" between fields, the grid's columns and
// texts), replacing the file only once it is complete. Returns the rows written;
// throws DatabaseError or FileError.
long long exportujhistorii(const std::string& retezec, const FiltrHistorie& filtr, const QString& soubor);

}  // namespace dorvik::setup
