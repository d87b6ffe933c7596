/*
 * Tracks, by start address, how far each translated block reaches and which block its fall-through
 * link enters, with a reverse index from each target to the blocks linking into it. started()
 * opens an entry, which grown() and links() then fill in; both ignore a start that has none. A
 * synced block whose target turns up later is queued, and take_due() drops it through forget(),
 * which returns the ranges to take out of the JIT.
 */
#include "hosts/arm/arm_link_book.h"

#include <algorithm>

namespace board {

bool arm_link_book_t::started(uint32_t start) {
    if (blocks_.count(start)) {
        clear();
        blocks_[start] = block_t{start, 0, false};
        return false;
    }
    blocks_[start] = block_t{start, 0, false};
    const auto into = into_.find(start);
    if (into != into_.end())
        for (const uint32_t from : into->second) {
            const auto b = blocks_.find(from);
            if (b != blocks_.end() && b->second.synced && b->second.target == start) due_.push_back(from);
        }
    return true;
}

void arm_link_book_t::grown(uint32_t start, uint32_t end) {
    const auto b = blocks_.find(start);
    if (b == blocks_.end()) return;
    b->second.end = std::max(b->second.end, end);
    longest_ = std::max(longest_, b->second.end - start);
}

bool arm_link_book_t::links(uint32_t start, uint32_t target) {
    const auto b = blocks_.find(start);
    if (b == blocks_.end()) return false;
    b->second.target = target;
    // A block that links to itself finds its own entry from started() here, so it counts as
    // translated and gets no sync.
    b->second.synced = !blocks_.count(target);
    into_[target].push_back(start);
    return !b->second.synced;
}

bool arm_link_book_t::sync_less(uint32_t start) const {
    const auto b = blocks_.find(start);
    return b != blocks_.end() && b->second.target != 0 && !b->second.synced;
}

void arm_link_book_t::unlink(uint32_t start, const block_t& b) {
    if (b.target == 0) return;
    const auto into = into_.find(b.target);
    if (into == into_.end()) return;
    auto& from = into->second;
    from.erase(std::remove(from.begin(), from.end(), start), from.end());
    if (from.empty()) into_.erase(into);
}

std::vector<arm_link_book_t::range_t> arm_link_book_t::forget(uint32_t addr, uint32_t len) {
    // An empty range counts as one byte, so the blocks covering addr still go.
    std::vector<range_t> out, work{{addr, std::max<uint32_t>(len, 1)}};
    std::vector<uint32_t> gone;
    while (!work.empty()) {
        const range_t r = work.back();
        work.pop_back();
        out.push_back(r);
        // The JIT throws away every block that overlaps the range.
        const uint64_t lo = r.addr, hi = uint64_t{r.addr} + r.len;
        gone.clear();
        // A block reaching into the range starts at most longest_ bytes before it. With longest_
        // 0x40 and addr 0x1000 the scan starts at 0xFC0; a block from there to 0x1000 stays, its
        // end being exclusive.
        for (auto b = blocks_.lower_bound(r.addr > longest_ ? r.addr - longest_ : 0); b != blocks_.end() && b->first < hi; ++b)
            if (b->second.end > lo) gone.push_back(b->first);
        for (const uint32_t start : gone) {
            const auto b = blocks_.find(start);
            // Done before the erase, which would destroy the target it reads; it also takes a
            // self-linking block off the list walked below.
            unlink(start, b->second);
            blocks_.erase(b);
            // A sync-less link into it now goes back to the dispatcher: its block goes too.
            // Synced ones stay, waiting on the block's next translation.
            const auto into = into_.find(start);
            if (into == into_.end()) continue;
            for (const uint32_t from : into->second) {
                const auto f = blocks_.find(from);
                if (f != blocks_.end() && !f->second.synced && f->second.target == start)
                    work.push_back({from, f->second.end - from});
            }
        }
    }
    return out;
}

std::vector<arm_link_book_t::range_t> arm_link_book_t::take_due() {
    std::vector<range_t> out;
    std::vector<uint32_t> due;
    due.swap(due_);
    for (const uint32_t start : due) {
        const auto b = blocks_.find(start);
        // An earlier forget() in this loop may have dropped the block or its target, so both are
        // looked up afresh.
        if (b == blocks_.end() || !b->second.synced || !blocks_.count(b->second.target)) continue;
        unsigned& times = retranslations_[start];
        // At the cap the block simply keeps its sync.
        if (times >= MAX_RETRANSLATIONS) continue;
        ++times;
        const std::vector<range_t> gone = forget(start, b->second.end - start);
        out.insert(out.end(), gone.begin(), gone.end());
    }
    return out;
}

// The retranslation counts are left alone, so the cap holds across a clear.
void arm_link_book_t::clear() {
    blocks_.clear();
    into_.clear();
    due_.clear();
    longest_ = 0;
}

}  // namespace board
