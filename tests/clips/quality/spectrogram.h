#pragma once
// A picture of one phrase for a person to look at: the clips played back to back above
// espeak-ng's whole phrase, each as a spectrogram (0 to 15.6 kHz, a column every 5 ms) with
// its pitch track under it, on one time scale; the clips named and every join marked (red
// between two spoken clips, blue next to a pause), and the 11.5 kHz line of the join figure.
#include <string>

#include "rendering.h"

namespace speechq {

bool spectrogram_png(const std::string& path, const std::string& title, const rendering_t& clips,
                     const samples_t& reference, std::string& error);

}  // namespace speechq
