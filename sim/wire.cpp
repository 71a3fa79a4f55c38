// Writing and reading the journal's records.
#include "sim/wire.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace kestovar::sim {

namespace {

// The first byte of a record, on which ApplyRecord switches. The values count up from 1 to 9, so a
// zero byte matches none of them; an empty record reads as zero too and is refused the same way.
enum RecordType : unsigned char {
    kBegin = 1,
    kOutcome,
    kView,
    kValues,
    kTerminated,
    kEnd,
    kModelFileErrorRecord,
    kQuery,
    kCompiled
};

// Writes a record into one buffer that every record of the process reuses,
// so that a record costs copies, not allocations.
class Writer {
public:
    // Starting a writer empties the shared buffer. Only one may be in use at a time: a second one
    // begun before the first has called Take would overwrite its bytes. Nothing here locks the
    // buffer, so records must not be built on two threads at once.
    explicit Writer(RecordType type) : out_(Buffer()) {
        used_ = 0;
        Put(static_cast<unsigned char>(type));
    }
    template <typename T>
    Writer &Put(T value) {
        // The raw bytes of the value go out, with no tag or conversion, so the reader must ask for
        // a type of the same width and layout. The assertion keeps out strings and structs, whose
        // bytes would carry pointers or padding. Callers cast sizes to 64 bits and enums to 32 to
        // fix their width.
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>);
        Copy(&value, sizeof value);
        return *this;
    }
    Writer &Text(const std::string &text) {
        // The length goes first, in 8 bytes, and no terminator follows: "abc" takes 11 bytes, and
        // a zero byte inside a text survives.
        Put(static_cast<std::uint64_t>(text.size()));
        Copy(text.data(), text.size());
        return *this;
    }
    Writer &Bytes(const std::vector<unsigned char> &bytes) {
        Put(static_cast<std::uint64_t>(bytes.size()));
        Copy(bytes.data(), bytes.size());
        return *this;
    }
    Writer &Maybe(const std::optional<std::string> &text) {
        // The leading flag keeps an absent text apart from an empty one: the first is a flag
        // alone, the second a set flag and a length of 0.
        Put(text.has_value());
        return text ? Text(*text) : *this;
    }
    // The record is copied out, so the next writer may reuse the buffer while the caller still
    // holds this one.
    std::string Take() const { return std::string(out_.data(), used_); }

private:
    static std::vector<char> &Buffer() {
        static std::vector<char> buffer(4096);
        return buffer;
    }
    void Copy(const void *bytes, std::size_t count) {
        // used_ never exceeds the buffer's size, so the subtraction cannot wrap. Growth goes to
        // twice the need: with 4090 of 4096 bytes used, 10 more make it 8200.
        if (out_.size() - used_ < count) out_.resize(2 * (used_ + count));
        // The data pointer of an empty vector may be null, which memcpy must not be given even for
        // no bytes.
        if (count > 0) std::memcpy(out_.data() + used_, bytes, count);
        used_ += count;
    }
    std::vector<char> &out_;  // its size is its room; used_ bytes hold the record
    std::size_t used_ = 0;
};

// Takes a record apart in the order it was written, without owning its bytes: the record must
// outlive the reader. The first read that does not fit clears ok_ for good, while later reads
// still return some value. A caller can therefore read a whole record and ask ok() once, before it
// uses anything.
class Reader {
public:
    Reader(const char *record, std::size_t size) : at_(record), end_(record + size) {}
    bool ok() const { return ok_; }
    template <typename T>
    T Get() {
        T value{};
        // Comparing the bytes left, rather than moving at_ first, keeps the pointer inside the
        // record. A read that fails returns zero and leaves at_ where it was.
        if (static_cast<std::size_t>(end_ - at_) < sizeof value) {
            ok_ = false;
            return value;
        }
        std::memcpy(&value, at_, sizeof value);
        at_ += sizeof value;
        return value;
    }
    // A count of elements of at least `each` bytes: never more than the
    // bytes left hold, so that a damaged record reads short, not huge.
    std::size_t Count(std::size_t each = 1) {
        const auto count = Get<std::uint64_t>();
        // Dividing the bytes left avoids the overflow that multiplying a damaged count could
        // cause. With 40 bytes left and 8 for each element, a count of 5 passes and 6 is refused.
        if (count > static_cast<std::uint64_t>(end_ - at_) / each) {
            ok_ = false;
            return 0;
        }
        return static_cast<std::size_t>(count);
    }
    std::string Text() {
        // Count has already held the size to the bytes left, so the copy below stays inside the
        // record; a refused length gives an empty text.
        const std::size_t size = Count();
        std::string text(at_, size);
        at_ += size;
        return text;
    }
    std::vector<unsigned char> Bytes() {
        const std::size_t size = Count();
        std::vector<unsigned char> bytes(at_, at_ + size);
        at_ += size;
        return bytes;
    }
    // A flag is a byte: any value but 0 is set (a damaged byte is no bool).
    bool Flag() { return Get<unsigned char>() != 0; }
    std::optional<std::string> Maybe() {
        if (!Flag()) return std::nullopt;
        return Text();
    }

private:
    const char *at_;
    const char *end_;
    bool ok_ = true;
};

// Records carry no field names, so each Put function and its Get partner must name the same fields
// in the same order and width. A field added to one side alone shifts everything read after it.
void PutFigures(Writer &w, const platform::MemoryFigures &f) {
    w.Put(static_cast<std::uint64_t>(f.blocks)).Put(static_cast<std::uint64_t>(f.bytes)).Put(static_cast<std::uint64_t>(f.arrays));
}

platform::MemoryFigures GetFigures(Reader &r) {
    platform::MemoryFigures f;
    f.blocks = static_cast<std::size_t>(r.Get<std::uint64_t>());
    f.bytes = static_cast<std::size_t>(r.Get<std::uint64_t>());
    f.arrays = static_cast<std::size_t>(r.Get<std::uint64_t>());
    return f;
}

// Five groups of three figures and one count, each in 8 bytes, make 128 bytes; GetMemory must take
// them in this order.
void PutMemory(Writer &w, const platform::CallMemoryRecord &m) {
    PutFigures(w, m.allocated);
    PutFigures(w, m.madePersistent);
    PutFigures(w, m.freed);
    PutFigures(w, m.persistentFreed);
    PutFigures(w, m.released);
    w.Put(static_cast<std::uint64_t>(m.results));
}

platform::CallMemoryRecord GetMemory(Reader &r) {
    platform::CallMemoryRecord m;
    m.allocated = GetFigures(r);
    m.madePersistent = GetFigures(r);
    m.freed = GetFigures(r);
    m.persistentFreed = GetFigures(r);
    m.released = GetFigures(r);
    m.results = static_cast<std::size_t>(r.Get<std::uint64_t>());
    return m;
}

void PutOutcome(Writer &w, const MethodOutcome &o) {
    // The kind is widened to a fixed 32 bits, but the flag goes out in its own type. GetOutcome
    // reads it as a double, so that type cannot change on one side only.
    w.Text(o.method).Put(static_cast<std::int32_t>(o.kind)).Put(o.flag).Maybe(o.error).Put(o.endedCall).Text(o.printed);
    PutMemory(w, o.memory);
}

// Does not check the reader itself: a short record gives a partly filled outcome, which
// ApplyRecord drops after asking ok().
MethodOutcome GetOutcome(Reader &r) {
    MethodOutcome o;
    o.method = r.Text();
    o.kind = static_cast<CallKind>(r.Get<std::int32_t>());
    o.flag = r.Get<double>();
    o.error = r.Maybe();
    o.endedCall = r.Flag();
    o.printed = r.Text();
    o.memory = GetMemory(r);
    return o;
}

template <typename T>
void PutList(Writer &w, const std::vector<T> &values) {
    // The elements go out in the vector's own type, so GetList must be called with that same type.
    w.Put(static_cast<std::uint64_t>(values.size()));
    for (const T &value : values) w.Put(value);
}

template <typename T>
std::vector<T> GetList(Reader &r) {
    // The count is checked against the element size before the vector is made, so a damaged count
    // cannot ask for more elements than the record has bytes for.
    std::vector<T> values(r.Count(sizeof(T)));
    for (T &value : values) value = r.Get<T>();
    return values;
}

void PutPorts(Writer &w, const std::vector<PortView> &ports) {
    w.Put(static_cast<std::uint64_t>(ports.size()));
    for (const PortView &p : ports) {
        // Ports are written field by field because a PortView holds a string and a vector, whose
        // contents lie outside the struct.
        w.Put(p.width).Put(p.dataTypeId).Put(p.directFeedThrough).Put(p.attributes).Text(p.typeName).Put(p.typeSize);
        w.Put(p.complexSignal).Put(p.frameData).Put(p.sampleTime).Put(p.offsetTime);
        PutList(w, p.dims);
    }
}

std::vector<PortView> GetPorts(Reader &r) {
    // Four bytes, the width alone, is only a lower bound for a port. A count that passes here but
    // needs more bytes than are left is caught by the reads below, which clear ok_.
    std::vector<PortView> ports(r.Count(4));
    for (PortView &p : ports) {
        p.width = r.Get<std::int32_t>();
        p.dataTypeId = r.Get<std::int32_t>();
        p.directFeedThrough = r.Get<std::int32_t>();
        p.attributes = r.Get<std::uint32_t>();
        p.typeName = r.Text();
        p.typeSize = r.Get<std::int32_t>();
        p.complexSignal = r.Get<std::int32_t>();
        p.frameData = r.Get<std::int32_t>();
        p.sampleTime = r.Get<double>();
        p.offsetTime = r.Get<double>();
        p.dims = GetList<std::int32_t>(r);
    }
    return ports;
}

void PutStrings(Writer &w, const std::vector<std::string> &texts) {
    w.Put(static_cast<std::uint64_t>(texts.size()));
    for (const std::string &text : texts) w.Text(text);
}

std::vector<std::string> GetStrings(Reader &r) {
    // Even an empty text takes its 8-byte length, which bounds the count.
    std::vector<std::string> texts(r.Count(sizeof(std::uint64_t)));
    for (std::string &text : texts) text = r.Text();
    return texts;
}

// The list of blocks is empty until a begin record is applied, so a record about a block that
// arrives earlier is refused.
bool ValidBlock(const WorkerResult &result, std::size_t block) { return block < result.report.blocks.size(); }

}  // namespace

// Must reach the reader before the records about blocks: it sets how many blocks the report has,
// and those records name a block by its position in the list written here.
std::string BeginRecord(const ModelRun &run) {
    Writer w(kBegin);
    const ModelDescription &d = run.modelDescription;
    w.Text(d.name).Put(static_cast<std::int32_t>(d.steps)).Put(static_cast<std::int32_t>(d.route));
    w.Put(static_cast<std::uint64_t>(run.blocks.size()));
    for (const BlockRun &b : run.blocks) {
        w.Text(b.block->name()).Text(b.block->path()).Text(b.block->pluginName()).Put(b.block->isBuiltin());
    }
    return w.Take();
}

std::string OutcomeRecord(const ModelRun &run, std::size_t block, bool call) {
    Writer w(kOutcome);
    w.Put(static_cast<std::uint64_t>(block)).Put(call);
    // Only the newest outcome is sent, so this must be called after each outcome is added and
    // before the next one; the block's list must not be empty. `call` tells the reader whether to
    // enter the outcome in the report's list of plug-in calls.
    PutOutcome(w, run.blocks[block].outcomes.back());
    return w.Take();
}

// Sends a full picture of the block, not a change to the last one, so the reader replaces its view
// and a block may be sent again after any phase.
std::string ViewRecord(const ModelRun &run, std::size_t block) {
    Writer w(kView);
    Block &b = *run.blocks[block].block;
    const BlockView view = ViewOf(b);
    w.Put(static_cast<std::uint64_t>(block)).Put(b.sizeQueryDone());
    // The words go out without a count. The reader takes exactly kSizeWordCount of them, so the
    // vector must hold that many.
    for (double word : b.sizesVector()) w.Put(word);
    w.Put(view.inputCount).Put(view.outputCount);
    PutPorts(w, view.inputs);
    PutPorts(w, view.outputs);
    PutList(w, view.sampleTimes);
    PutList(w, view.offsetTimes);
    PutList(w, view.functionCallElements);
    w.Put(static_cast<std::uint64_t>(view.functionCallWidth));
    return w.Take();
}

std::string ValuesRecord(const ModelRun &run, std::size_t block) {
    Writer w(kValues);
    // Takes the latest step alone, so the block must have stored its values first. A port without
    // a buffer is sent as zero bytes and so keeps its place among the ports.
    const StepValues &values = run.blocks[block].values.back();
    w.Put(static_cast<std::uint64_t>(block)).Put(static_cast<std::int32_t>(values.step));
    w.Put(static_cast<std::uint64_t>(values.outputs.size()));
    for (const auto &bytes : values.outputs) w.Bytes(bytes);
    return w.Take();
}

std::string TerminatedRecord(std::size_t block) {
    Writer w(kTerminated);
    w.Put(static_cast<std::uint64_t>(block));
    return w.Take();
}

// Closes a run: applying it sets both stateRead and `ended`, and Supervise takes a worker without
// `ended` as cut short. It must therefore follow the other records of the run.
std::string EndRecord(const ModelRun &run) {
    Writer w(kEnd);
    w.Put(run.stopped);
    const ModelState &state = run.state;
    w.Put(static_cast<std::uint64_t>(state.holdings.size()));
    for (const PluginHolding &h : state.holdings) {
        w.Text(h.plugin).Text(h.file).Text(h.label);
        PutFigures(w, h.persistent);
    }
    const RegistryView &reg = state.registry;
    w.Put(reg.present).Put(reg.magicRead).Put(reg.magicNumber).Put(reg.magicHolds).Put(reg.countRead).Put(reg.count);
    w.Put(static_cast<std::uint64_t>(reg.entries.size()));
    for (const RegistryEntryView &e : reg.entries) w.Text(e.kind).Text(e.name);
    w.Text(reg.damage);
    return w.Take();
}

void PutPortRefs(Writer &w, const std::vector<PortRef> &ports) {
    w.Put(static_cast<std::uint64_t>(ports.size()));
    // Each port takes 12 bytes, 8 for the block and 4 for the port number, which is the element
    // size GetPortRefs gives to Count.
    for (const PortRef &port : ports) w.Put(static_cast<std::uint64_t>(port.block)).Put(static_cast<std::int32_t>(port.port));
}

std::vector<PortRef> GetPortRefs(Reader &r) {
    std::vector<PortRef> ports(r.Count(sizeof(std::uint64_t) + sizeof(std::int32_t)));
    for (PortRef &port : ports) {
        port.block = static_cast<std::size_t>(r.Get<std::uint64_t>());
        port.port = r.Get<std::int32_t>();
    }
    return ports;
}

std::string CompiledRecord(const ModelRun &run) {
    Writer w(kCompiled);
    const ModelDescription &d = run.modelDescription;
    w.Put(d.compileOnly).Put(run.compiled).Put(static_cast<std::int32_t>(d.unconnectedInputs));
    w.Put(static_cast<std::int32_t>(d.unconnectedOutputs));
    // The lines are flattened into one list of ends, output then input: the lines (A, B) and (C,
    // D) go out as A, B, C, D. The reader pairs them up again by position.
    std::vector<PortRef> ends;
    ends.reserve(run.lines.lines.size() * 2);
    for (const auto &line : run.lines.lines) {
        ends.push_back(line.first);
        ends.push_back(line.second);
    }
    PutPortRefs(w, ends);
    w.Put(static_cast<std::uint64_t>(run.sortedOrder.size()));
    for (const std::size_t b : run.sortedOrder) w.Put(static_cast<std::uint64_t>(b));
    PutPortRefs(w, run.unconnected.inputs);
    PutPortRefs(w, run.unconnected.outputs);
    return w.Take();
}

// Ends the worker's report without a run: the reader sets `ended` from this record alone and needs
// no begin record before it.
std::string ModelFileErrorRecord(const std::string &message) {
    Writer w(kModelFileErrorRecord);
    w.Text(message);
    return w.Take();
}

// Carries the whole answer of a query in one record, so a query that is cut short leaves no
// partial answer and Supervise puts its own in place.
std::string QueryRecord(const QueryResult &result) {
    Writer w(kQuery);
    PutList(w, result.sizes);
    w.Maybe(result.error).Maybe(result.blockError);
    PutStrings(w, result.warnings);
    w.Text(result.printed);
    PutMemory(w, result.memory);
    return w.Take();
}

// Returns false for a record of unknown type, one that is too short, or one that names a block the
// report does not have. Records about one block, the compile and a query are read into locals and
// stored only once they pass, so a refused one leaves the result as it was. The begin, end and
// model file error records write into the result as they are read.
bool ApplyRecord(const char *record, std::size_t size, WorkerResult &result) {
    Reader r(record, size);
    RunReport &report = result.report;
    switch (r.Get<unsigned char>()) {
    case kBegin: {
        report.model = r.Text();
        report.steps = r.Get<std::int32_t>();
        report.route = static_cast<Route>(r.Get<std::int32_t>());
        // A block takes at least three 8-byte lengths and a flag, 25 bytes, so 100 bytes left
        // allow four blocks at most.
        const std::size_t count = r.Count(3 * sizeof(std::uint64_t) + 1);
        report.blocks.resize(count);
        // Room for five calls a block, to save reallocations; more calls still fit.
        report.calls.reserve(count * 5);
        for (BlockReport &b : report.blocks) {
            b.name = r.Text();
            b.path = r.Text();
            b.plugin = r.Text();
            b.builtin = r.Flag();
        }
        return r.ok();
    }
    case kOutcome: {
        const auto block = static_cast<std::size_t>(r.Get<std::uint64_t>());
        const bool call = r.Flag();
        MethodOutcome outcome = GetOutcome(r);
        if (!r.ok() || !ValidBlock(result, block)) return false;
        BlockReport &b = report.blocks[block];
        // The path comes from the begin record. Supervise words the error of a call that ended the
        // worker in the same way, so both kinds read alike in the report.
        if (outcome.error) b.errors.push_back("block '" + b.path + "': " + *outcome.error);
        // Taken before the push below, the size is the index of the outcome being added: 0 for a
        // block's first.
        if (call) report.calls.push_back(CallRef{block, b.outcomes.size()});
        b.outcomes.push_back(std::move(outcome));
        return true;
    }
    case kView: {
        const auto block = static_cast<std::size_t>(r.Get<std::uint64_t>());
        // Serves only as a place to read into. Just the three members a view record carries are
        // moved on, so the outcomes, errors and values gathered for the block stay.
        BlockReport read;
        read.sizeQueryDone = r.Flag();
        for (double &word : read.sizes) word = r.Get<double>();
        BlockView &view = read.view;
        view.inputCount = r.Get<std::int32_t>();
        view.outputCount = r.Get<std::int32_t>();
        view.inputs = GetPorts(r);
        view.outputs = GetPorts(r);
        view.sampleTimes = GetList<double>(r);
        view.offsetTimes = GetList<double>(r);
        view.functionCallElements = GetList<std::int32_t>(r);
        view.functionCallWidth = static_cast<std::size_t>(r.Get<std::uint64_t>());
        if (!r.ok() || !ValidBlock(result, block)) return false;
        BlockReport &b = report.blocks[block];
        b.sizeQueryDone = read.sizeQueryDone;
        b.sizes = read.sizes;
        b.view = std::move(read.view);
        return true;
    }
    case kValues: {
        const auto block = static_cast<std::size_t>(r.Get<std::uint64_t>());
        StepValues values;
        values.step = r.Get<std::int32_t>();
        // Each port's buffer takes at least its 8-byte length, even when it has no bytes.
        values.outputs.resize(r.Count(sizeof(std::uint64_t)));
        for (auto &bytes : values.outputs) bytes = r.Bytes();
        if (!r.ok() || !ValidBlock(result, block)) return false;
        report.blocks[block].values.push_back(std::move(values));
        return true;
    }
    case kTerminated: {
        const auto block = static_cast<std::size_t>(r.Get<std::uint64_t>());
        if (!r.ok() || !ValidBlock(result, block)) return false;
        report.blocks[block].terminated = true;
        return true;
    }
    case kEnd: {
        report.stopped = r.Flag();
        ModelState &state = report.state;
        // The three text lengths are a lower bound for one holding; its figures add more, and
        // running out there clears ok_.
        state.holdings.resize(r.Count(3 * sizeof(std::uint64_t)));
        for (PluginHolding &h : state.holdings) {
            h.plugin = r.Text();
            h.file = r.Text();
            h.label = r.Text();
            h.persistent = GetFigures(r);
        }
        RegistryView &reg = state.registry;
        reg.present = r.Flag();
        reg.magicRead = r.Flag();
        reg.magicNumber = r.Get<std::uint32_t>();
        reg.magicHolds = r.Flag();
        reg.countRead = r.Flag();
        reg.count = r.Get<std::uint32_t>();
        reg.entries.resize(r.Count(2 * sizeof(std::uint64_t)));
        for (RegistryEntryView &e : reg.entries) {
            e.kind = r.Text();
            e.name = r.Text();
        }
        reg.damage = r.Text();
        if (!r.ok()) return false;
        // Set only after the whole record has been read, so a damaged end record leaves the run
        // counted as not ended.
        report.stateRead = true;
        result.ended = true;
        return true;
    }
    case kCompiled: {
        RunReport read;
        read.compileOnly = r.Flag();
        read.compiled = r.Flag();
        read.unconnectedInputs = static_cast<ConnectivityDiagnostic>(r.Get<std::int32_t>());
        read.unconnectedOutputs = static_cast<ConnectivityDiagnostic>(r.Get<std::int32_t>());
        const std::vector<PortRef> ends = GetPortRefs(r);
        // The order stays in 64 bits until it has been checked against the block count. Narrowed
        // first, a large damaged value could turn into a valid index where size_t is smaller.
        std::vector<std::uint64_t> order(r.Count(sizeof(std::uint64_t)));
        for (std::uint64_t &b : order) b = r.Get<std::uint64_t>();
        read.unconnected.inputs = GetPortRefs(r);
        read.unconnected.outputs = GetPortRefs(r);
        if (!r.ok()) return false;
        // Every block a record names is one of the run's.
        const std::size_t count = report.blocks.size();
        auto known = [count](const PortRef &port) { return port.block < count; };
        if (!std::all_of(ends.begin(), ends.end(), known) ||
            !std::all_of(order.begin(), order.end(), [count](std::uint64_t b) { return b < count; }) ||
            !std::all_of(read.unconnected.inputs.begin(), read.unconnected.inputs.end(), known) ||
            !std::all_of(read.unconnected.outputs.begin(), read.unconnected.outputs.end(), known)) {
            return false;
        }
        // Two ends make one line: four ends give lines at i = 0 and i = 2. The bound i + 1 leaves
        // out a last end without a partner.
        for (std::size_t i = 0; i + 1 < ends.size(); i += 2) read.lines.emplace_back(ends[i], ends[i + 1]);
        read.sortedOrder.assign(order.begin(), order.end());
        // The fields are moved over one by one because `read` is otherwise empty: assigning it
        // whole would wipe the blocks and calls already in the report.
        report.compileOnly = read.compileOnly;
        report.compiled = read.compiled;
        report.unconnectedInputs = read.unconnectedInputs;
        report.unconnectedOutputs = read.unconnectedOutputs;
        report.lines = std::move(read.lines);
        report.sortedOrder = std::move(read.sortedOrder);
        report.unconnected = std::move(read.unconnected);
        return true;
    }
    case kModelFileErrorRecord:
        result.modelFileError = r.Text();
        // A message cut short is still stored, but the worker then does not count as ended.
        result.ended = r.ok();
        return r.ok();
    case kQuery: {
        QueryResult query;
        query.sizes = GetList<double>(r);
        query.error = r.Maybe();
        query.blockError = r.Maybe();
        query.warnings = GetStrings(r);
        query.printed = r.Text();
        query.memory = GetMemory(r);
        if (!r.ok()) return false;
        result.query = std::move(query);
        result.ended = true;
        return true;
    }
    default: return false;
    }
}

}  // namespace kestovar::sim
