// The model compile: lines, propagation, line checks, sorting and signals.
#include "sim/compile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <queue>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace kestovar::sim {

namespace {

using Value = std::vector<std::int32_t>;

// The model is const but the block comes back mutable, because the model's list holds pointers:
// the passes here change port records while the list of blocks stays as it is. The index is not
// checked, so it must be below the number of blocks.
Block &BlockAt(const Model &model, std::size_t index) { return *model.blocks()[index]; }

// Counts for messages: 1 with "input" gives "1 input port", 0 gives "0 input ports".
std::string Ports(int count, const char *direction) {
    return std::to_string(count) + " " + direction + " port" + (count == 1 ? "" : "s");
}

// Joins the extents with "x": {3, 4} gives "3x4", {5} gives "5", and an empty value gives an empty
// text.
std::string ValueText(const Value &value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) text += (i > 0 ? "x" : "") + std::to_string(value[i]);
    return text;
}

// One attribute the compile propagates along the lines: how the host reads
// and sets it on a port, which method of the block is offered a candidate,
// and the host's default for a port that nothing decides.
struct Attribute {
    // Kept as a bare pointer and used in the text of an error, so it must outlive the propagation;
    // the callers here pass string literals.
    const char *what;  // "width", "data type", ...
    bool backward;     // also from an input to the output that drives it
    // In these functions the bool is true for an input port and false for an output port, and the
    // int is the port's number counted from 0.
    std::function<Value(Block &, bool, int)> get;
    // Tells an undecided value from a known one. The propagation turns on this test: a port it
    // calls dynamic may still be offered candidates, and a port it calls known is put back if a
    // method changes it.
    std::function<bool(const Value &)> dynamic;
    std::function<void(Block &, bool, int, const Value &)> set;
    // Asked before each offer. Where it says no, the candidate is set directly and offer is not
    // called, so offer may count on the method being there.
    std::function<bool(Block &, bool)> hasMethod;
    std::function<MethodOutcome(Block &, bool, int, const Value &, Route)> offer;
    // Left empty for an attribute without a default method, as frame data does; the default pass
    // then goes straight to the single ports.
    std::optional<HostMethod> defaultMethod;
    // Evaluated when the default is needed, not beforehand, so it sees what the block's earlier
    // ports were given in the same pass.
    std::function<Value(Block &, bool, int)> defaultCandidate;
    // Whether the host's default for a port nothing decides is offered
    // through the block's port method (dimensions), or set by the host.
    bool defaultThroughMethod = false;
    std::function<std::string(const Value &)> text;
};

// The blocks in an order where each comes after every block an edge runs
// from to it, the first in the model file first among those ready; the
// blocks no such order reaches (those of a loop and after one) are left out.
std::vector<std::size_t> TopologicalOrder(const std::vector<std::vector<std::size_t>> &edges) {
    const std::size_t count = edges.size();
    // The number of edges still to be met before a block is ready. Two lines between the same
    // blocks count twice here and are taken off twice below, so repeated edges balance.
    std::vector<std::size_t> waiting(count, 0);
    for (const auto &from : edges) {
        for (const std::size_t to : from) ++waiting[to];
    }
    // A heap with the smallest index on top, which is what makes the order follow the model file
    // among ready blocks. With three blocks and the single edge 2 to 0, blocks 1 and 2 are ready
    // first and the order is 1, 2, 0.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> ready;
    for (std::size_t b = 0; b < count; ++b) {
        if (waiting[b] == 0) ready.push(b);
    }
    std::vector<std::size_t> order;
    order.reserve(count);
    while (!ready.empty()) {
        const std::size_t b = ready.top();
        ready.pop();
        order.push_back(b);
        for (const std::size_t next : edges[b]) {
            // A block on a loop never gets down to zero and so is never pushed. An order shorter
            // than the number of blocks is therefore the sign of a loop.
            if (--waiting[next] == 0) ready.push(next);
        }
    }
    return order;
}

// The blocks `order` leaves out, in the model file's order.
std::vector<bool> LeftOut(const std::vector<std::size_t> &order, std::size_t count) {
    // One flag for each block index, true when the block is missing from the order: an order of
    // {1} among three blocks gives true, false, true.
    std::vector<bool> left(count, true);
    for (const std::size_t b : order) left[b] = false;
    return left;
}

// A queued request to look at one port. It carries no value: the candidate is read when the entry
// is taken off the queue, so an entry that has become pointless in the meantime does no harm.
struct PortOffer {
    std::size_t block;
    bool input;
    int port;
};

// Propagates one attribute over the model: every dynamic port is offered a
// candidate from the port at the other end of its line as soon as that is
// known (forward, and backward where the attribute goes backward); when
// nothing more is known, each block that still has a dynamic port gets its
// default method, or the host's default, in the model file's order, and
// what that decides is propagated in turn. Each port's neighbours are
// visited once per change, so the whole is linear in ports and lines.
class Propagation {
public:
    // Only references are kept, so the context, the lines and the attribute must outlive the
    // object. The callers build it and run it within one expression.
    Propagation(CompileContext &context, const Connectivity &lines, const Attribute &attribute)
        : c_(context), lines_(lines), a_(attribute) {}

    // Gives the blocks whose method failed during the propagation.
    std::vector<bool> Run() {
        const std::size_t count = c_.model.blocks().size();
        // Sized for the whole model, so callers can index the result by block; blocks that are not
        // usable are passed over and stay false.
        failed_.assign(count, false);
        for (std::size_t b = 0; b < count; ++b) {
            if (!c_.usable[b]) continue;
            Block &block = BlockAt(c_.model, b);
            for (int p = 0; p < block.inputCount(); ++p) {
                // Only ports whose other end is known already start the queue. The others are
                // queued by Spread once their neighbour becomes known.
                if (Dynamic(block, true, p) && Candidate(b, true, p)) queue_.push_back({b, true, p});
            }
            if (!a_.backward) continue;
            for (int p = 0; p < block.outputCount(); ++p) {
                if (Dynamic(block, false, p) && Candidate(b, false, p)) queue_.push_back({b, false, p});
            }
        }
        // Everything that the lines alone can decide is settled here, before the first default is
        // given; otherwise a default could take the place of a value that was still on its way.
        Drain();
        // Every block after its drivers, so that what connectivity decides
        // once a driver has its defaults is not pre-empted by a default
        // downstream.
        for (const std::size_t b : lines_.driversFirst) {
            if (!c_.going()) break;
            if (!c_.usable[b]) continue;
            Block &block = BlockAt(c_.model, b);
            if (!AnyDynamic(block)) continue;
            if (a_.defaultMethod && block.HasMethod(*a_.defaultMethod)) {
                // The default method may set any port of the block, so the state of them all is
                // kept to find afterwards what became known and what was changed against the
                // rules.
                const auto before = Snapshot(block);
                MethodOutcome outcome = block.CallBlockMethod(*a_.defaultMethod, c_.route);
                // The name is copied out first because the outcome is moved away in the next step,
                // while Changed still needs the name for its message.
                const std::string method = outcome.method;
                if (c_.record(b, std::move(outcome))) failed_[b] = true;
                Changed(b, before, method);
                Spread(b, before);
                Drain();
            }
            for (const bool input : {true, false}) {
                const int ports = input ? block.inputCount() : block.outputCount();
                for (int p = 0; p < ports && c_.going(); ++p) {
                    // A port that refused a candidate is skipped here too; without this it would
                    // be offered a default after its failure and could add a second error.
                    if (!Dynamic(block, input, p) || refused_.count(Key(b, input, p)) > 0) continue;
                    // A candidate can still be known at this point, for example when a method
                    // returned without an error but left its port undecided. The known value goes
                    // before the default.
                    const std::optional<Value> known = Candidate(b, input, p);
                    if (known || a_.defaultThroughMethod) {
                        Offer(b, input, p, known ? *known : a_.defaultCandidate(block, input, p));
                    } else {
                        // The host sets its default itself.
                        const auto before = Snapshot(block);
                        a_.set(block, input, p, a_.defaultCandidate(block, input, p));
                        // The port counts as dynamic in the snapshot and as known now, which is
                        // how Spread recognises that its neighbours must be queued.
                        Spread(b, before);
                    }
                    // Drained after each single port, not after the whole block, so that what this
                    // port's value decides around the block can reach its remaining ports before
                    // they fall back on a default.
                    Drain();
                }
            }
        }
        return failed_;
    }

private:
    bool Dynamic(Block &block, bool input, int port) const { return a_.dynamic(a_.get(block, input, port)); }

    // Lets the default pass leave out blocks that are fully decided, so their default method is
    // not called at all.
    bool AnyDynamic(Block &block) const {
        for (int p = 0; p < block.inputCount(); ++p) {
            if (Dynamic(block, true, p)) return true;
        }
        for (int p = 0; p < block.outputCount(); ++p) {
            if (Dynamic(block, false, p)) return true;
        }
        return false;
    }

    // The value at the other end of the port's line, when it is known.
    std::optional<Value> Candidate(std::size_t b, bool input, int port) const {
        if (input) {
            // An input has at most one source, so its candidate is that output's value or nothing.
            // A missing line, a source that is not usable and a source still undecided all give
            // nothing.
            const std::optional<PortRef> &source = lines_.sources[b][static_cast<std::size_t>(port)];
            if (!source || !c_.usable[source->block]) return std::nullopt;
            Value value = a_.get(BlockAt(c_.model, source->block), false, source->port);
            if (a_.dynamic(value)) return std::nullopt;
            return value;
        }
        // An output may feed several inputs, and the first known one in line order decides. With
        // destinations undecided, 3 and 5 the candidate is 3; that 3 and 5 disagree is found later
        // by CheckLines.
        for (const PortRef &to : lines_.destinations[b][static_cast<std::size_t>(port)]) {
            if (!c_.usable[to.block]) continue;
            Value value = a_.get(BlockAt(c_.model, to.block), true, to.port);
            if (!a_.dynamic(value)) return value;
        }
        return std::nullopt;
    }

    void Drain() {
        // The loop ends because entries are added only when a port turns from undecided to known,
        // and Changed puts back a known port that a method altered, so a port makes that turn
        // once.
        while (!queue_.empty() && c_.going()) {
            const PortOffer offer = queue_.front();
            queue_.pop_front();
            Block &block = BlockAt(c_.model, offer.block);
            // Checked again on leaving the queue: the port may have been queued from several
            // sides, decided by a method called for another port, or refused since it was put in.
            if (!Dynamic(block, offer.input, offer.port) || refused_.count(Key(offer.block, offer.input, offer.port)) > 0) {
                continue;
            }
            if (const auto candidate = Candidate(offer.block, offer.input, offer.port)) {
                Offer(offer.block, offer.input, offer.port, *candidate);
            }
        }
    }

    // Every port of the block, inputs then outputs.
    std::vector<Value> Snapshot(Block &block) const {
        // The order matters: Changed and Spread walk the ports with one running index in this same
        // order. For a block with two inputs and one output, element 2 is output port 0.
        std::vector<Value> values;
        values.reserve(static_cast<std::size_t>(block.inputCount()) + static_cast<std::size_t>(block.outputCount()));
        for (int p = 0; p < block.inputCount(); ++p) values.push_back(a_.get(block, true, p));
        for (int p = 0; p < block.outputCount(); ++p) values.push_back(a_.get(block, false, p));
        return values;
    }

    void Offer(std::size_t b, bool input, int port, const Value &candidate) {
        Block &block = BlockAt(c_.model, b);
        // Taken of the whole block and not only of the port on offer, since a method called for
        // one port may well settle others, and those must be spread too.
        const auto before = Snapshot(block);
        if (a_.hasMethod(block, input)) {
            MethodOutcome outcome = a_.offer(block, input, port, candidate, c_.route);
            const std::string method = outcome.method;
            // A port whose method failed (refused its candidate, say) is
            // offered nothing more: the failure is the block's error, and
            // the port stays undecided. The block's other ports go on.
            if (c_.record(b, std::move(outcome))) {
                failed_[b] = true;
                refused_.insert(Key(b, input, port));
            }
            Changed(b, before, method);
        } else {
            // The host's default where the block has no method: the
            // candidate is taken.
            a_.set(block, input, port, candidate);
        }
        // One snapshot serves both steps: Changed looks only at ports that were known before,
        // Spread only at ports that were undecided before.
        Spread(b, before);
    }

    // A method may set only what is still dynamic: a known port it changed
    // is its error, and the host puts the port back.
    void Changed(std::size_t b, const std::vector<Value> &before, const std::string &method) {
        Block &block = BlockAt(c_.model, b);
        std::size_t i = 0;
        for (const bool input : {true, false}) {
            const int ports = input ? block.inputCount() : block.outputCount();
            for (int p = 0; p < ports; ++p, ++i) {
                // Undecided ports are free for the method to set and are passed over. The bound on
                // the index keeps the walk within the snapshot should the block have more ports
                // now than when it was taken.
                if (i >= before.size() || a_.dynamic(before[i])) continue;
                const Value now = a_.get(block, input, p);
                if (now == before[i]) continue;
                // The new value was read into its own variable first, so the port can be restored
                // here and the message can still name both values. The error goes to the block
                // whose method made the change.
                a_.set(block, input, p, before[i]);
                c_.check(b, method,
                         method + " changed " + (input ? "input" : "output") + " port " + std::to_string(p) + "'s " +
                             a_.what + " from " + a_.text(before[i]) + " to " + a_.text(now) +
                             ", which was already known");
            }
        }
    }

    // The ports of the block that became known offer themselves to the
    // ports at the other ends of their lines.
    void Spread(std::size_t b, const std::vector<Value> &before) {
        Block &block = BlockAt(c_.model, b);
        std::size_t i = 0;
        for (int p = 0; p < block.inputCount(); ++p, ++i) {
            // An input that became known matters only to the output driving it, and only for an
            // attribute that goes backward. The target is not tested for being undecided here,
            // because Drain does that for each entry.
            if (!a_.backward || i >= before.size() || !a_.dynamic(before[i]) || Dynamic(block, true, p)) continue;
            const std::optional<PortRef> &source = lines_.sources[b][static_cast<std::size_t>(p)];
            if (source && c_.usable[source->block]) queue_.push_back({source->block, false, source->port});
        }
        for (int p = 0; p < block.outputCount(); ++p, ++i) {
            if (i >= before.size() || !a_.dynamic(before[i]) || Dynamic(block, false, p)) continue;
            // An output that became known is passed on to each input it feeds, so one decision can
            // queue as many entries as the output has lines to usable blocks.
            for (const PortRef &to : lines_.destinations[b][static_cast<std::size_t>(p)]) {
                if (c_.usable[to.block]) queue_.push_back({to.block, true, to.port});
            }
        }
    }

    static std::uint64_t Key(std::size_t b, bool input, int port) {
        // Packs the three parts into one number: the block above bit 31, the direction in bit 31,
        // the port below it. Input port 1 of block 2 gives 0x280000001 and output port 1 of the
        // same block 0x200000001, so they cannot collide. Port numbers must not be negative.
        return (static_cast<std::uint64_t>(b) << 32) | (input ? std::uint64_t{1} << 31 : 0) | static_cast<std::uint32_t>(port);
    }

    CompileContext &c_;
    const Connectivity &lines_;
    const Attribute &a_;
    std::deque<PortOffer> queue_;
    std::vector<bool> failed_;
    // Ports whose method failed, by Key. The set belongs to one propagation, so a port that
    // refused a data type can still be offered a complexity.
    std::unordered_set<std::uint64_t> refused_;
};

// Builds the shared part of an attribute held as one 32-bit field in each port record, with the
// field chosen by pointers to members. The caller must still fill in hasMethod, offer and
// defaultCandidate: calling an empty std::function throws.
Attribute ScalarAttribute(const char *what, bool backward, std::int32_t InputPortRecord::*inputField,
                          std::int32_t OutputPortRecord::*outputField) {
    Attribute a;
    a.what = what;
    a.backward = backward;
    // Captured by value, because the member pointers are parameters of this function and the
    // lambdas are called after it has returned.
    a.get = [=](Block &block, bool input, int port) {
        return Value{input ? block.inputPort(port).*inputField : block.outputPort(port).*outputField};
    };
    a.set = [=](Block &block, bool input, int port, const Value &v) {
        if (input) {
            block.inputPort(port).*inputField = v[0];
        } else {
            block.outputPort(port).*outputField = v[0];
        }
    };
    // For these fields -1 alone means undecided; other negative numbers count as known.
    a.dynamic = [](const Value &v) { return v.empty() || v[0] == -1; };
    a.text = [](const Value &v) { return v.empty() ? std::string("?") : std::to_string(v[0]); };
    return a;
}

// The host's sample time of what drives a line: the output port's own for
// a block of port-based sample times, else the block's.
std::optional<std::pair<double, double>> BlockTime(Block &block) {
    const std::vector<double> periods = block.sampleTimes();
    const std::vector<double> offsets = block.offsetTimes();
    // A count of -1 marks a block with port-based sample times. Such a block has no single time to
    // give, and PortTime reads the port's own instead.
    if (block.record().sizes[kSizeNumSampleTimes] == -1) return std::nullopt;
    if (periods.empty()) return block.resolvedSampleTime();
    // A block of several rates drives its lines at its fastest.
    std::optional<std::pair<double, double>> fastest;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        // Negative periods are passed over as not being actual times. Periods of -1, 0.5 and 0.1
        // give 0.1, a period of 0 goes before them both, and negative periods alone give nothing.
        // On a tie the earlier entry stays, together with its offset.
        if (periods[i] < 0.0) continue;
        if (!fastest || periods[i] < fastest->first) fastest = std::make_pair(periods[i], offsets[i]);
    }
    return fastest;
}

std::optional<std::pair<double, double>> PortTime(Block &block, bool input, int port) {
    // Except for a block with port-based sample times, every port shares the block's time, so the
    // port number plays no part.
    if (block.record().sizes[kSizeNumSampleTimes] != -1) return BlockTime(block);
    const double period = input ? block.inputPort(port).sampleTime : block.outputPort(port).sampleTime;
    const double offset = input ? block.inputPort(port).offsetTime : block.outputPort(port).offsetTime;
    // A port still at -1 is inherited and reports nothing, so the callers never take -1 for a time
    // to hand on.
    if (period == -1.0) return std::nullopt;
    return std::make_pair(period, offset);
}

bool Multiple(double period, double of) {
    const double ratio = period / of;
    // The tolerance absorbs rounding: 0.3 / 0.1 comes out just below 3 in double and still counts
    // as a multiple. It grows with the ratio, as the rounding error does. The divisor must be
    // positive.
    return std::fabs(ratio - std::round(ratio)) < 1e-9 * std::max(1.0, ratio);
}

double Gcd(double a, double b) {
    // Euclid's algorithm on periods, to the precision a period is written in.
    const double tolerance = 1e-9 * std::min(a, b);
    // Stops at the tolerance and not at zero, since remainders of decimal periods are seldom
    // exact. For 0.5 and 0.2 the pair becomes 0.2 and about 0.1, then about 0.1 and 0, so the
    // result is about 0.1. Both arguments must be positive.
    while (b > tolerance) {
        const double r = std::fmod(a, b);
        a = b;
        // A remainder just under the divisor also counts as none: fmod(0.3, 0.1) gives nearly 0.1
        // because 0.3 is stored slightly low. Without the second test the algorithm would go on
        // with a meaningless tiny remainder.
        b = r < tolerance || b - r < tolerance ? 0.0 : r;
    }
    return a;
}

// The sample time a block of an inherited sample time takes from the times
// of the blocks around it: their common time; the fastest when every other
// is a multiple of it; else their greatest common divisor. A continuous time
// among them makes the block continuous; constant times count only when all
// are constant.
std::pair<double, double> Combine(const std::vector<std::pair<double, double>> &times) {
    std::vector<std::pair<double, double>> discrete;
    bool continuous = false;
    for (const auto &time : times) {
        // An infinite period stands for a constant time. It is left out here and comes back only
        // through the fallback below, when no continuous or discrete time was found.
        if (std::isinf(time.first)) continue;
        if (time.first == 0.0) continuous = true;
        if (time.first > 0.0) discrete.push_back(time);
    }
    if (continuous) return {0.0, 0.0};
    // Reached with no positive period at all. Constant times give the first of them; an empty list
    // gives the inherited time, -1 with offset 0.
    if (discrete.empty()) return times.empty() ? std::make_pair(-1.0, 0.0) : times.front();
    // Pairs compare by period and then by offset, so among equal periods the smallest offset is
    // taken.
    const auto fastest = *std::min_element(discrete.begin(), discrete.end());
    bool same = true;
    bool multiples = true;
    double gcd = fastest.first;
    for (const auto &time : discrete) {
        same = same && time == fastest;
        multiples = multiples && Multiple(time.first, fastest.first);
        // The larger value goes first into Gcd. Periods 0.2 and 0.4 are multiples, so the result
        // is 0.2; with 0.2 and 0.3 they are not, and the running divisor goes from 0.2 to about
        // 0.1.
        gcd = Gcd(std::max(gcd, time.first), std::min(gcd, time.first));
    }
    if (same || multiples) return fastest;
    // A divisor is a new rate that belongs to none of the given times, so no offset is carried
    // over.
    return {gcd, 0.0};
}

// Iterative strongly connected components of the blocks in `members`
// (Tarjan's), each as the blocks of one component.
std::vector<std::vector<std::size_t>> Components(const std::vector<std::vector<std::size_t>> &edges,
                                                 const std::vector<bool> &members) {
    const std::size_t n = edges.size();
    constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    // The number of a block in order of discovery, kNone while it is unvisited. The array low
    // holds the smallest such number found reachable from the block through blocks still on the
    // stack.
    std::vector<std::size_t> index(n, kNone);
    std::vector<std::size_t> low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<std::size_t> stack;
    std::vector<std::vector<std::size_t>> components;
    std::size_t next = 0;
    // One level of the depth-first walk: the block and the next of its edges to look at. Keeping
    // the levels in a vector means that a long chain of blocks cannot exhaust the call stack.
    struct Frame {
        std::size_t node;
        std::size_t edge;
    };
    for (std::size_t start = 0; start < n; ++start) {
        if (!members[start] || index[start] != kNone) continue;
        std::vector<Frame> frames{{start, 0}};
        index[start] = low[start] = next++;
        stack.push_back(start);
        onStack[start] = true;
        while (!frames.empty()) {
            Frame &frame = frames.back();
            // The block is copied out because the push further down may move the frames and leave
            // the reference dangling; the loop starts over right after that push.
            const std::size_t v = frame.node;
            if (frame.edge < edges[v].size()) {
                // The edge is moved on before going deeper, so that the walk resumes with the next
                // one when it returns to this block.
                const std::size_t w = edges[v][frame.edge++];
                if (!members[w]) continue;
                if (index[w] == kNone) {
                    index[w] = low[w] = next++;
                    stack.push_back(w);
                    onStack[w] = true;
                    frames.push_back({w, 0});
                } else if (onStack[w]) {
                    // Only blocks still on the stack count. One already taken off belongs to a
                    // finished component, and an edge to it must not join the two.
                    low[v] = std::min(low[v], index[w]);
                }
                continue;
            }
            // Nothing earlier is reachable, so this block is the root of its component, and
            // everything above it on the stack belongs to it. A block on no loop comes out as a
            // component of its own, which SortBlocks then filters.
            if (low[v] == index[v]) {
                std::vector<std::size_t> component;
                std::size_t w = kNone;
                do {
                    w = stack.back();
                    stack.pop_back();
                    onStack[w] = false;
                    component.push_back(w);
                } while (w != v);
                components.push_back(std::move(component));
            }
            frames.pop_back();
            // Hands the result up to the block the walk came from, which a recursive version would
            // do on return. It has to follow the pop, so that the last frame is the parent.
            if (!frames.empty()) low[frames.back().node] = std::min(low[frames.back().node], low[v]);
        }
    }
    return components;
}

}  // namespace

std::string PortName(const Model &model, bool input, const PortRef &port) {
    return "block '" + BlockAt(model, port.block).path() + "' " + (input ? "input" : "output") + " port " +
           std::to_string(port.port);
}

// Turns the named lines of the model file into index-based views: the one source of each input,
// the destinations of each output, and a flat list. The first line that does not fit the blocks
// throws ModelFileError and ends the work, unlike later checks, which record errors on single
// blocks.
Connectivity Connect(const ModelDescription &description, const Model &model, const std::vector<bool> &usable) {
    Connectivity lines;
    const std::size_t count = model.blocks().size();
    lines.sources.resize(count);
    lines.destinations.resize(count);
    std::unordered_map<std::string, std::size_t> byName;
    byName.reserve(count);
    for (std::size_t b = 0; b < count; ++b) {
        const Block &block = BlockAt(model, b);
        // emplace leaves an existing entry alone, so for a repeated name the first block would be
        // the one found.
        byName.emplace(block.name(), b);
        // The per-port lists get their full size here, so that later passes can index them by port
        // without testing the bounds.
        lines.sources[b].resize(static_cast<std::size_t>(block.inputCount()));
        lines.destinations[b].resize(static_cast<std::size_t>(block.outputCount()));
    }
    for (const LineDescription &line : description.lines) {
        auto end = [&](const PortEnd &named, bool input) -> std::optional<PortRef> {
            // The name is looked up before the block is tested for being usable, so an unknown
            // name is an error in any case, while a line to a known block that failed is quietly
            // dropped.
            const auto found = byName.find(named.block);
            if (found == byName.end()) {
                throw ModelFileError(description.file, line.line,
                                     "line names block '" + named.block + "', which the model does not define");
            }
            // A block whose size query failed declares no ports: its lines
            // are left out with it.
            if (!usable[found->second]) return std::nullopt;
            const Block &block = BlockAt(model, found->second);
            const int ports = input ? block.inputCount() : block.outputCount();
            const int others = input ? block.outputCount() : block.inputCount();
            if (named.port >= ports) {
                const std::string which = named.block + ":" + std::to_string(named.port);
                // Tells a wrong direction from a wrong number. For a block with one input and two
                // outputs, a line ending at port 1 is told that this is an output port; one ending
                // at port 2 is told that the block has no such input.
                if (named.port < others) {
                    throw ModelFileError(description.file, line.line,
                                         "'" + which + "' is an " + (input ? "output" : "input") +
                                             " port; a line runs from an output port to an input port");
                }
                throw ModelFileError(description.file, line.line,
                                     "block '" + named.block + "' has no " + (input ? "input" : "output") + " port " +
                                         std::to_string(named.port) + " (it declares " +
                                         Ports(ports, input ? "input" : "output") + ")");
            }
            return PortRef{found->second, named.port};
        };
        const std::optional<PortRef> from = end(line.from, false);
        const std::optional<PortRef> to = end(line.to, true);
        // Both ends are resolved before this test, so a mistake at one end is reported even when
        // the block at the other end is not usable.
        if (!from || !to) continue;
        std::optional<PortRef> &source = lines.sources[to->block][static_cast<std::size_t>(to->port)];
        // Keeps the rule that an input has a single driver. An output has no such limit, as its
        // destinations are a list.
        if (source) {
            throw ModelFileError(description.file, line.line,
                                 "input port " + std::to_string(to->port) + " of block '" + line.to.block +
                                     "' already has a line");
        }
        source = *from;
        lines.destinations[from->block][static_cast<std::size_t>(from->port)].push_back(*to);
        // The position in this flat list is the line's number from here on: the flags that
        // CheckLines returns are indexed by it, and ConnectSignals reads them the same way.
        lines.lines.emplace_back(*from, *to);
    }
    std::vector<std::vector<std::size_t>> drives(count);
    // Every kept line makes an edge here, with or without direct feedthrough, so this order can
    // differ from the one SortBlocks gives.
    for (const auto &line : lines.lines) drives[line.first.block].push_back(line.second.block);
    lines.driversFirst = TopologicalOrder(drives);
    const std::vector<bool> left = LeftOut(lines.driversFirst, count);
    for (std::size_t b = 0; b < count; ++b) {
        // Blocks on a loop and those behind it go last, in file order. Each block is then listed
        // exactly once, and the default pass of the propagation reaches them as well.
        if (left[b]) lines.driversFirst.push_back(b);
    }
    return lines;
}

void PropagateFrameData(CompileContext &context, const Connectivity &lines) {
    // Goes forward only, and only inputs can have a method for it; an output simply takes the
    // value it is given. No default method is set, so what stays open gets the host's default
    // directly.
    Attribute a = ScalarAttribute("frame data", false, &InputPortRecord::frameData, &OutputPortRecord::frameData);
    a.hasMethod = [](const Block &block, bool input) { return input && block.HasMethod(HostMethod::kInputFrameData); };
    a.offer = [](Block &block, bool, int port, const Value &v, Route route) {
        return block.CallPortMethod(HostMethod::kInputFrameData, port, v[0], route);
    };
    // A port that nothing decides carries no frames.
    a.defaultCandidate = [](Block &, bool, int) { return Value{0}; };
    Propagation(context, lines, a).Run();
}

void PropagateDimensions(CompileContext &context, const Connectivity &lines) {
    Attribute a;
    a.what = "dimensions";
    a.backward = true;
    a.get = [](const Block &block, bool input, int port) { return block.PortDims(input, port); };
    // One open extent keeps the whole port undecided: {3, -1} is still dynamic, and so is an empty
    // value.
    a.dynamic = [](const Value &v) {
        return v.empty() || std::any_of(v.begin(), v.end(), [](std::int32_t d) { return d < 0; });
    };
    a.set = [](Block &block, bool input, int port, const Value &v) { block.SetPortDims(input, port, v); };
    a.hasMethod = [](const Block &block, bool input) { return block.HasPortSizeMethod(input); };
    a.offer = [](Block &block, bool input, int port, const Value &v, Route route) {
        std::int64_t width = 1;
        for (const std::int32_t d : v) width *= d;
        // The information passed to the method points into this copy, which lives only as long as
        // this call. For {3, 4} it holds width 12, two dimensions and a pointer to the pair.
        Value dims = v;
        const DimensionInfo info{static_cast<std::int32_t>(width), static_cast<std::int32_t>(dims.size()), dims.data(),
                                 nullptr};
        return input ? block.SetInputPortDimensions(port, info, route) : block.SetOutputPortDimensions(port, info, route);
    };
    a.defaultMethod = HostMethod::kDefaultDimensions;
    a.defaultThroughMethod = true;
    // The width the model file proposes; else the dimensions of the block's
    // first known port; else a scalar.
    a.defaultCandidate = [](const Block &block, bool input, int port) {
        // The three choices are tried in turn. Without a proposed width, a block with inputs
        // undecided and 2x3 and an undecided output offers {2, 3}; inputs are searched before
        // outputs, and {1} is left when no port is known.
        if (const auto proposed = block.ProposedWidth(input, port)) return Value{*proposed};
        for (const bool side : {true, false}) {
            const int ports = side ? block.inputCount() : block.outputCount();
            for (int p = 0; p < ports; ++p) {
                Value dims = block.PortDims(side, p);
                if (!dims.empty() && std::none_of(dims.begin(), dims.end(), [](std::int32_t d) { return d < 0; })) {
                    return dims;
                }
            }
        }
        return Value{1};
    };
    a.text = [](const Value &v) { return ValueText(v); };
    const std::vector<bool> failed = Propagation(context, lines, a).Run();
    // A block whose method failed has its error already.
    for (std::size_t b = 0; b < context.model.blocks().size(); ++b) {
        // Skipping failed blocks keeps one cause from being reported twice, once as the method's
        // failure and once as an unresolved width.
        if (context.usable[b] && !failed[b]) {
            context.check(b, "the port-size methods", BlockAt(context.model, b).CheckPortWidthsResolved());
        }
    }
}

// Works apart from Propagation because a block's time may have to be combined from several inputs
// instead of being copied from one port. Blocks with block-based times are initialized first, then
// port-based ones after their ports were offered times, and last the blocks still inheriting are
// resolved over the lines.
void PropagateSampleTimes(CompileContext &context, const Connectivity &lines) {
    const Model &model = context.model;
    const std::size_t count = model.blocks().size();
    auto initialize = [&](std::size_t b) {
        Block &block = BlockAt(model, b);
        if (!context.going()) return;
        // The check on the times runs only when the method reported no failure; otherwise the
        // times it would look at may never have been set.
        if (!context.record(b, block.InitializeSampleTimes(context.route))) {
            context.check(b, "mdlInitializeSampleTimes", block.CheckSampleTimes());
        }
    };
    auto portBased = [&](std::size_t b) { return BlockAt(model, b).record().sizes[kSizeNumSampleTimes] == -1; };
    for (std::size_t b = 0; b < count; ++b) {
        // Port-based blocks wait, because their ports are to be offered times first. Built-in
        // blocks have no initialization in this step.
        if (context.usable[b] && !BlockAt(model, b).isBuiltin() && !portBased(b)) initialize(b);
    }
    // Port-based sample times: each inherited input is offered the time of
    // what drives it, each inherited output the time of what it drives.
    for (std::size_t b = 0; b < count && context.going(); ++b) {
        if (!context.usable[b] || !portBased(b)) continue;
        Block &block = BlockAt(model, b);
        for (const bool input : {true, false}) {
            const int ports = input ? block.inputCount() : block.outputCount();
            for (int p = 0; p < ports; ++p) {
                const double period = input ? block.inputPort(p).sampleTime : block.outputPort(p).sampleTime;
                // A port whose period is already set needs no offer and keeps its time.
                if (period != -1.0) continue;
                std::optional<std::pair<double, double>> candidate;
                if (input) {
                    const auto &source = lines.sources[b][static_cast<std::size_t>(p)];
                    if (source && context.usable[source->block]) {
                        candidate = PortTime(BlockAt(model, source->block), false, source->port);
                    }
                } else {
                    for (const PortRef &to : lines.destinations[b][static_cast<std::size_t>(p)]) {
                        // The first destination with a known time decides, and later ones are
                        // passed over even when theirs differs.
                        if (!candidate && context.usable[to.block]) candidate = PortTime(BlockAt(model, to.block), true, to.port);
                    }
                }
                // With nothing known at the other end the port stays inherited, and the block's
                // own method below meets it in that state.
                if (!candidate) continue;
                const HostMethod method = input ? HostMethod::kInputSampleTime : HostMethod::kOutputSampleTime;
                if (block.HasMethod(method)) {
                    context.record(b, block.CallPortTimeMethod(method, p, candidate->first, candidate->second, context.route));
                } else if (input) {
                    block.inputPort(p).sampleTime = candidate->first;
                    block.inputPort(p).offsetTime = candidate->second;
                } else {
                    block.outputPort(p).sampleTime = candidate->first;
                    block.outputPort(p).offsetTime = candidate->second;
                }
            }
        }
        // Comes after the offers on purpose: the initialization of a port-based block then finds
        // the times its ports have just taken.
        initialize(b);
    }
    // Inherited sample times: forward from the blocks that drive a block,
    // then backward from the blocks it drives, until nothing more is known.
    // A block that nothing decides keeps its inherited time.
    auto inherited = [&](std::size_t b) {
        if (!context.usable[b] || portBased(b)) return false;
        const Block &block = BlockAt(model, b);
        if (block.resolvedSampleTime()) return false;
        const std::vector<double> periods = block.sampleTimes();
        return periods.empty() || (periods.size() == 1 && periods[0] == -1.0);
    };
    std::deque<std::size_t> queue;
    for (std::size_t b = 0; b < count; ++b) {
        if (inherited(b)) queue.push_back(b);
    }
    while (!queue.empty()) {
        const std::size_t b = queue.front();
        queue.pop_front();
        // A block can be in the queue more than once, put there by different neighbours, and may
        // have been resolved by an earlier entry.
        if (!inherited(b)) continue;
        Block &block = BlockAt(model, b);
        std::vector<std::pair<double, double>> from;
        bool allKnown = true;
        bool anyLine = false;
        for (int p = 0; p < block.inputCount(); ++p) {
            const auto &source = lines.sources[b][static_cast<std::size_t>(p)];
            if (!source || !context.usable[source->block]) continue;
            anyLine = true;
            const auto time = PortTime(BlockAt(model, source->block), false, source->port);
            if (time) {
                from.push_back(*time);
            } else {
                allKnown = false;
            }
        }
        std::vector<std::pair<double, double>> to;
        // A block with at least one usable driver takes its time from its inputs alone. Only a
        // block without any, a source, looks at the blocks it drives.
        if (!anyLine) {
            for (int p = 0; p < block.outputCount(); ++p) {
                for (const PortRef &dest : lines.destinations[b][static_cast<std::size_t>(p)]) {
                    if (!context.usable[dest.block]) continue;
                    if (const auto time = PortTime(BlockAt(model, dest.block), true, dest.port)) to.push_back(*time);
                }
            }
        }
        const std::vector<std::pair<double, double>> &known = anyLine ? from : to;
        // An input side only partly known is not combined yet, since a missing time could change
        // the result. The block is queued again when a neighbour resolves; two inheriting blocks
        // that wait on each other are never resolved here and stay inherited.
        if ((anyLine && !allKnown) || known.empty()) continue;
        const auto time = Combine(known);
        block.SetResolvedSampleTime(time.first, time.second);
        for (int p = 0; p < block.outputCount(); ++p) {
            // Both sides are queued, as the new time may complete the inputs of a driven block or
            // give a source its time. Blocks that need nothing are turned away by the test at the
            // top of the loop.
            for (const PortRef &dest : lines.destinations[b][static_cast<std::size_t>(p)]) queue.push_back(dest.block);
        }
        for (int p = 0; p < block.inputCount(); ++p) {
            const auto &source = lines.sources[b][static_cast<std::size_t>(p)];
            if (source) queue.push_back(source->block);
        }
    }
}

namespace {

std::int32_t LargestKnownType(Block &block, const DataTypeTable &types) {
    std::int32_t best = kTypeDouble;
    // Starts below any real size, so the first known type replaces double; double is the answer
    // when no port is known. A tie keeps the earlier port, inputs before outputs, so int8 and
    // int32 inputs give int32 while two types of equal size give the first.
    std::int32_t bestSize = -1;
    for (const bool input : {true, false}) {
        const int ports = input ? block.inputCount() : block.outputCount();
        for (int p = 0; p < ports; ++p) {
            const std::int32_t type = input ? block.inputPort(p).dataTypeId : block.outputPort(p).dataTypeId;
            if (type == kTypeInherited) continue;
            const std::int32_t size = types.Size(type);
            if (size > bestSize) {
                best = type;
                bestSize = size;
            }
        }
    }
    return best;
}

// A port whose attribute the propagation left undecided, as the block's error.
void CheckDecided(CompileContext &context, const std::vector<bool> &failed, const char *method, const char *what,
                  std::int32_t InputPortRecord::*inputField, std::int32_t OutputPortRecord::*outputField) {
    for (std::size_t b = 0; b < context.model.blocks().size(); ++b) {
        // A block that failed during the propagation has its error already, and its open ports are
        // only a result of that.
        if (!context.usable[b] || failed[b]) continue;
        Block &block = BlockAt(context.model, b);
        std::optional<std::string> problem;
        // The search stops at the first open port, inputs before outputs, so a block gets one
        // message however many of its ports are undecided.
        for (int p = 0; p < block.inputCount() && !problem; ++p) {
            if (block.inputPort(p).*inputField == -1) {
                problem = "input port " + std::to_string(p) + " still has an inherited " + what + " after " + method;
            }
        }
        for (int p = 0; p < block.outputCount() && !problem; ++p) {
            if (block.outputPort(p).*outputField == -1) {
                problem = "output port " + std::to_string(p) + " still has an inherited " + what + " after " + method;
            }
        }
        context.check(b, method, problem);
    }
}

}  // namespace

void PropagateDataTypes(CompileContext &context, const Connectivity &lines) {
    Attribute a = ScalarAttribute("data type", true, &InputPortRecord::dataTypeId, &OutputPortRecord::dataTypeId);
    a.hasMethod = [](const Block &block, bool input) {
        return block.HasMethod(input ? HostMethod::kInputDataType : HostMethod::kOutputDataType);
    };
    a.offer = [](Block &block, bool input, int port, const Value &v, Route route) {
        return block.CallPortMethod(input ? HostMethod::kInputDataType : HostMethod::kOutputDataType, port, v[0], route);
    };
    a.defaultMethod = HostMethod::kDefaultDataTypes;
    const DataTypeTable &types = context.model.dataTypes();
    // The table is captured by reference, which holds because it belongs to the model and the
    // propagation ends within this function.
    a.defaultCandidate = [&types](Block &block, bool, int) { return Value{LargestKnownType(block, types)}; };
    const std::vector<bool> failed = Propagation(context, lines, a).Run();
    CheckDecided(context, failed, "the data-type methods", "data type", &InputPortRecord::dataTypeId, &OutputPortRecord::dataTypeId);
}

// The field is 0 for real, 1 for complex and -1 for undecided. Complexity goes both ways along a
// line, and each direction of port has its own method.
void PropagateComplexity(CompileContext &context, const Connectivity &lines) {
    Attribute a = ScalarAttribute("complexity", true, &InputPortRecord::complexSignal, &OutputPortRecord::complexSignal);
    a.hasMethod = [](const Block &block, bool input) {
        return block.HasMethod(input ? HostMethod::kInputComplexity : HostMethod::kOutputComplexity);
    };
    a.offer = [](Block &block, bool input, int port, const Value &v, Route route) {
        return block.CallPortMethod(input ? HostMethod::kInputComplexity : HostMethod::kOutputComplexity, port, v[0],
                                    route);
    };
    a.defaultMethod = HostMethod::kDefaultComplexity;
    // Real, unless a known port of the block is complex.
    a.defaultCandidate = [](Block &block, bool, int) {
        // One complex port is enough: with inputs real and complex and an undecided output, the
        // output becomes complex. Undecided ports hold -1 and do not count.
        for (int p = 0; p < block.inputCount(); ++p) {
            if (block.inputPort(p).complexSignal == 1) return Value{1};
        }
        for (int p = 0; p < block.outputCount(); ++p) {
            if (block.outputPort(p).complexSignal == 1) return Value{1};
        }
        return Value{0};
    };
    const std::vector<bool> failed = Propagation(context, lines, a).Run();
    CheckDecided(context, failed, "the complexity methods", "complexity", &InputPortRecord::complexSignal,
                 &OutputPortRecord::complexSignal);
}

// Compares the two ends of each line after propagation, since both may have been fixed on their
// own and disagree. The result has one flag for each line, in the order of the flat list, telling
// ConnectSignals which lines to connect. A mismatch is recorded as the error of the receiving
// block.
std::vector<bool> CheckLines(CompileContext &context, const Connectivity &lines) {
    const Model &model = context.model;
    const DataTypeTable &types = model.dataTypes();
    std::vector<bool> carries(lines.lines.size(), true);
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        const PortRef &from = lines.lines[i].first;
        const PortRef &to = lines.lines[i].second;
        Block &source = BlockAt(model, from.block);
        Block &sink = BlockAt(model, to.block);
        const std::string fed = "input port " + std::to_string(to.port) + " is fed by " + PortName(model, false, from);
        std::optional<std::string> problem;
        const Value out = source.PortDims(false, from.port);
        const Value in = sink.PortDims(true, to.port);
        const std::int32_t outWidth = source.outputPort(from.port).width;
        const std::int32_t inWidth = sink.inputPort(to.port).width;
        const std::int32_t outType = source.outputPort(from.port).dataTypeId;
        const std::int32_t inType = sink.inputPort(to.port).dataTypeId;
        // A port the propagation left undecided has its block's error
        // already; its line carries nothing.
        if (outWidth < 0 || inWidth < 0 || outType == kTypeInherited || inType == kTypeInherited ||
            source.outputPort(from.port).complexSignal == -1 || sink.inputPort(to.port).complexSignal == -1) {
            carries[i] = false;
            continue;
        }
        const std::vector<std::int32_t> marks = source.callSystemOutputs();
        // Marks are looked at only for a line leaving output port 0, and one nonzero mark makes it
        // a function-call line.
        const bool functionCall = from.port == 0 && std::any_of(marks.begin(), marks.end(), [](std::int32_t m) { return m != 0; });
        // Tested before the mismatches, so that a misplaced function-call line gets the message
        // that explains it and not one about widths or types. The checks form one chain, so a line
        // reports its first problem only.
        if (functionCall && sink.builtin() != BuiltinKind::kTerminator) {
            problem = fed + ", a function-call output; the simulated host has no function-call subsystems, so a "
                            "function-call output may end only in a terminator";
        } else if (outWidth != inWidth || (out.size() == 2 && in.size() == 2 && out != in)) {
            problem = fed + " with a signal of dimensions " + ValueText(out) + ", but its dimensions are " +
                      ValueText(in);
        } else if (outType != inType) {
            problem = fed + " with a signal of data type '" + types.Name(outType) + "', but its data type is '" +
                      types.Name(inType) + "'";
        } else if (source.outputPort(from.port).complexSignal != sink.inputPort(to.port).complexSignal) {
            const bool complex = source.outputPort(from.port).complexSignal == 1;
            problem = fed + " with a " + (complex ? "complex" : "real") + " signal, but the port is " +
                      (complex ? "real" : "complex");
        }
        if (problem) {
            carries[i] = functionCall;
            context.check(to.block, "the line checks", problem);
        }
    }
    return carries;
}

// Looks only at which lines exist, not at whether they passed CheckLines. A line dropped because
// its other block was not usable does not exist here, so the port at its remaining end counts as
// unconnected.
UnconnectedPorts FindUnconnected(const Model &model, const Connectivity &lines, const std::vector<bool> &usable) {
    UnconnectedPorts ports;
    for (std::size_t b = 0; b < model.blocks().size(); ++b) {
        if (!usable[b]) continue;
        const Block &block = BlockAt(model, b);
        for (int p = 0; p < block.inputCount(); ++p) {
            if (!lines.sources[b][static_cast<std::size_t>(p)]) ports.inputs.push_back({b, p});
        }
        for (int p = 0; p < block.outputCount(); ++p) {
            if (lines.destinations[b][static_cast<std::size_t>(p)].empty()) ports.outputs.push_back({b, p});
        }
    }
    return ports;
}

std::vector<std::size_t> SortBlocks(CompileContext &context, const Connectivity &lines) {
    const Model &model = context.model;
    const std::size_t count = model.blocks().size();
    // An edge from each block to every block whose direct-feedthrough input
    // it drives.
    std::vector<std::vector<std::size_t>> edges(count);
    for (const auto &line : lines.lines) {
        Block &sink = BlockAt(model, line.second.block);
        // An input without direct feedthrough does not need its driver's output first, so it puts
        // no demand on the order. If a feeds b and b feeds a, but b's input has no feedthrough,
        // only the edge from b to a remains and the order is b, a.
        if (sink.inputPort(line.second.port).directFeedThrough == 0) continue;
        edges[line.first.block].push_back(line.second.block);
    }
    std::vector<std::size_t> order = TopologicalOrder(edges);
    if (order.size() == count) return order;
    // What is left lies on a loop of direct-feedthrough ports or after one.
    const std::vector<bool> left = LeftOut(order, count);
    std::vector<std::vector<std::size_t>> loops;
    for (std::vector<std::size_t> &component : Components(edges, left)) {
        // A component of one block is a loop only if the block feeds itself. Otherwise it merely
        // comes after a loop and is not to blame.
        const bool selfLoop = component.size() == 1 &&
                              std::find(edges[component[0]].begin(), edges[component[0]].end(), component[0]) !=
                                  edges[component[0]].end();
        if (component.size() > 1 || selfLoop) loops.push_back(std::move(component));
    }
    // Components come out in the order the walk finishes them; sorting by each loop's first block
    // puts the errors in the model file's order.
    std::sort(loops.begin(), loops.end(), [](const auto &x, const auto &y) {
        return *std::min_element(x.begin(), x.end()) < *std::min_element(y.begin(), y.end());
    });
    for (const std::vector<std::size_t> &loop : loops) {
        // The loop named in its own order: from its first block in the model
        // file along a shortest way through the loop's edges back to it,
        // found breadth first within the loop.
        std::vector<bool> inLoop(count, false);
        for (const std::size_t b : loop) inLoop[b] = true;
        const std::size_t first = *std::min_element(loop.begin(), loop.end());
        std::unordered_map<std::size_t, std::size_t> parent;
        std::deque<std::size_t> frontier{first};
        // The number of blocks is no valid index and serves as the mark for not found yet.
        std::size_t last = count;
        while (!frontier.empty() && last == count) {
            const std::size_t at = frontier.front();
            frontier.pop_front();
            for (const std::size_t w : edges[at]) {
                // Reaching the first block again closes the loop, and the block it was reached
                // from ends the path. As the search goes breadth first, this is a shortest way
                // round.
                if (w == first) {
                    last = at;
                    break;
                }
                // The insertion fails for a block that already has a parent, so each is queued
                // once and keeps the parent on its shortest way. Blocks outside the loop are never
                // entered.
                if (inLoop[w] && parent.emplace(w, at).second) frontier.push_back(w);
            }
        }
        std::vector<std::size_t> path;
        // Walks back from the last block to the first. For the loop 1, 3, 2 the last is 2, the
        // walk collects 2 and 3, then 1 is added and the reversal gives 1, 3, 2. A block feeding
        // itself skips the walk and is named twice.
        for (std::size_t at = last; at != first && at != count; at = parent[at]) path.push_back(at);
        path.push_back(first);
        std::reverse(path.begin(), path.end());
        std::string named;
        for (const std::size_t b : path) named += "'" + BlockAt(model, b).path() + "' -> ";
        named += "'" + BlockAt(model, first).path() + "'";
        context.check(first, "the sorting",
                      std::string("an algebraic loop of direct-feedthrough ports: ") + named +
                          "; the simulated host has no loop solver");
    }
    // The blocks without a valid order still go in, after the sorted ones and in file order, so
    // the result lists each block once even when loops were reported.
    for (std::size_t b = 0; b < count; ++b) {
        if (left[b]) order.push_back(b);
    }
    return order;
}

void ConnectSignals(Model &model, const Connectivity &lines, const std::vector<bool> &carries,
                    const std::vector<bool> &usable) {
    // What each input is to read, null for nothing. The pointers lead to buffers held by the
    // driving blocks, so those buffers must exist before this runs.
    std::vector<std::vector<const GuardedBuffer *>> reads(model.blocks().size());
    for (std::size_t b = 0; b < model.blocks().size(); ++b) reads[b].assign(lines.sources[b].size(), nullptr);
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        if (!carries[i]) continue;
        const PortRef &from = lines.lines[i].first;
        const PortRef &to = lines.lines[i].second;
        const GuardedBuffer *buffer = BlockAt(model, from.block).outputBuffer(from.port);
        // A missing or empty buffer leaves the entry null, the same as for an input without a
        // line.
        if (buffer != nullptr && !buffer->empty()) reads[to.block][static_cast<std::size_t>(to.port)] = buffer;
    }
    for (std::size_t b = 0; b < model.blocks().size(); ++b) {
        if (!usable[b]) continue;
        Block &block = BlockAt(model, b);
        // Called for unconnected inputs as well, with null, so that each input of a usable block
        // is told what it reads or that there is nothing.
        for (int p = 0; p < block.inputCount(); ++p) block.ConnectInput(p, reads[b][static_cast<std::size_t>(p)]);
    }
}

namespace {

// Adds the value's bytes in the machine's own order. Copying through memcpy needs no alignment in
// the byte vector, but the type must be trivially copyable.
template <typename T>
void Append(std::vector<unsigned char> &bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    bytes.insert(bytes.end(), raw, raw + sizeof(T));
}

// Writes one element in the storage form of its class; the values arrive as double whatever that
// class is. Other classes add nothing, and ConstantOf has refused them before it gets here.
void AppendElement(std::vector<unsigned char> &bytes, mxClassID classId, double value) {
    switch (classId) {
    case mxDOUBLE_CLASS: Append(bytes, value); break;
    case mxSINGLE_CLASS: Append(bytes, ToSingleClass(value)); break;
    case mxINT8_CLASS: Append(bytes, ToIntegerClass<std::int8_t>(value)); break;
    case mxUINT8_CLASS: Append(bytes, ToIntegerClass<std::uint8_t>(value)); break;
    case mxINT16_CLASS: Append(bytes, ToIntegerClass<std::int16_t>(value)); break;
    case mxUINT16_CLASS: Append(bytes, ToIntegerClass<std::uint16_t>(value)); break;
    case mxINT32_CLASS: Append(bytes, ToIntegerClass<std::int32_t>(value)); break;
    case mxUINT32_CLASS: Append(bytes, ToIntegerClass<std::uint32_t>(value)); break;
    // Anything but zero becomes 1, so 0.5 and NaN both give 1.
    case mxLOGICAL_CLASS: Append(bytes, static_cast<unsigned char>(value != 0.0 ? 1 : 0)); break;
    default: break;
    }
}

}  // namespace

ConstantValue ConstantOf(const ParameterValue &value) {
    ConstantValue constant;
    switch (value.classId) {
    case mxDOUBLE_CLASS: constant.dataTypeId = kTypeDouble; break;
    case mxSINGLE_CLASS: constant.dataTypeId = kTypeSingle; break;
    case mxINT8_CLASS: constant.dataTypeId = kTypeInt8; break;
    case mxUINT8_CLASS: constant.dataTypeId = kTypeUint8; break;
    case mxINT16_CLASS: constant.dataTypeId = kTypeInt16; break;
    case mxUINT16_CLASS: constant.dataTypeId = kTypeUint16; break;
    case mxINT32_CLASS: constant.dataTypeId = kTypeInt32; break;
    case mxUINT32_CLASS: constant.dataTypeId = kTypeUint32; break;
    case mxLOGICAL_CLASS: constant.dataTypeId = kTypeBoolean; break;
    default:
        // Thrown before any bytes are written. Text is told apart first, so the message names char
        // for it and the 64-bit integer classes otherwise.
        throw std::invalid_argument(std::string("a constant's value of class ") +
                                    (value.isText() ? "char" : "int64 or uint64") +
                                    " has no data type among the host's built-in ones");
    }
    constant.complex = value.isComplex;
    const std::size_t rows = value.rows;
    const std::size_t columns = value.columns;
    // Rows and columns alike become a plain vector: 1-by-5 and 5-by-1 both give {5}. An empty
    // value such as 0-by-3 gives {0}, and the loops below then add no bytes.
    if (rows == 1 || columns == 1 || rows * columns == 0) {
        constant.dims = {static_cast<std::int32_t>(rows * columns)};
    } else {
        constant.dims = {static_cast<std::int32_t>(rows), static_cast<std::int32_t>(columns)};
    }
    // Written row by row; a signal holds its elements column by column.
    for (std::size_t column = 0; column < columns; ++column) {
        for (std::size_t row = 0; row < rows; ++row) {
            // The position in the row-by-row source, while the loops run by column. A 2-by-3 value
            // written 1 2 3 4 5 6 is stored as 1, 4, 2, 5, 3, 6.
            const std::size_t at = row * columns + column;
            AppendElement(constant.bytes, value.classId, value.real[at]);
            // Each imaginary part follows its real part directly, so a complex element takes two
            // places in a row. Where the list of imaginary parts is too short, 0 fills in.
            if (constant.complex) AppendElement(constant.bytes, value.classId, at < value.imag.size() ? value.imag[at] : 0.0);
        }
    }
    return constant;
}

}  // namespace kestovar::sim
