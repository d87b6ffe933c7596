#pragma once
// The figures a clip set must not fall behind (test_speech_quality.cpp), each just past what
// the generator makes now: the join and clip figures over every phrase of the clock, those
// against espeak-ng over the subset below. bench_speech prints both beside these limits.
#include <string>
#include <vector>

namespace speechq {

// Times with the minute words, the quarter, the hour, a form counted to the next hour, near
// neighbours ("2 minutos", "3 minutos") and the pairs the nearest-template test finds closest
// among all the phrases; dates; the chronometer's longest answer and shorter ones; prompts
// short and long.
inline const std::vector<std::string> QUALITY_SUBSET = {
    "son las 2 y treintaiuno minutos de la manyana",
    "son las 8 y trece minutos de la manyana",
    "son las 7 y treintaiseis minutos de la manyana",
    "son las 3 y cincuentaiseis minutos de la manyana",
    "son las 7en punto de la tarde",
    "son las 9 y 2 minutos de la tarde",
    "son las diez y 3 minutos de la tarde",
    "son las diez y cuarto de la manyana",
    "son las 2 y 7 minutos de la manyana",
    "son las doce y cuarentaiuno minutos de la manyana",
    "son las 5 menos cuarto de la tarde",
    "son las 9 y veintiseis minutos de la tarde",
    "es dia 2 de febrero",
    "es dia veintiuno de septiembre",
    "es dia veinticinco de enero",
    "Has tardado 2 horas y treinta segundos",
    "Has tardado veintitres horas y cincuentaicuatro minutos y cincuentaisiete segundos",
    "Has tardado  un minuto y",
    "bienvenido",
    "segundos",
    "ERROR, prueba otra vez",
    "Has elegido salir",
    "con la ayuda del keypad introduzca una nueva fecha",
};

struct limits_t {
    double duration_median, duration_worst;
    double pitch_step_median_hz, pitch_step_worst_hz;
    double zero_run_worst_ms;
    double join_hf_worst_db;
    double dc_worst;  // sample units
    double vowel_level_spread_db;
    double ending_level_offset_db;  // how far the median may lie from espeak-ng's, either way
    double ending_level_spread_db;
    double margin_smallest;  // a lower bound
    double dip_share;        // of the joins between spoken clips
    double pause_share;      // of the audible length, over every phrase
    double speech_rate_lowest, speech_rate_highest;  // syllables a second, the median phrase
    double vowel_loudness_spread_lu;
    double dc_local_worst;   // sample units
    double sound_balance_lu; // how far a chronometer sound may lie from the speech, either way
};

// What the generator makes now (the limits sit just past it): 0.94, 1.01; 0.9, 2.8 Hz; 0.22 ms; -80.5 dB; 0.0;
// 2.53 dB; +0.89 dB, 2.74 dB; 0.131; dips at 21.0 % of the joins; 7.0 % pause; 7.53 syllables a
// second; 0.52 LU; 15.6 LSB; the sounds -0.3 LU from the speech.
inline constexpr limits_t QUALITY_LIMITS = {
    1.0, 1.06, 1.2, 3.5, 0.3, -78, 2, 2.9, 1.8, 2.9, 0.11, 0.25, 0.08, 6.0, 8.0, 0.7, 18, 1.0,
};

}  // namespace speechq
