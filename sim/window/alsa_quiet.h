#pragma once
// libasound prints its own errors on standard error (eight "ALSA lib ..." lines when there is
// no sound card) before SDL can say that sound is unavailable, which SDL then reports in its
// error text: torivel-sim says it in one line of its own, and libasound says nothing.
namespace sim {

void alsa_quiet();

}  // namespace sim
