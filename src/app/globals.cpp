/*
 * Defines the process-wide globals, which start as rate 0 and null pointers.
 */
#include "app/globals.hpp"

#include "capture/audio_pipe.hpp"
#include "capture/platform.hpp"

namespace sac {

std::int64_t outputSampleRate = 0;
std::shared_ptr<AudioPipe> pipe;
std::shared_ptr<Stream> activeStream;

}  // namespace sac
