// prectilimity: the time-limit keys of [setup].
#include "core/casove_limity.h"

namespace dorvik {
namespace {

std::chrono::seconds sekundy(const IniDocument& settings, const char* key, std::chrono::seconds fallback) {
  const int value = settings.readInteger("setup", key, static_cast<int>(fallback.count()));
  // No limit at all is what these keys exist to prevent.
  return value < 1 ? fallback : std::chrono::seconds(value);
}

}  // namespace

CasoveLimity prectilimity(const IniDocument& settings) {
  const CasoveLimity defaults;
  CasoveLimity limity;
  limity.dotaz = sekundy(settings, "limitdotazu", defaults.dotaz);
  limity.zaloha = sekundy(settings, "limitzalohy", defaults.zaloha);
  limity.uloha = sekundy(settings, "limitulohy", defaults.uloha);
  return limity;
}

}  // namespace dorvik
