#pragma once
// The native host's view of the firmware's calls, for the trace and the profile: the
// instrumented functions (board/hosts/native/function_calls.h) that are named here are
// followed, the nine tasks and the interrupt handlers among them; the others count as part
// of their caller.
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "debug/profile.h"
#include "debug/trace.h"
#include "hosts/native/function_calls.h"

namespace sim {

class native_calls_t : public board::function_listener_t {
public:
    // Either may be null.
    native_calls_t(const board::board_t& b, trace_t* trace, bool profile);
    ~native_calls_t() override;
    void on_function(const void* fn, bool enter) override;
    // The profile so far (profile given).
    profile_report_t profile_report() const;

private:
    struct named_t;
    const board::board_t& board_;
    trace_t* trace_;
    std::unique_ptr<profile_native_t> profile_;
};

}  // namespace sim
