/*
 * Stands in as the capture platform where no backend is built in: the preflight check answers yes,
 * so the lack of a backend shows up not as a refusal but as the content query's error.
 */
#include "capture/platform.hpp"

namespace sac {
namespace {

class NoCapturePlatform final : public CapturePlatform {
 public:
  bool preflightScreenCaptureAccess() override { return true; }
  void getShareableContent(bool, bool, ShareableContentHandler completionHandler) override {
    completionHandler(nullptr, Error{"No capture backend is built in."});
  }
  std::shared_ptr<Stream> createStream(const ContentFilter&, const StreamConfiguration&,
                                       std::shared_ptr<StreamDelegate>) override {
    return nullptr;
  }
};

}  // namespace

std::shared_ptr<CapturePlatform> makeSystemPlatform() { return std::make_shared<NoCapturePlatform>(); }

}  // namespace sac
