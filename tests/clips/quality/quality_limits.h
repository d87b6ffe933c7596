#pragma once
// The figures a clip set must not fall behind, measured on the test's subset of phrases
// (test_speech_quality.cpp): each just past what the generator makes now.
namespace speechq {

struct limits_t {
    double duration_median, duration_worst;
    double pitch_step_median, pitch_step_worst;
    double zero_run_worst_ms;
    double join_hf_worst_db;
    double dc_worst;
    double vowel_level_spread_db;
    double ending_level_median_db;  // a lower bound
    double ending_level_spread_db;
    double margin_smallest;         // a lower bound
};

inline constexpr limits_t QUALITY_LIMITS = {
    2.1, 2.1, 10, 40, 4, -80, 400, 10, -10, 10, 0,
};

}  // namespace speechq
