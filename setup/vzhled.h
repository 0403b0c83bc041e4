// The window style: a calm graphite look with golden accents, the same for every window of the setup tool.
#pragma once
#include <vector>

#include <QColor>

class QApplication;

namespace dorvik::setup {

// Applies the style, its palette, the font and the style sheet to the application.
void pouzijvzhled(QApplication& app);

// Every colour of the style, in one place. Each text and control edge reaches a
// contrast of at least 4.5:1 on the background it is drawn on (dvojicebarev).
namespace vzhled {

QColor pozadi();           // windows, pages and the status bar
QColor podklad();          // fields, lists and grids
QColor podkladstridavy();  // every other row of a grid
QColor tlacitko();         // buttons
QColor zalozka();          // a tab that is not selected
QColor zalozkapodmysi();   // a tab under the mouse, the grid's header
QColor text();             // text and captions
QColor vedlejsitext();     // secondary text (the id of a loaded task)
QColor neaktivnitext();    // text of disabled controls
QColor napoveda();         // placeholder text in empty fields
QColor okraj();            // edges of check boxes and of the picker's ticks
QColor zlata();            // the selected row
QColor textnazlate();      // text on zlata(), ticks on zlatytext()
QColor zlatytext();        // headings, the selected tab, links, ticked boxes
QColor cervena();          // warnings: the status bar, a version that differs, failures in the history

// A text or edge colour and the background it is drawn on, named for what shows it.
struct DvojiceBarev {
  const char* co;
  QColor popredi;
  QColor pozadi;
};
// Every pairing the style draws.
std::vector<DvojiceBarev> dvojicebarev();

}  // namespace vzhled

}  // namespace dorvik::setup
