// ColumnChooser: lists the grid's columns in their shown order, applies the ticks on OK, kept inside the screen.
#include "setup/column_chooser.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include "setup/dialogs.h"

namespace dorvik::setup {

// Parenting the dialog to the grid ties its lifetime to the grid.
ColumnChooser::ColumnChooser(QTableView& grid, Dialogs& dialogs)
    : QDialog(&grid), grid_(grid), dialogs_(dialogs), seznam_(new QListWidget(this)) {
  setObjectName(QStringLiteral("columnchooser"));
  setWindowTitle(QStringLiteral("Výběr sloupců"));
  seznam_->setObjectName(QStringLiteral("sloupce"));
  const QHeaderView* header = grid.horizontalHeader();
  // The loop walks visual positions, so the list follows the order the user sees after dragging
  // columns. Each item keeps the logical column in Qt::UserRole for accept.
  for (int visual = 0; visual < header->count(); ++visual) {
    const int column = header->logicalIndex(visual);
    auto* item = new QListWidgetItem(grid.model()->headerData(column, Qt::Horizontal).toString(), seznam_);
    item->setData(Qt::UserRole, column);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(grid.isColumnHidden(column) ? Qt::Unchecked : Qt::Checked);
  }
  auto* ok = new QPushButton(QStringLiteral("&OK"), this);
  ok->setObjectName(QStringLiteral("okb"));
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, &ColumnChooser::accept);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(seznam_);
  layout->addWidget(ok, 0, Qt::AlignRight);
  resize(220, 300);

  // Under the grid's top left cell, but never outside the screen's work area.
  QPoint place = grid.viewport()->mapToGlobal(QPoint(0, 0));
  if (const QScreen* screen = grid.screen()) {
    const QRect area = screen->availableGeometry();
    // The max keeps clamp's upper bound at or above its lower one when the dialog is wider than
    // the work area; the dialog then sits at the left edge. For example, with the area spanning 0
    // to 1919 and a width of 220, x is at most 1699.
    place.setX(std::clamp(place.x(), area.left(), std::max(area.left(), area.right() - width())));
    place.setY(std::clamp(place.y(), area.top(), std::max(area.top(), area.bottom() - height())));
  }
  move(place);
}

void ColumnChooser::accept() {
  bool anyVisible = false;
  for (int i = 0; i < seznam_->count(); ++i) anyVisible = anyVisible || seznam_->item(i)->checkState() == Qt::Checked;
  // The dialog stays open on this warning, since QDialog::accept is not reached.
  if (!anyVisible) {
    dialogs_.zprava(windowTitle(), QStringLiteral("Alespoň jeden sloupec musí zůstat viditelný!"), Ikona::Varovani);
    return;
  }
  for (int i = 0; i < seznam_->count(); ++i) {
    const QListWidgetItem* item = seznam_->item(i);
    const int column = item->data(Qt::UserRole).toInt();
    const bool show = item->checkState() == Qt::Checked;
    if (show && grid_.isColumnHidden(column)) {
      grid_.setColumnHidden(column, false);
      // A column shown again with zero width would still be invisible, so it gets 64 px.
      if (grid_.columnWidth(column) <= 0) grid_.setColumnWidth(column, 64);
    } else if (!show) {
      grid_.setColumnHidden(column, true);
    }
  }
  QDialog::accept();
}

}  // namespace dorvik::setup
