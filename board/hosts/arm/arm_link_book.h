#pragma once
// What the JIT holds translated, as far as the Dynarmic core needs it to leave out the sync
// before a fall-through link (arm_block.h). Such a link jumps straight into its target once
// that is translated, and so never ends a run; only while it is not does the link go back to
// the dispatcher, which looks at the ticks and may end the run there. So the core syncs
// only where the target is not translated yet, and has the block translated again without
// the sync once it is. Whatever throws a block away throws away with it the sync-less
// blocks whose link goes into it (their link would go back to the dispatcher), and those
// linking into them.
//
// Each block is translated again for its sync at most MAX_RETRANSLATIONS times: whatever
// the code, the translations it asks for come to an end.
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace board {

class arm_link_book_t {
public:
    static constexpr unsigned MAX_RETRANSLATIONS = 4;

    struct range_t {
        uint32_t addr, len;
    };

    // The JIT translates a block at start. False when the book held one there already: the
    // JIT threw code away on its own (the book then starts again from this block).
    bool started(uint32_t start);
    // The block at start reaches up to end (exclusive).
    void grown(uint32_t start, uint32_t end);
    // The block at start ends with a fall-through link into target. True: the target is
    // translated and the block needs no sync; false: it gets one, and waits on the target.
    bool links(uint32_t start, uint32_t target);
    // The JIT's code from [addr, addr + len) goes: what to take out of the JIT, that range
    // and those of the sync-less blocks linking into what goes (and into those, and so on).
    std::vector<range_t> forget(uint32_t addr, uint32_t len);
    // The blocks that wait on a target translated since: what to take out of the JIT (as
    // forget() gives it) so that they come back without their sync.
    std::vector<range_t> take_due();
    bool has_due() const { return !due_.empty(); }
    // Nothing is translated.
    void clear();
    // Whether a block at start is held translated.
    bool holds(uint32_t start) const { return blocks_.count(start) != 0; }
    // Whether the held block at start links into a target without a sync.
    bool sync_less(uint32_t start) const;

private:
    struct block_t {
        uint32_t end = 0;
        uint32_t target = 0;  // its fall-through link's (0: none)
        bool synced = false;  // translated with the sync before its link
    };
    void unlink(uint32_t start, const block_t& b);

    std::map<uint32_t, block_t> blocks_;
    // The blocks that end with a fall-through link into each target.
    std::unordered_map<uint32_t, std::vector<uint32_t>> into_;
    // Synced blocks whose target has been translated since.
    std::vector<uint32_t> due_;
    std::unordered_map<uint32_t, unsigned> retranslations_;
    uint32_t longest_ = 0;  // the longest block held, in bytes
};

}  // namespace board
