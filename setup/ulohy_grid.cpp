// UlohyGrid: editing triggers, row deletion with its confirmation, the pop-up menu and the column layout text.
#include "setup/ulohy_grid.h"

#include <algorithm>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTextDocument>
#include <QToolTip>

#include "setup/column_chooser.h"
#include "setup/dialogs.h"
#include "setup/handler_guard.h"
#include "setup/konce_radku.h"
#include "setup/ulohy_model.h"

namespace dorvik::setup {

// The model is not owned by the view. With `readOnly` set, cell editing is off, and so is the
// Ctrl+Delete row deletion.
UlohyGrid::UlohyGrid(const QString& name, UlohyModel* model, bool readOnly, Dialogs& dialogs, QWidget* parent)
    : QTableView(parent), model_(model), readOnly_(readOnly), dialogs_(dialogs) {
  setObjectName(name);
  setModel(model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // A double-click loads the row into the editor, so it never opens a cell editor.
  setEditTriggers(readOnly ? QAbstractItemView::NoEditTriggers
                           : QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
  // The user may drag columns to new places; `rozlozenisloupce` records that visual order through
  // `visualIndex`.
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  // The row height follows the font, so rows grow with larger fonts or scaling.
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
  verticalHeader()->hide();
  setAlternatingRowColors(true);
}

void UlohyGrid::keyPressEvent(QKeyEvent* event) {
  // Ctrl+Delete removes the current row after a yes to the question. With no current row, the row
  // is -1 and nothing is asked. The key is accepted either way, so the base view never sees it.
  if (!readOnly_ && event->key() == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier)) {
    const int row = currentIndex().row();
    if (row >= 0 && dialogs_.otazka(QStringLiteral("Potvrzení"), QStringLiteral("Smazat záznam?"))) {
      obsluha(dialogs_, [&] { model_->smazradek(row); });
    }
    event->accept();
    return;
  }
  QTableView::keyPressEvent(event);
}

bool UlohyGrid::viewportEvent(QEvent* event) {
  // Returning true for every tooltip event keeps the base view from showing the model's own
  // tooltip.
  if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
  const auto* help = static_cast<QHelpEvent*>(event);
  const QModelIndex index = indexAt(help->pos());
  const QString text = index.isValid() ? index.data(Qt::DisplayRole).toString() : QString();
  if (!text.isEmpty() && orezano(index, text)) {
    // Shown as the text it is: its own line breaks, and "<" never taken for markup.
    QString cely = skoncilf(text);
    if (Qt::mightBeRichText(cely)) cely = Qt::convertFromPlainText(cely, Qt::WhiteSpaceNormal);
    // Passing the cell's rect hides the tooltip once the mouse leaves that cell.
    QToolTip::showText(help->globalPos(), cely, viewport(), visualRect(index));
  } else {
    // A cell whose text fits shows no tooltip, and any tooltip still shown from another cell is
    // closed.
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

bool UlohyGrid::orezano(const QModelIndex& index, const QString& text) const {
  if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) return true;  // one line shows
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  option.text = text;
  option.features |= QStyleOptionViewItem::HasDisplay;
  // The text area is asked of the style with the same option the painting uses, so the width
  // compared is the one the cell really has.
  const QRect area = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
  // The style's own text margin inside that area, on both sides.
  const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
  // For example, text 150 px wide, an area 140 px wide and a margin of 3 give 150 > 134, so the
  // text counts as cut.
  return option.fontMetrics.horizontalAdvance(text) > area.width() - 2 * margin;
}

void UlohyGrid::mouseDoubleClickEvent(QMouseEvent* event) {
  // The base handler runs first, so the selection has moved to the clicked row before `dvojklik`
  // is emitted.
  QTableView::mouseDoubleClickEvent(event);
  emit dvojklik();
}

void UlohyGrid::contextMenuEvent(QContextMenuEvent* event) {
  // The menu lives on the stack. `exec` blocks until an action is chosen or the menu closes, and
  // then the menu is destroyed.
  QMenu gridpopup(this);
  gridpopup.setObjectName(QStringLiteral("gridpopup"));
  QAction* vbrsloupc1 = gridpopup.addAction(QStringLiteral("výběr sloupců"));
  connect(vbrsloupc1, &QAction::triggered, this, &UlohyGrid::vyberSloupcu);
  gridpopup.exec(event->globalPos());
}

void UlohyGrid::vyberSloupcu() {
  ColumnChooser chooser(*this, dialogs_);
  chooser.exec();
}

QString UlohyGrid::rozlozenisloupce(int column) const {
  // For example, model column 3 dragged to the first place with width 120 gives "0,120", and the
  // same column hidden gives "0,-1".
  const int width = isColumnHidden(column) ? -1 : columnWidth(column);
  return QStringLiteral("%1,%2").arg(horizontalHeader()->visualIndex(column)).arg(width);
}

void UlohyGrid::nastavrozlozeni(const std::vector<std::optional<QString>>& sloupce) {
  std::vector<std::pair<int, int>> poradi;  // position, column
  // Texts beyond the model's column count are ignored. A text that does not split into two
  // integers leaves its column untouched.
  for (std::size_t i = 0; i < sloupce.size() && i < static_cast<std::size_t>(model()->columnCount()); ++i) {
    if (!sloupce[i]) continue;
    const int column = static_cast<int>(i);
    const QStringList parts = sloupce[i]->split(QLatin1Char(','));
    if (parts.size() != 2) continue;
    bool posOk = false, widthOk = false;
    const int position = parts[0].trimmed().toInt(&posOk);
    const int width = parts[1].trimmed().toInt(&widthOk);
    if (!posOk || !widthOk) continue;
    // Any negative width hides the column. A width of 0 shows the column but keeps its current
    // width.
    if (width < 0) {
      setColumnHidden(column, true);
    } else {
      setColumnHidden(column, false);
      if (width > 0) setColumnWidth(column, width);
    }
    // A position outside the columns still applies the width or hiding, but the column is not
    // moved.
    if (position >= 0 && position < model()->columnCount()) poradi.emplace_back(position, column);
  }
  // Placed from the left, each column lands where it was.
  std::sort(poradi.begin(), poradi.end());
  for (const auto& [position, column] : poradi) {
    horizontalHeader()->moveSection(horizontalHeader()->visualIndex(column), position);
  }
}

}  // namespace dorvik::setup
