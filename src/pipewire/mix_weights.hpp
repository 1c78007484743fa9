// How much of each output port of a player goes into the mono capture: a proper down-mix of what
// the player plays, whatever its own channel layout and whatever layout its ports were given.
//
// A player's ports do not carry its own channels. The session manager gives them the layout of
// the sink it plays to, and the player's converter maps its channels onto them: a stereo player on
// a 5.1 sink gets six ports, whose centre and rear are made up from its left and right (up-mix);
// a 5.1 player on a stereo sink gets two, each the sum of its front, centre, LFE and surround on
// that side at PipeWire's fold-down levels, not normalised (a 0.5 sine in every channel plays at
// 1.38 there). Only a player that asks for it (`stream.dont-remix`) or whose channels have no
// position (AUX0...) keeps its own layout.
//
// So the weights are worked out from both layouts. Ports that carry one of the player's own
// channels are mixed with the usual down-mix levels (front left and right in full, centre and
// surrounds at -3 dB, LFE left out), and each is scaled back by what the fold-down added onto it;
// ports the up-mix made up are left out, as they only repeat what the others carry. A single
// channel copied to every port (a mono player) is mixed from all of them. The weights are
// normalised, so a sound that is the same in every channel is captured at its own level: it never
// gains by being spread over more speakers, and a down-mix alone never clips.
//
// Only ports that play into a sink are counted (`heard`): a port that nothing hears is no part of
// what the computer plays.
#pragma once

#include <string>
#include <vector>

namespace sac::pw {

struct PlayerPort {
  std::string channel;  // its audio.channel: FL, FR, FC, LFE, RL, SL, MONO, AUX0, ...
  bool heard = false;   // linked to an output device
};

// One weight per port, in the order given; zero for every port that is left out. `ownChannels`
// is the player's own layout (its stream format's positions); empty when it is not known, in
// which case the ports are taken to be the player's own channels.
std::vector<float> mixWeights(const std::vector<std::string>& ownChannels,
                              const std::vector<PlayerPort>& ports);

// How much of a channel a down-mix takes, before normalising: 1 for the front pair and for
// channels without a position, -3 dB for the centre and the surrounds, nothing of the LFE.
float downmixLevel(const std::string& channel);

}  // namespace sac::pw
