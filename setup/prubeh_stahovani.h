// A fetch of the update off the window thread: its progress in the status bar, and a cancel that stops it.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>

#include "platform/http_client.h"

namespace dorvik::setup {

class BusyPanel;

// Shared by the window and the fetching thread, which may outlive the window.
struct PrubehStahovani {
  std::atomic<std::uint64_t> prijato{0};
  std::atomic<std::int64_t> celkem{-1};
  std::atomic<bool> zrusit{false};

  // `zaklad` with a progress hook that records here and stops the fetch once `zrusit` is set.
  platform::HttpLimits limity(platform::HttpLimits zaklad, const std::shared_ptr<PrubehStahovani>& ja);
};

// "1,2 MB z 3,4 MB", or "1,2 MB" without an announced total.
QString popisprubehu(std::uint64_t prijato, std::int64_t celkem);

// Runs `prace` (a fetch within the limits it is given, `zaklad` plus the
// progress hook) as busyWait does, with "zrušit" on `panel` and the bytes so
// far after `text`. True when it ended (its exception rethrown here); false
// when cancelled, and then the fetch is stopped, not only abandoned.
bool stahujsprubehem(BusyPanel& panel, const QString& text, platform::HttpLimits zaklad,
                     std::function<void(const platform::HttpLimits&)> prace);

}  // namespace dorvik::setup
