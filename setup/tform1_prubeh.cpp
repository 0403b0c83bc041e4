// TForm1's busy panels: the status bar's sign of the connection attempts, the test mail, the test backup and the update's downloads, each with its cancel button.
#include <QStatusBar>

#include "setup/busy_panel.h"
#include "setup/tform1.h"

namespace dorvik::setup {
namespace {

BusyPanel& panel(BusyPanel*& slot, QStatusBar* bar, const char* name) {
  if (!slot) {
    slot = new BusyPanel(bar);
    slot->setObjectName(QString::fromLatin1(name));
    bar->addWidget(slot);
  }
  return *slot;
}

}  // namespace

BusyPanel& TForm1::prubehspojeni() { return panel(prubehspojeni_, statusBar(), "prubehspojeni"); }

BusyPanel& TForm1::prubehemailu() { return panel(prubehemailu_, statusBar(), "prubehemailu"); }

BusyPanel& TForm1::prubehzalohy() { return panel(prubehzalohy_, statusBar(), "prubehzalohy"); }

BusyPanel& TForm1::prubehaktualizace() { return panel(prubehaktualizace_, statusBar(), "prubehaktualizace"); }

}  // namespace dorvik::setup
