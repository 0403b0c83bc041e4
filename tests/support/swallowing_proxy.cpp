// SwallowingProxy: a relay whose watcher looks for the armed text in what each client sends.
#include "tests/support/swallowing_proxy.h"

namespace dorvik::test {

std::string tdsText(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out.push_back(c);
    out.push_back('\0');
  }
  return out;
}

class SwallowingProxy::Watcher : public LoopbackRelay::Watcher {
 public:
  explicit Watcher(SwallowingProxy& proxy) : proxy_(proxy) {}

  void fromClient(const char* data, std::size_t size) override {
    if (!proxy_.armed_ || swallowing_) return;
    const auto needle = std::atomic_load(&proxy_.needle_);
    tail_.append(data, size);
    if (tail_.find(*needle) != std::string::npos) {
      swallowing_ = true;
      cut_ = proxy_.cutting_;
      ++proxy_.swallowed_;
    }
    if (tail_.size() > needle->size()) tail_.erase(0, tail_.size() - needle->size());
  }

  bool fromServer(const char*, std::size_t) override { return !swallowing_; }
  bool cut() const override { return cut_; }

 private:
  SwallowingProxy& proxy_;
  bool swallowing_ = false;
  bool cut_ = false;
  std::string tail_;  // the client's last bytes, so that a text split between two reads is still found
};

SwallowingProxy::SwallowingProxy(int targetPort)
    : relay_(targetPort, [this] { return std::make_unique<Watcher>(*this); }, "the proxy") {}

void SwallowingProxy::swallowAnswerTo(std::string bytes) {
  std::atomic_store(&needle_, std::make_shared<std::string>(std::move(bytes)));
  cutting_ = false;
  armed_ = true;
}

void SwallowingProxy::cutConnectionAt(std::string bytes) {
  std::atomic_store(&needle_, std::make_shared<std::string>(std::move(bytes)));
  cutting_ = true;
  armed_ = true;
}

}  // namespace dorvik::test
