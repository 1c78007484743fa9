// The process-wide globals. `main` sets them before the capture set-up starts; they hold what
// they name until the process exits.
#pragma once

#include <cstdint>
#include <memory>

namespace sac {

class AudioPipe;
class Stream;

// The rate of the PCM16 stream on standard output, in hertz.
extern std::int64_t outputSampleRate;
// The single sink: the stream's delegate and its audio output.
extern std::shared_ptr<AudioPipe> pipe;
// The running stream, held so that it lives until the process ends.
extern std::shared_ptr<Stream> activeStream;

}  // namespace sac
