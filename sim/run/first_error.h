#pragma once
// Finishing a run takes several steps that may each fail (closing a stream, writing a file):
// every step is taken, and the first failure is the one reported.
#include <string>

namespace sim {

class first_error_t {
public:
    explicit first_error_t(std::string& error) : error_(error) {}

    // A step's outcome; why is kept only for the first step that failed.
    void keep(bool step_ok, const std::string& why) {
        if (step_ok || !ok_) return;
        error_ = why;
        ok_ = false;
    }
    bool ok() const { return ok_; }

private:
    std::string& error_;
    bool ok_ = true;
};

}  // namespace sim
