// PrubehStahovani, popisprubehu and stahujsprubehem.
#include "setup/prubeh_stahovani.h"

#include <QLocale>
#include <QTimer>

#include "setup/busy_call.h"
#include "setup/busy_panel.h"

namespace dorvik::setup {

// The hook holds `ja` by shared pointer, so the struct outlives stahujsprubehem while the fetching
// thread still calls the hook. Returning false once `zrusit` is set is what stops the fetch.
platform::HttpLimits PrubehStahovani::limity(platform::HttpLimits zaklad, const std::shared_ptr<PrubehStahovani>& ja) {
  zaklad.progress = [ja](std::uint64_t received, std::int64_t total) {
    ja->prijato = received;
    ja->celkem = total;
    return !ja->zrusit.load();
  };
  return zaklad;
}

QString popisprubehu(std::uint64_t prijato, std::int64_t celkem) {
  const QLocale cesky(QLocale::Czech);
  // Divides by 1024²; the Czech locale gives a decimal comma. For example, 1258291 bytes with
  // total -1 gives "1,2 MB".
  const auto mb = [&](double bajty) { return cesky.toString(bajty / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB"); };
  if (celkem < 0) return mb(static_cast<double>(prijato));
  return mb(static_cast<double>(prijato)) + QStringLiteral(" z ") + mb(static_cast<double>(celkem));
}

bool stahujsprubehem(BusyPanel& panel, const QString& text, platform::HttpLimits zaklad,
                     std::function<void(const platform::HttpLimits&)> prace) {
  auto prubeh = std::make_shared<PrubehStahovani>();
  // The timer refreshes the panel every 200 ms from the atomics. It lives on this stack, so it
  // stops before `text`, which the slot captures by reference, can go away.
  QTimer hodiny;
  QObject::connect(&hodiny, &QTimer::timeout, &panel, [&panel, &text, prubeh] {
    panel.setText(text + QLatin1Char(' ') + popisprubehu(prubeh->prijato, prubeh->celkem));
  });
  hodiny.start(200);
  // The limits with the hook are built before busyWait starts, so the work lambda owns its copy.
  const bool skoncilo = busyWait(panel, text, [prubeh, limity = prubeh->limity(std::move(zaklad), prubeh),
                                               prace = std::move(prace)] { prace(limity); });
  // A cancelled fetch stops at its next piece instead of running on unseen.
  if (!skoncilo) prubeh->zrusit = true;
  return skoncilo;
}

}  // namespace dorvik::setup
