// Which of the capture's mixers each output's players are linked to. In PipeWire 0.3.x a link
// puts its two nodes under one driver whatever its properties, so one node linked to players of
// two outputs would bring the second output under the first's driver. Each output that captured
// players play into gets a mixer of its own instead, and no link of ours joins two drivers'
// groups. Kept free of PipeWire calls.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace sac::pw {

// Output (its sink's node id) -> the index of the mixer its players go to.
using MixersOfOutputs = std::map<std::uint32_t, std::uint32_t>;

// The choice for the outputs `playing` now, from the one made before (`chosen`), with `mixers`
// mixers made so far (mixer 0 always exists). An output that keeps playing keeps its mixer, so its
// players are never moved; an output no longer played to gives its mixer up. A newly played
// output, lowest id first, takes the lowest-numbered free mixer (one output machine: always
// mixer 0), else the one `another` makes (its index, or none when no more can be made), else
// mixer 0: shared, that output follows the others' driver, but nothing of it is lost. Two outputs
// that already share a driver get two mixers all the same: drivers are not read.
MixersOfOutputs chooseMixers(const MixersOfOutputs& chosen, const std::set<std::uint32_t>& playing,
                             std::uint32_t mixers,
                             const std::function<std::optional<std::uint32_t>()>& another);

}  // namespace sac::pw
