// Speech for the clip set: espeak-ng in synchronous mode, one utterance per child process.
//
// espeak-ng keeps state from one utterance to the next (the voicing phase, its noise generator),
// so the same phonemes spoken twice in one process give different samples, and a clip would
// depend on every clip made before it. Each utterance is therefore spoken in a child forked from
// the freshly initialised synthesiser: every clip starts from the same state, whatever the order.
#include <espeak-ng/speak_lib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "clipgen.h"

namespace clipgen {

namespace {

int sample_rate = 0;

// Filled by the synthesis callback in the child.
utterance_t* current = nullptr;

int on_synth(short* wav, int n, espeak_EVENT* events) {
    if (wav != nullptr && n > 0) current->samples.insert(current->samples.end(), wav, wav + n);
    for (espeak_EVENT* e = events; e != nullptr && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type != espeakEVENT_PHONEME) continue;
        char name[sizeof e->id.string + 1] = {};
        std::memcpy(name, e->id.string, sizeof e->id.string);
        current->phonemes.push_back({name, e->sample});
    }
    return 0;
}

// The child's report through the pipe: status, then samples, then phonemes.
struct report_head_t {
    int32_t status;  // 0 ok, otherwise the espeak error code
    uint32_t samples;
    uint32_t phonemes;
};
struct report_phoneme_t {
    char name[8];
    int32_t sample;
};

bool write_all(int fd, const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = write(fd, c, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

[[noreturn]] void child_say(int fd, const std::string& text, const voice_t& voice) {
    utterance_t u;
    current = &u;
    int32_t status = espeak_SetParameter(espeakRATE, voice.wpm, 0);
    if (status == EE_OK) status = espeak_SetParameter(espeakPITCH, voice.pitch, 0);
    if (status == EE_OK) status = espeak_SetParameter(espeakRANGE, voice.range, 0);
    if (status == EE_OK) {
        status = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0,
                              espeakCHARS_UTF8 | espeakPHONEMES, nullptr, nullptr);
    }
    report_head_t head{status, static_cast<uint32_t>(u.samples.size()),
                       static_cast<uint32_t>(u.phonemes.size())};
    bool ok = write_all(fd, &head, sizeof head) &&
              write_all(fd, u.samples.data(), u.samples.size() * sizeof(int16_t));
    for (const phoneme_t& p : u.phonemes) {
        report_phoneme_t r{};
        std::memcpy(r.name, p.name.data(), std::min(p.name.size(), sizeof r.name));
        r.sample = p.sample;
        ok = ok && write_all(fd, &r, sizeof r);
    }
    // _exit: the child must not flush the parent's stdio buffers or run its exit handlers.
    _exit(ok ? 0 : 1);
}

}  // namespace

bool speech_init(std::string& error) {
    sample_rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr,
                                    espeakINITIALIZE_PHONEME_EVENTS | espeakINITIALIZE_DONT_EXIT);
    if (sample_rate <= 0) {
        error = "espeak-ng does not start (is espeak-ng-data installed?)";
        return false;
    }
    espeak_SetSynthCallback(on_synth);
    if (espeak_SetVoiceByName("es") != EE_OK) {
        error = "espeak-ng has no Spanish voice \"es\"";
        return false;
    }
    return true;
}

bool speech_say(const std::string& text, const voice_t& voice, utterance_t& out, std::string& error) {
    int fds[2];
    if (pipe(fds) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    pid_t pid = fork();
    if (pid < 0) {
        error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        close(fds[0]);
        child_say(fds[1], text, voice);
    }
    close(fds[1]);
    std::vector<uint8_t> report;
    uint8_t chunk[65536];
    for (;;) {
        ssize_t r = read(fds[0], chunk, sizeof chunk);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        report.insert(report.end(), chunk, chunk + r);
    }
    close(fds[0]);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) {
        error = "the espeak-ng child process failed";
        return false;
    }

    report_head_t head;
    if (report.size() < sizeof head) {
        error = "the espeak-ng child process sent no result";
        return false;
    }
    std::memcpy(&head, report.data(), sizeof head);
    size_t want = sizeof head + size_t{head.samples} * sizeof(int16_t) +
                  size_t{head.phonemes} * sizeof(report_phoneme_t);
    if (report.size() != want) {
        error = "the espeak-ng child process sent a truncated result";
        return false;
    }
    if (head.status != EE_OK) {
        error = "espeak-ng error " + std::to_string(head.status) + " on " + text;
        return false;
    }
    out = utterance_t{};
    out.rate_hz = sample_rate;
    const uint8_t* p = report.data() + sizeof head;
    out.samples.resize(head.samples);
    std::memcpy(out.samples.data(), p, head.samples * sizeof(int16_t));
    p += head.samples * sizeof(int16_t);
    for (uint32_t i = 0; i < head.phonemes; ++i, p += sizeof(report_phoneme_t)) {
        report_phoneme_t r;
        std::memcpy(&r, p, sizeof r);
        out.phonemes.push_back({std::string(r.name, strnlen(r.name, sizeof r.name)), r.sample});
    }
    return true;
}

}  // namespace clipgen
