// The texts of the HTTP client's size and time limits, shared by both faces.
#include "platform/http_client.h"

namespace dorvik::platform {

std::string tooLargeText(const std::string& url, std::uint64_t limit) {
  return "The answer from " + url + " is larger than " + std::to_string(limit) + " bytes, the most taken";
}

std::string tooSlowText(const std::string& url, std::chrono::seconds limit, std::uint64_t received) {
  return "No complete answer from " + url + " within " + std::to_string(limit.count()) + " s (" +
         std::to_string(received) + " bytes received)";
}

}  // namespace dorvik::platform
