// pouzijvzhled: Fusion with a graphite palette, high-contrast check boxes and a style sheet in font-relative
// units, so it reads at any scaling; the colours it uses, and which of them meet on screen.
#include "setup/vzhled.h"

#include <algorithm>

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>

namespace dorvik::setup {

namespace vzhled {

// Each call builds a new QColor, so a caller may change its copy freely.
QColor pozadi() { return QColor(0x3f, 0x42, 0x46); }
QColor podklad() { return QColor(0x2b, 0x2d, 0x30); }
QColor podkladstridavy() { return QColor(0x33, 0x36, 0x39); }
QColor tlacitko() { return QColor(0x45, 0x48, 0x4d); }
QColor zalozka() { return QColor(0x34, 0x37, 0x3b); }
QColor zalozkapodmysi() { return QColor(0x3a, 0x3d, 0x41); }
QColor text() { return QColor(0xe6, 0xe6, 0xe6); }
QColor vedlejsitext() { return QColor(0xb8, 0xbc, 0xc1); }
QColor neaktivnitext() { return QColor(0xb8, 0xbb, 0xbf); }
QColor napoveda() { return QColor(0xa0, 0xa3, 0xa7); }
QColor okraj() { return QColor(0xb3, 0xb6, 0xba); }
QColor zlata() { return QColor(0xc9, 0xa2, 0x27); }
QColor textnazlate() { return QColor(0x1e, 0x1e, 0x1e); }
QColor zlatytext() { return QColor(0xf1, 0xd2, 0x7a); }
QColor cervena() { return QColor(0xff, 0x9d, 0x94); }

// The list is kept by hand: a pairing added to the palette, the style sheet or `StylVzhledu` is
// not part of it until an entry is added here too.
std::vector<DvojiceBarev> dvojicebarev() {
  return {
      {"text on a page", text(), pozadi()},
      {"text in a field", text(), podklad()},
      {"text in every other grid row", text(), podkladstridavy()},
      {"button caption", text(), tlacitko()},
      {"caption of a tab", text(), zalozka()},
      {"caption of a tab under the mouse", text(), zalozkapodmysi()},
      {"grid header", text(), zalozkapodmysi()},
      {"selected tab", zlatytext(), pozadi()},
      {"group box title", zlatytext(), pozadi()},
      {"link in a field", zlatytext(), podklad()},
      {"selected row", textnazlate(), zlata()},
      {"tick in a ticked box", textnazlate(), zlatytext()},
      {"ticked box on a page", zlatytext(), pozadi()},
      {"edge of a check box with the focus", text(), podklad()},
      {"id of the loaded task", vedlejsitext(), pozadi()},
      {"disabled button caption", neaktivnitext(), tlacitko()},
      {"disabled label", neaktivnitext(), pozadi()},
      {"disabled field", neaktivnitext(), podklad()},
      {"placeholder in a field", napoveda(), podklad()},
      {"placeholder in every other grid row", napoveda(), podkladstridavy()},
      {"edge of a check box in a field or list", okraj(), podklad()},
      {"edge of a check box on a page", okraj(), pozadi()},
      {"status bar warning", cervena(), pozadi()},
      {"version that differs", cervena(), pozadi()},
      {"weekend in the calendar", cervena(), podklad()},
      {"failure in the history grid", cervena(), podklad()},
      {"failure in every other row of the history grid", cervena(), podkladstridavy()},
      {"tooltip", text(), podklad()},
  };
}

}  // namespace vzhled

namespace {

using namespace vzhled;

// `QColor::name()` gives "#rrggbb", the form the style sheet expects.
QString b(const QColor& c) { return c.name(); }

QString stylesheet() {
  // Two literals are joined because each `arg` call numbers its own placeholders. The first string
  // uses %1 to %8 and the second %1 to %6. A placeholder used twice, such as %4 for the selected
  // tab and the group box title, takes the same colour. Sizes are in em, so they follow the font.
  return QStringLiteral(
             "QTabWidget::pane { border: 1px solid #5a5e64; top: -1px; }\n"
             "QTabBar::tab { background: %1; color: %2; padding: 0.35em 0.5em; border: 1px solid #5a5e64;"
             " border-bottom: none; margin-right: 1px; }\n"
             "QTabBar::tab:selected { background: %3; color: %4; border-top: 2px solid %5; }\n"
             "QTabBar::tab:hover:!selected { background: %6; }\n"
             "QGroupBox { border: 1px solid #65696f; border-radius: 3px; margin-top: 1.1em; padding-top: 0.4em; }\n"
             "QGroupBox::title { subcontrol-origin: margin; left: 0.6em; padding: 0 0.3em; color: %4; }\n"
             "QPushButton { background: %7; color: %2; border: 1px solid #7a7e85; border-radius: 3px;"
             " padding: 0.25em 1em; }\n"
             "QPushButton:hover { border-color: %5; }\n"
             "QPushButton:pressed { background: %1; }\n"
             "QPushButton:disabled { color: %8; border-color: #55595e; }\n"
             "QHeaderView::section { background: %6; color: %2; border: none; border-right: 1px solid #5a5e64;"
             " border-bottom: 1px solid #5a5e64; padding: 0.2em 0.4em; }\n")
             .arg(b(zalozka()), b(text()), b(pozadi()), b(zlatytext()), b(zlata()), b(zalozkapodmysi()), b(tlacitko()),
                  b(neaktivnitext())) +
         QStringLiteral(
             "QStatusBar QLabel#sb1 { color: %1; font-weight: bold; font-size: 10pt; }\n"
             "QLabel[notice=\"true\"] { color: %2; padding: 0.6em; border: 1px dashed #7a6a2e; }\n"
             "QLabel[small=\"true\"] { color: %3; }\n"
             "QToolTip { background: %4; color: %5; border: 1px solid %6; }\n")
             .arg(b(cervena()), b(zlatytext()), b(vedlejsitext()), b(podklad()), b(text()), b(okraj()));
}

// Fusion draws a check box's edge a shade darker than the page, which vanishes on a dark
// field: here the box has a light edge, and a ticked one is light gold with a dark tick.
class StylVzhledu : public QProxyStyle {
 public:
  // QProxyStyle takes ownership of the Fusion style it wraps.
  StylVzhledu() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Only the two check-box indicators are drawn here; every other element is left to Fusion.
    if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
      QProxyStyle::drawPrimitive(element, option, painter, widget);
      return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool on = option->state & State_On;
    const bool partly = option->state & State_NoChange;
    // The box is square and centred, and the 0.5 offset puts thin lines on pixel centres. For
    // example, a 16×13 rect gives side 12, a box at x+2.5, y+1.0, sized 11×11.
    const int side = std::min(option->rect.width(), option->rect.height()) - 1;
    const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0 + 0.5,
                     option->rect.y() + (option->rect.height() - side) / 2.0 + 0.5, side - 1, side - 1);
    // The edge thickens with the box: side 24 gives 2.0, and side 12 or less gives 1.0.
    const qreal edge = std::max<qreal>(1.0, side / 12.0);
    // The painter's state is saved and later restored, so the caller's pen, brush and hints are
    // not changed.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    // The gold fill is used only for an enabled box that is ticked or partly ticked; a disabled
    // one keeps the field colour.
    const QColor fill = (on || partly) && enabled ? zlatytext() : podklad();
    // The edge colour is chosen in order: disabled first, then focus, then ticked, then the plain
    // edge.
    const QColor line = !enabled                           ? neaktivnitext()
                        : (option->state & State_HasFocus) ? text()
                        : (on || partly)                   ? zlatytext()
                                                           : okraj();
    painter->setPen(QPen(line, edge));
    painter->setBrush(fill);
    painter->drawRoundedRect(box, edge, edge);
    const QColor mark = enabled ? textnazlate() : neaktivnitext();
    // The tick's points are fractions of the box, so it scales with the box. A partly ticked box
    // gets a bar across the middle half instead.
    if (on) {
      QPainterPath tick;
      tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
      tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
      tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
      painter->setPen(QPen(mark, std::max<qreal>(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      painter->setBrush(Qt::NoBrush);
      painter->drawPath(tick);
    } else if (partly) {
      painter->setPen(QPen(mark, std::max<qreal>(1.5, side / 7.0), Qt::SolidLine, Qt::RoundCap));
      painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                        QPointF(box.right() - box.width() * 0.25, box.center().y()));
    }
    painter->restore();
  }
};

}  // namespace

void pouzijvzhled(QApplication& app) {
  // The application takes ownership of the style. The palette, font and style sheet are applied
  // after it so they act on the new style.
  app.setStyle(new StylVzhledu);
  QPalette p;
  p.setColor(QPalette::Window, pozadi());
  p.setColor(QPalette::WindowText, text());
  p.setColor(QPalette::Base, podklad());
  p.setColor(QPalette::AlternateBase, podkladstridavy());
  p.setColor(QPalette::Text, text());
  p.setColor(QPalette::Button, tlacitko());
  p.setColor(QPalette::ButtonText, text());
  p.setColor(QPalette::ToolTipBase, podklad());
  p.setColor(QPalette::ToolTipText, text());
  p.setColor(QPalette::PlaceholderText, napoveda());
  p.setColor(QPalette::Highlight, zlata());
  p.setColor(QPalette::HighlightedText, textnazlate());
  p.setColor(QPalette::Link, zlatytext());
  p.setColor(QPalette::LinkVisited, zlatytext());
  p.setColor(QPalette::BrightText, cervena());
  // Only these three text roles get the disabled colour; other roles keep the palette's own
  // disabled colours.
  for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, neaktivnitext());
  }
  app.setPalette(p);
  QFont font(QStringLiteral("Segoe UI"), 9);
  // The style hint lets Qt fall back to a sans-serif font when the named family is missing.
  font.setStyleHint(QFont::SansSerif);
  app.setFont(font);
  // The style sheet comes last, so its em sizes resolve against the font just set.
  app.setStyleSheet(stylesheet());
}

}  // namespace dorvik::setup
