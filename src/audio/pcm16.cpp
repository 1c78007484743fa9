#include "audio/pcm16.hpp"
