// Blocking calls (connecting, a backup, a download) run off the window thread while the window waits for them, painting but taking no input.
#pragma once
#include <functional>

#include <QString>

class QWidget;

namespace dorvik::setup {

class BusyPanel;

// Calls `work` on a worker thread and waits for it with a local event loop
// that repaints but ignores user input, under a busy cursor; `indicator`,
// when given, is shown while the call runs. An exception of `work` is
// rethrown here, on the window thread.
void busyCall(const std::function<void()>& work, QWidget* indicator = nullptr);

// The same wait with `text` and a cancel button on `panel` (the one input let
// through): runs `work` as BusyPanel::start does, so `work` must own what it
// touches. True when the call ended (its exception rethrown here); false when
// it was cancelled or replaced, and then its outcome is dropped. Without
// `cancellable` it always waits for the end.
bool busyWait(BusyPanel& panel, const QString& text, std::function<void()> work, bool cancellable = true);

}  // namespace dorvik::setup
