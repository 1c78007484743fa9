// A stand-in for the few CoreMedia and Core Foundation functions the sample-buffer adapter calls,
// so that its handling of Apple's buffers (what it passes, what it keeps, what it releases) runs
// on any machine. Each fake sample buffer answers as scripted and every release is counted.
#pragma once

#include <CoreMedia/CoreMedia.h>

#include <cstddef>
#include <optional>
#include <vector>

struct OpaqueCMBlockBuffer {
  int releases = 0;
};

struct opaqueCMFormatDescription {
  std::optional<AudioStreamBasicDescription> streamBasicDescription;
};

// One list query, as CMSampleBufferGetAudioBufferListWithRetainedBlockBuffer received it.
struct ListQuery {
  bool sizeNeededGiven = false;
  bool listGiven = false;
  size_t listSize = 0;
  bool allocatorsGiven = false;
  uint32_t flags = 0;
  bool blockBufferOutGiven = false;
};

struct opaqueCMSampleBuffer {
  bool valid = true;
  const opaqueCMFormatDescription* format = nullptr;
  CMItemCount frames = 0;
  // What the list query answers (the size query always succeeds).
  OSStatus status = noErr;
  std::vector<AudioBuffer> buffers;
  // Handed out retained through blockBufferOut when asked for one, also when `status` is a
  // failure (CoreMedia may do so); null hands out none.
  OpaqueCMBlockBuffer* blockBuffer = nullptr;
  std::vector<ListQuery> queries;
};
