#include "macos/apple/apple_platform.hpp"

#import <CoreGraphics/CoreGraphics.h>
#import <Foundation/Foundation.h>
#import <ScreenCaptureKit/ScreenCaptureKit.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "macos/apple/dispatch_serial_queue.h"
#include "macos/apple/error_text.h"
#include "macos/apple/process_table.hpp"
#import "macos/apple/screen_capture_stream.h"

namespace sac::macos::apple {
namespace {

std::shared_ptr<const ShareableContent> plainCopyOf(SCShareableContent* content) {
  auto copy = std::make_shared<ShareableContent>();
  NSArray<SCDisplay*>* displays = content.displays;
  for (NSUInteger i = 0; i < displays.count; ++i) {
    copy->displays.push_back(Display{[displays objectAtIndex:i].displayID});
  }
  NSArray<SCRunningApplication*>* applications = content.applications;
  for (NSUInteger i = 0; i < applications.count; ++i) {
    copy->applications.push_back(RunningApplication{[applications objectAtIndex:i].processID});
  }
  return copy;
}

SCDisplay* findDisplay(SCShareableContent* content, std::uint32_t displayID) {
  NSArray<SCDisplay*>* displays = content.displays;
  for (NSUInteger i = 0; i < displays.count; ++i) {
    SCDisplay* display = [displays objectAtIndex:i];
    if (display.displayID == displayID) return display;
  }
  return nil;
}

// The snapshot's applications whose process the filter excludes, in the snapshot's order.
NSArray<SCRunningApplication*>* findApplications(SCShareableContent* content,
                                                 const std::vector<RunningApplication>& excluded) {
  NSMutableArray<SCRunningApplication*>* found = [[NSMutableArray alloc] init];
  NSArray<SCRunningApplication*>* applications = content.applications;
  for (NSUInteger i = 0; i < applications.count; ++i) {
    SCRunningApplication* application = [applications objectAtIndex:i];
    const bool isExcluded =
        std::any_of(excluded.begin(), excluded.end(), [&](const RunningApplication& wanted) {
          return wanted.processID == application.processID;
        });
    if (isExcluded) [found addObject:application];
  }
  return found;
}

// Who hears of one display's removal. Lives until the process ends: the capture never stops, so
// the registration is never taken back.
struct DisplayRemovalObserver {
  CGDirectDisplayID displayID;
  std::function<void()> removed;
  std::atomic<bool> told{false};
};

// Called for each display added, removed or online at a reconfiguration, before and after it
// (coregraphics/cgdisplayregisterreconfigurationcallback(_:_:)); the removal flag marks a display
// that has left the active display list.
void displayReconfigured(CGDirectDisplayID display, CGDisplayChangeSummaryFlags flags,
                         void* userInfo) {
  auto* observer = static_cast<DisplayRemovalObserver*>(userInfo);
  if (display != observer->displayID || (flags & kCGDisplayRemoveFlag) == 0) return;
  if (observer->told.exchange(true)) return;
  observer->removed();
}

SCStreamConfiguration* streamConfigurationFrom(const StreamConfiguration& configuration) {
  SCStreamConfiguration* made = [[SCStreamConfiguration alloc] init];
  [made setCapturesAudio:configuration.capturesAudio];
  [made setExcludesCurrentProcessAudio:configuration.excludesCurrentProcessAudio];
  [made setSampleRate:static_cast<NSInteger>(configuration.sampleRate)];
  [made setChannelCount:static_cast<NSInteger>(configuration.channelCount)];
  [made setWidth:static_cast<size_t>(configuration.width)];
  [made setHeight:static_cast<size_t>(configuration.height)];
  [made setMinimumFrameInterval:CMTimeMake(configuration.minimumFrameInterval.value,
                                           configuration.minimumFrameInterval.timescale)];
  return made;
}

class ApplePlatform final : public ScreenCapturePlatform {
 public:
  bool preflightScreenCaptureAccess() override { return CGPreflightScreenCaptureAccess(); }

  void getShareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                           ShareableContentHandler completionHandler) override {
    // The set-up runs on a thread of the core's own, which has no autorelease pool of its own.
    @autoreleasepool {
      [SCShareableContent
          getShareableContentExcludingDesktopWindows:excludeDesktopWindows
                                 onScreenWindowsOnly:onScreenWindowsOnly
                                   completionHandler:contentHandler(std::move(completionHandler))];
    }
  }

  std::optional<std::vector<RunningProcess>> runningProcesses() override {
    return readProcessTable();
  }

  // Quartz Display Services delivers these callbacks through the main thread's run loop, which
  // the process layer runs ("Notification of Configuration Changes", Quartz Display Services
  // Programming Topics). Should the registration fail, the capture runs on without the watch.
  void observeDisplayRemoval(std::uint32_t displayID, std::function<void()> removed) override {
    auto* observer = new DisplayRemovalObserver{displayID, std::move(removed)};
    CGDisplayRegisterReconfigurationCallback(displayReconfigured, observer);
  }

  std::shared_ptr<Stream> createStream(const ContentFilter& filter,
                                       const StreamConfiguration& configuration,
                                       std::shared_ptr<StreamDelegate> delegate) override {
    @autoreleasepool {
      return makeStream(filter, configuration, std::move(delegate));
    }
  }

  std::shared_ptr<DispatchQueue> createSerialQueue(std::string label) override {
    return std::make_shared<DispatchSerialQueue>(std::move(label));
  }

 private:
  using ContentBlock = void (^)(SCShareableContent*, NSError*);

  // Called once, on a thread of the framework's choosing. Both results are handed on as they
  // came: the set-up decides which one counts.
  ContentBlock contentHandler(ShareableContentHandler completionHandler) {
    return ^(SCShareableContent* content, NSError* error) {
      std::shared_ptr<const ShareableContent> copy;
      if (content != nil) {
        remember(content);
        copy = plainCopyOf(content);
      }
      std::optional<Error> failure;
      if (error != nil) failure = errorFrom(error);
      completionHandler(std::move(copy), std::move(failure));
    };
  }

  std::shared_ptr<Stream> makeStream(const ContentFilter& filter,
                                     const StreamConfiguration& configuration,
                                     std::shared_ptr<StreamDelegate> delegate) {
    SCShareableContent* content = latestContent();
    SCDisplay* display = content != nil ? findDisplay(content, filter.display.displayID) : nil;
    if (display == nil) {
      return std::make_shared<UnavailableStream>(
          "The display to capture is not in the latest shareable content.");
    }
    // Filters of this program except no window; windows would need the snapshot's SCWindow
    // objects, which nothing here keeps.
    if (!filter.exceptingWindows.empty()) {
      return std::make_shared<UnavailableStream>(
          "Excepting windows from a filter is not supported.");
    }
    SCContentFilter* contentFilter = [[SCContentFilter alloc]
              initWithDisplay:display
        excludingApplications:findApplications(content, filter.excludedApplications)
             exceptingWindows:[[NSArray<SCWindow*> alloc] init]];
    return ScreenCaptureStream::create(contentFilter, streamConfigurationFrom(configuration),
                                       std::move(delegate));
  }

  // The filter names displays and applications by their identifiers; the framework wants its own
  // objects for them, which only the snapshot that named them holds.
  void remember(SCShareableContent* content) {
    std::lock_guard lock(mutex_);
    latestContent_ = content;
  }

  SCShareableContent* latestContent() {
    std::lock_guard lock(mutex_);
    return latestContent_;
  }

  std::mutex mutex_;
  SCShareableContent* latestContent_ = nil;
};

}  // namespace

std::shared_ptr<ScreenCapturePlatform> makeApplePlatform() {
  return std::make_shared<ApplePlatform>();
}

}  // namespace sac::macos::apple
