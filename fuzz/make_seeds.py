#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the fuzz corpora, fuzz/corpus/<harness>/seed-*.

Each seed is built byte by byte the way its harness decodes input, and aims at
one behaviour (named in its file name). Inputs found while fuzzing are kept in
the same folders under other names; this script never removes them.

    fuzz/make_seeds.py            # rewrites the seed-* files
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write(harness, name, data):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "seed-" + name), "wb") as f:
        f.write(bytes(data))


def u32(v):
    return list(struct.pack("<I", v & 0xFFFFFFFF))


def f64(v):
    return list(struct.pack("<d", v))


# ---------------------------------------------------------------------------
# conversions_fuzzer: per step an op byte (bit 0: 0 store then read, 1 read
# raw bytes; bits 1-3: misalignment), an id byte (below 180: id % 9; 180 to
# 187: -10, -1, 9, 10, 255, 256, INT32_MIN, INT32_MAX) and, for a store, a
# value byte (below 59: the harness's value list; below 192: the byte - 128;
# else 8 raw bytes follow).

VALUE_COUNT = 59


def conversions():
    for type_id in range(9):
        data = []
        for index in range(VALUE_COUNT):
            data += [(index % 8) << 1, type_id, index]
        write("conversions_fuzzer", "store-every-listed-value-as-id-%d" % type_id, data)
    data = []
    for other in range(180, 188):
        data += [0, other, 6, 1, other] + [0xFF] * 16
    write("conversions_fuzzer", "ids-outside-0-to-8", data)
    data = []
    for type_id in range(9):
        for pattern in (0x00, 0xFF, 0x80, 0x7F):
            data += [1 | ((type_id % 8) << 1), type_id] + [pattern] * 16
    write("conversions_fuzzer", "read-byte-patterns", data)
    raw = [
        f64(float("nan")), list(struct.pack("<Q", 0x7FF4000000000001)), list(struct.pack("<Q", 0xFFF8000000000000)),
        list(struct.pack("<Q", 0x0000000000000001)), list(struct.pack("<Q", 0x36A0000000000000)),
        list(struct.pack("<Q", 0x36A0000000000001)), list(struct.pack("<Q", 0x47EFFFFFF0000000)),
        list(struct.pack("<Q", 0x47EFFFFFEFFFFFFF)), list(struct.pack("<Q", 0x41DFFFFFFFFFFFFF)),
        list(struct.pack("<Q", 0xC1E0000000000001)), f64(2.0 ** 64), f64(-(2.0 ** 63)), f64(1.5 * 2.0 ** 31),
    ]
    # Array steps (op 0xF0): the class index, for double and logical the
    # sparse bit, two dimension bytes (below 5), for a full array other than
    # a structure a third-dimension byte, the port direction bit, and for a
    # sparse array a stored bit (and value byte) per element.
    data = []
    for class_index in range(14):
        for rows, cols in ((1, 4), (3, 1), (2, 3), (0, 2), (4, 4)):
            for sparse in ((0, 1) if class_index < 2 else (0,)):
                data += [0xF0, class_index] + ([sparse] if class_index < 2 else []) + [rows, cols]
                data += [] if sparse or class_index == 13 else [0]
                data += [class_index % 2]
                data += sum(([1, 5] for _ in range(rows * cols)), []) if sparse else []
    data += [0xF0, 2, 2, 3, 240, 0, 1]  # a 2-by-3-by-3 single
    write("conversions_fuzzer", "arrays-full-and-sparse-shapes-and-types", data)
    data = []
    for type_id in range(9):
        for bits in raw:
            data += [0, type_id, 0xFF] + bits
        write("conversions_fuzzer", "store-raw-doubles-as-id-%d" % type_id, data)
        data = []


# ---------------------------------------------------------------------------
# fault_status_fuzzer: a setup byte (bits 0-2: nonzero with a manager; bit 3:
# a prior state follows; bit 4: upper counter bits follow), the mode, the two
# thresholds (each a byte below 240 picking from the harness's lists), a
# 4-byte aux value, then samples: bit 0 the condition; bits 1-3: 7 a new mode
# byte follows, 6 a new present threshold, 5 a new window threshold; bits 4-7
# repeat the sample 1 + 17 n times.

MODES = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 6: 6, 255: 7, 256: 8, 257: 9, 258: 10, 260: 11, -1: 12, -254: 13}
THRESHOLDS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 5, 8: 6, 10: 7, 100: 8, 254: 9, 255: 10, 256: 11, 257: 12, 300: 13,
              0x7FFFFFFF: 14, 0xFFFFFFFF: 15}


def machine(mode, tp, tw, samples, setup=1, prior=None, upper=None):
    data = [setup | (8 if prior else 0) | (16 if upper else 0), MODES[mode], THRESHOLDS[tp], THRESHOLDS[tw]] + u32(7)
    if prior:
        suspected, active, occurred, present, window = prior
        data += [suspected, active, occurred] + ([] if active else [present]) + [window]
    if upper:
        data += u32(upper[0]) + u32(upper[1])
    return data + samples


def sample(condition, repeat=0):
    return (1 if condition else 0) | (repeat << 4)


def faults():
    write("fault_status_fuzzer", "condition-in-samples-1-3-5", machine(1, 3, 5, [sample(i % 2 == 0) for i in range(5)]))
    write("fault_status_fuzzer", "early-abandon", machine(1, 3, 5, [sample(1)] + [sample(0)] * 5))
    write("fault_status_fuzzer", "unbroken-run-needed",
          machine(1, 4, 4, [sample(1)] * 3 + [sample(0)] + [sample(1)] * 4 + [sample(0)] * 6))
    write("fault_status_fuzzer", "present-threshold-above-window", machine(3, 5, 3, [sample(1)] * 8))
    write("fault_status_fuzzer", "zero-present-threshold", machine(1, 0, 4, [sample(0)] * 6))
    write("fault_status_fuzzer", "active-clears-after-clean-window",
          machine(1, 1, 4, [sample(1), sample(0), sample(0), sample(1), sample(0), sample(0), sample(0), sample(0),
                            sample(0)]))
    write("fault_status_fuzzer", "zero-window-clears-at-once", machine(1, 2, 0, [sample(1)] * 2 + [sample(1), sample(0)]))
    write("fault_status_fuzzer", "disable-clears-every-flag", machine(0, 3, 5, [sample(1), sample(0)], prior=(1, 1, 1, 0, 2)))
    write("fault_status_fuzzer", "mode-256-disables-258-latches",
          machine(256, 1, 3, [sample(1), 0x0E, MODES[258], sample(1)] + [sample(0)] * 6))
    write("fault_status_fuzzer", "latching-mode-stays-active", machine(4, 2, 3, [sample(1)] * 2 + [sample(0, 1)] * 2))
    write("fault_status_fuzzer", "threshold-above-255-wraps", machine(1, 300, 300, [sample(1, 15)] * 2))
    write("fault_status_fuzzer", "counters-wrap-at-255", machine(1, 255, 0xFFFFFFFF, [sample(1, 15), sample(0, 15)]))
    write("fault_status_fuzzer", "no-manager", machine(1, 1, 1, [sample(1), sample(0), sample(0)], setup=0))
    write("fault_status_fuzzer", "upper-counter-bits-kept",
          machine(1, 3, 5, [sample(1), sample(1), sample(0)], upper=(0xABCDEF00, 0x12345600)))
    write("fault_status_fuzzer", "thresholds-change-mid-window",
          machine(1, 5, 10, [sample(1)] * 3 + [0x0C, THRESHOLDS[2], sample(0), 0x0A, THRESHOLDS[1], sample(0)]))


# ---------------------------------------------------------------------------
# entry_*_fuzzer: the host record (file-name choice, parameters, size words,
# slot mask, services, port templates), then up to 12 calls, each a kind byte
# (% 8: below 4 a size query, below 7 a method call by flag, 7 a host edit).


def host(file_name=9, params=1, slots=0, services=3, words=()):
    data = [file_name]
    data += [0 if params == 1 else 200 + params] + u32(0xFFFFFFF8) * params
    data += [len(words)]
    for word, value in words:
        data += [word] + u32(value)
    data += u32(slots) + [services]
    data += u32(7) + u32(0) + u32(3) + u32(0xFFFFFFFF)  # input port template
    data += u32(9) + u32(5) + u32(0x0000FF00)           # output port template
    return data


def scalar(value_byte=0):
    return [0, 0, value_byte]  # a 1-by-1 double holding a small number


RHS = {0: 0, 1: 1, 2: 2, 3: 3, 4: 4, 5: 8, 6: 13, 7: 14, 8: 15}


def size_query(nlhs=1, nrhs=5, second=None, flag=None, params=None):
    lhs = {0: 0, 1: 1, 2: 6, 3: 7}[nlhs]
    data = [0, lhs, RHS[nrhs]]
    for i in range(nrhs):
        if i == 1:
            data += second if second is not None else [200] + scalar()
        elif i == 3:
            data += flag if flag is not None else [0]
        else:
            data += scalar()
    return data


POINTER = [0, 0]  # the record-pointer vector, one column


def method_call(request, flag, port_choice=0, dims=0, width_choice=1, nrhs=4):
    # Only a request block's host resolves the width of output 0 before the call.
    data = [4, port_choice, 20] + [1, 2] + [dims] + u32(6) + [2, 3, 4, 1, 1, 1] + ([width_choice] if request else [])
    data += [0, {4: 0, 5: 5, 3: 10, 0: 11}[nrhs]]
    for i in range(nrhs):
        data += [0, flag - 100] if i == 3 else scalar()
    return data


def edit_slots(mask, dimension_bit):
    return [7, 1, dimension_bit] + u32(mask)


def entry(harness, request):
    def method_call_here(*args, **kwargs):
        return method_call(request, *args, **kwargs)

    write(harness, "prompt-query-one-parameter", host() + size_query(nrhs=5))
    write(harness, "prompt-query-without-parameters", host() + size_query(nrhs=4))
    write(harness, "prompt-query-two-parameters-no-result", host() + size_query(nlhs=0, nrhs=6))
    write(harness, "argument-errors",
          host() + size_query(nrhs=3) + size_query(nlhs=2, nrhs=4) + size_query(nrhs=4, flag=[128, 1]) +
          size_query(nrhs=4, flag=[128, 4]) + size_query(nrhs=4, flag=[128, 6]) + size_query(nrhs=4, flag=[128, 0]))
    write(harness, "host-query", host() + size_query(second=POINTER))
    write(harness, "host-query-wrong-parameter-count", host(params=2) + size_query(second=POINTER, nrhs=4))
    write(harness, "host-query-name-mismatch", host(file_name=6) + size_query(second=POINTER))
    write(harness, "host-query-name-in-other-case", host(file_name=2) + size_query(second=POINTER))
    write(harness, "near-miss-pointer-vectors", host() + sum((size_query(second=[100, k]) for k in range(11)), []))
    write(harness, "marker-in-other-classes", host() + sum((size_query(second=[100, 12, k]) for k in range(4)), []))
    for first in (100, 111, 122, 133):
        calls = size_query(second=POINTER)
        for flag in range(first, min(first + 11, 135)):
            calls += method_call_here(flag)
        write(harness, "host-query-then-flags-%d-to-%d" % (first, min(first + 10, 134)), host(slots=0xFFFFF) + calls)
    calls = edit_slots(0xFFFFF, 0)
    for flag in (113, 114, 115, 116, 120, 121, 122, 123, 126, 127, 128):
        calls += method_call_here(flag)
    write(harness, "width-probes-then-flags", host() + calls)
    calls = edit_slots(0xFFFFF, 1)
    for flag in (115, 116, 126, 127, 111, 112, 131, 132, 133, 101, 104):
        calls += method_call_here(flag)
    write(harness, "dimension-probes-then-flags", host() + calls)
    calls = size_query(second=POINTER)
    for dims in (3, 4, 0, 1):
        calls += method_call_here(126, dims=dims) + method_call_here(127, dims=dims)
    write(harness, "dimension-guard", host() + calls)
    calls = size_query(second=POINTER)
    for width in range(8):
        calls += method_call_here(101, width_choice=width)
    write(harness, "sample-times-at-resolved-widths", host() + calls)
    # The probes of flags 111 and 112 make the two host requests: a host
    # without hostCall, one that leaves the results alone, one that answers.
    calls = []
    for port_choice in (0, 1, 2, 3):
        calls += method_call_here(111, port_choice=port_choice) + method_call_here(112, port_choice=port_choice)
    for services, name in ((0x03, "without-host-call"), (0x13, "with-a-silent-host-call"),
                           (0x33, "with-an-answering-host-call")):
        write(harness, "host-requests-" + name, host(slots=0xFFFFF, services=services) + calls)
    write(harness, "flags-with-few-arguments", host() + method_call_here(101, nrhs=3) + method_call_here(104, nrhs=0))
    # FLAG arrays of every class and shape (a generic array: kind byte, then
    # for classes 5 to 13 a complexity byte, the shape byte, the elements).
    flags = [[5, 0, 0, 0], [6, 0, 0, 0], [7, 0, 0, 3], [9, 0, 0, 0], [10, 0, 0, 139], [12, 0, 0, 0], [13, 0, 0, 255]
             + [0] * 7 + [0x80], [5, 0, 0, 141], [5, 0, 0, 146], [8, 0, 0, 150], [11, 0, 0, 0]]
    write(harness, "flag-of-every-numeric-class",
          host() + sum((size_query(nrhs=4, flag=[200] + f) for f in flags), []))
    others = [[4, 0, 0, 0], [4, 0, 0, 1], [14, 0, 0], [15, 0, 48, 0], [16, 0, 0], [17, 0, 1], [18, 0, 1],
              [0, 129, 9, 0, 0], [0, 129, 0], [0, 130, 37, 0, 0], [6, 240, 0, 0, 0]]
    write(harness, "flag-of-other-classes-and-shapes",
          host() + sum((size_query(nrhs=4, flag=[200] + f) for f in others), []))
    method_flags = [[6, 0, 0, 101], [7, 0, 0, 104], [5, 0, 0, 101], [12, 0, 0, 133], [13, 0, 0, 255] + [0] * 7 + [0x80],
                    [4, 0, 101, 0], [14, 0, 101], [15, 0, 101, 0], [0, 129, 9, 107, 0], [0, 129, 0]]
    write(harness, "method-flag-of-every-class",
          host() + sum((method_call_here(100, nrhs=4)[:-2] + [200] + f for f in method_flags), []))
    # Sparse arrays: record-pointer vectors in sparse form ([0; marker],
    # [address; marker] in one and two columns) take the prompt path; sparse
    # FLAGs (mode 248: cols choice, per element a stored bit and a value
    # byte, then the spare room) and sparse method flags (mode 248: one
    # protocol flag; mode 252: a 2-by-2 of stored bits and values).
    write(harness, "sparse-record-pointer-vectors",
          host() + sum((size_query(second=[100, 12, pick, cols]) for pick, cols in ((4, 0), (5, 0), (5, 1))), []))
    sparse_flags = [[248, 0, 0, 0], [248, 0, 1, 0, 2], [248, 0, 1, 3, 0], [248, 0, 1, 146, 0], [248, 1, 0, 1, 3, 0],
                    [254, 0, 1, 0], [254, 0, 0, 0]]
    write(harness, "sparse-flags", host() + sum((size_query(nrhs=4, flag=f) for f in sparse_flags), []))
    sparse_method_flags = [[248, 1], [248, 4], [252, 1, 1, 0, 1, 101, 0, 0, 0], [252, 1, 1, 1, 104, 0, 0, 0, 0],
                           [255, 0, 0, 1, 0]]
    write(harness, "sparse-method-flags",
          host() + sum((method_call_here(100, nrhs=4)[:-2] + f for f in sparse_method_flags), []))
    write(harness, "sparse-dialog-parameters",
          host() + sum((size_query(nrhs=5)[:-3] + [18, 0, 5] + param
                        for param in ([0, 3, 1, 1, 7, 0, 1, 9, 0], [200, 3, 1, 1, 0, 1, 0])), []))
    write(harness, "size-words-read-signed-and-unsigned",
          host(words=((15, 0xFFFFFFFF), (0, 0x80000000), (23, 0x80000000), (31, 0xFFFFFFFE), (37, 0xFFFFFFFF))) +
          size_query(second=POINTER))


# ---------------------------------------------------------------------------
# registry_fuzzer: per step an op byte (% 12: 0 and 4 raw registry operations,
# 1 names, 2 data references, 3 I/O definitions, 5 the foreign-userData case,
# 6 the target definition, 7 faults, 8 fault walks and actions, 9 the
# structure list, 10 a damaged Count, 11 stray entries of the modules' kinds;
# the operation is (op / 12) % n) followed by its arguments.

NAMES = ["x", "X", "Speed", "SPEED", "speed", "a_1", "A_1", "_t", "io", "IO", "res", "Res", "FaultManager", "data",
         "", "9lives", "a-b", "a b", "x%s%n"]


# Name choices past the list: null, then 255, 256, 319, 320 and 2101 characters.
NULL_NAME, V255, V256, N319, N320, Q2101 = range(40, 46)


def name(text):
    """A name from the list, or (an int) one of the choices past it."""
    return [text] if isinstance(text, int) else [NAMES.index(text)]


def op(kind, number):
    return [kind + 12 * number]


TYPES = ["vardec", "resource", "t", "T", "fifteen_chars_t", "sixteen_chars_ty", "", "data_ref", "io_def"]


def raw_add(type_name, text, block=0, data=1):
    # Data choice 0 is null, and then no block byte follows.
    return op(0, 0) + [block, TYPES.index(type_name)] + name(text) + ([data, 1] if data % 4 else [data])


def raw_find(type_name, text, block=0):
    return op(0, 1) + [block, TYPES.index(type_name)] + name(text)


def raw_remove(type_name, text, block=0):
    return op(0, 2) + [block, TYPES.index(type_name)] + name(text)


def claim(type_name, text, block=0, message=3):
    return op(0, 3) + [block, TYPES.index(type_name)] + name(text) + [message]


def dump():
    return op(0, 5) + [0]


# The target definition: kinds and maximum kinds are chosen from a table.
KINDS = [0, 1, 2, 3, 4, -1, 5, -2**31, 2**31 - 1, 3, 1, 2, -2, 256]


def kind(value):
    return [KINDS.index(value)]


def add_target(value, block=0):
    return op(6, 0) + [block] + kind(value)


def find_target(report=1, block=0):
    return op(6, 2) + [block, report]


def remove_target(block=0):
    return op(6, 3) + [block]


def target_kind(block=0):
    return op(6, 4) + [block]


def check_placement(max_kind, block=0):
    return op(6, 5) + [block] + kind(max_kind)


# Faults. A definition's texts are chosen from: "", "t%s%n", 319, 320 and 2100
# characters, "text".
def get_manager(block=0):
    return op(7, 0) + [block]


def find_manager(block=0):
    return op(7, 1) + [block]


def remove_manager(block=0):
    return op(7, 2) + [block]


def add_fault(text, block=0, mode=1, texts=None, data=None, name_bytes=None):
    out = op(7, 3) + [block] + (name_bytes if name_bytes is not None else name(text))
    out += u32(mode) + u32(3) + u32(5) + u32(0xFFFFFFFF)
    out += [1] + texts if texts is not None else [0]
    out += [1] + data if data is not None else [0]
    return out


def find_fault(text, block=0):
    return op(7, 5) + [block] + name(text)


def remove_fault(text, block=0):
    return op(7, 6) + [block] + name(text)


def walk_faults(block=0):
    return op(8, 0) + [block]


def walk_removing_faults(block=0):
    return op(8, 1) + [block]


def add_action(text, block=0):
    return op(8, 2) + [block] + name(text)


def remove_action(text, block=0):
    return op(8, 4) + [block] + name(text)


# The structure list. Names of declarations and containers: "S", "s",
# "Point", "P%s%n", 78, 79 and 80 characters, 79 characters and an x, or a
# registry name.
STRUCT_NAMES = ["S", "s", "Point", "P%s%n", "k78", "k79", "k80", "k79x"]


def struct_name(text):
    return [STRUCT_NAMES.index(text)] if text in STRUCT_NAMES else [8] + name(text)


def add_instance(ref_index, declaration, container, instance=None, block=0):
    out = op(9, 0) + [block, ref_index] + struct_name(declaration) + struct_name(container)
    return out + ([1] if instance is None else [0] + struct_name(instance))


def find_declaration(text, block=0):
    return op(9, 3) + [block] + struct_name(text)


def print_structs(block=0):
    return op(9, 4) + [block]


def free_structs(block=0):
    return op(9, 5) + [block]


# A raw operation (0 add, 1 find, 2 remove, 3 claim, 4 first) with Count
# lowered to `limit` for it; the bytes that follow are the raw operation's.
def damaged(limit, raw_op, rest):
    return op(10, 0) + [limit, raw_op] + rest


STRAY_KINDS = ["target_def", "fault_manager", "structs", "fault_def", "fault_action", "vardec", "resource"]


def stray(kind_name, add=True, other_case=False, text=None, block=0, resource=3):
    """A stray entry; a resource's name is a resource choice (below)."""
    index = STRAY_KINDS.index(kind_name)
    out = op(11, 0) + [block, index]
    if index < 3:
        out += [1 if other_case else 0]
    elif kind_name == "resource":
        out += [resource]
    else:
        out += name(text)
    return out + [1 if add else 0]


def vardec(text, block=0):
    return op(1, 1) + [block] + name(text)


def remove_vardec(text, block=0):
    return op(1, 2) + [block] + name(text)


# Bytes that follow each array choice of a data reference's value.
VALUE_BYTES = {0: [], 1: [142], 2: [7, 0x80, 0xFF], 3: [], 4: [1, 0, 2, 0], 5: [], 6: [], 7: [], 8: [],
               9: [1, 2, 3, 4, 5, 6, 7, 8]}


def create_ref(text, block=0, storage=0, value=1):
    return op(2, 0) + [block] + name(text) + [storage] + u32(11) + u32(22) + [value] + VALUE_BYTES[value]


def set_ref(text, value=1, block=0):
    return op(2, 1) + [block] + name(text) + [value] + VALUE_BYTES[value]


def get_ref(text, block=0):
    return op(2, 2) + [block] + name(text)


def delete_ref(text, block=0):
    return op(2, 3) + [block] + name(text)


# Resource choices: below 224 the list NONE, none, None, CAN1, can1, CAN2, x,
# speed; 225 is 320 characters.
R320 = 225


def add_io(text, resource=3, behavior=0, shareable=1, uses_vardec=0, block=0):
    return op(3, 0) + [block] + name(text) + [resource, behavior, shareable, uses_vardec]


def check_io(text, behavior=0, by_vardec=0, shared=0, block=0):
    return op(3, 2) + [block] + name(text) + [behavior, by_vardec, shared]


def find_io(text, block=0):
    return op(3, 1) + [block] + name(text)


def remove_io(text, block=0):
    return op(3, 3) + [block] + name(text)


def registry():
    write("registry_fuzzer", "add-replace-find-remove",
          raw_add("t", "x") + raw_add("t", "x", data=2) + raw_find("t", "x") + raw_add("vardec", "x") + dump() +
          raw_remove("t", "X") + dump() + raw_remove("vardec", "x") + dump())
    write("registry_fuzzer", "case-clashes",
          raw_add("t", "Speed") + raw_add("t", "SPEED") + raw_find("t", "speed") + raw_add("T", "SPEED") +
          claim("t", "SPEED") + claim("t", "Speed") + claim("t", "Speed", message=0) + dump())
    write("registry_fuzzer", "vardec-names",
          vardec("Speed") + vardec("Speed", block=1) + vardec("SPEED") + vardec("9lives") + remove_vardec("SPEED") +
          vardec("x%s%n") + vardec("a_1", block=2) + vardec("a_1") + remove_vardec("a_1") + dump())
    write("registry_fuzzer", "data-references",
          create_ref("data") + create_ref("data", block=1) + create_ref("x", storage=6) + set_ref("data", value=2) +
          set_ref("data", value=0) + get_ref("data") + get_ref("io") + delete_ref("data") + get_ref("data") +
          create_ref("data", value=7) + create_ref("Speed", value=9) + get_ref("SPEED") + delete_ref("speed") +
          delete_ref("data") + delete_ref("Speed"))
    write("registry_fuzzer", "io-definitions",
          add_io("io", resource=3) + add_io("IO", resource=4) + add_io("res", resource=3, shareable=0) +
          add_io("x", resource=0, uses_vardec=1) + vardec("x") + check_io("x") + check_io("x", by_vardec=1) +
          check_io("io", shared=1) + check_io("io", behavior=2) + remove_io("x") + remove_io("io") + dump())
    write("registry_fuzzer", "io-definition-clashes",
          add_io("io", resource=3) + add_io("io", resource=5) + add_io("io", resource=5, shareable=0) +
          add_io("res", resource=3, shareable=1) + add_io("res", resource=3, shareable=0) + find_io("io") +
          find_io("IO") + find_io("data") + check_io("io", by_vardec=1) + remove_io("IO") + remove_io("io") +
          add_io("res", resource=3) + remove_io("res"))
    write("registry_fuzzer", "io-vardec-step-fails-after-claiming",
          vardec("x", block=1) + add_io("x", resource=6, uses_vardec=1) + add_io("x", resource=6, uses_vardec=1) +
          dump() + raw_remove("resource", "x") + remove_vardec("x"))
    shapes = [(0, 1, 0), (1, 1, 0b0101), (2, 1, 0b0100), (3, 1, 0b1101), (4, 1, 0), (5, 0, 0), (6, 0, 1),
              (7, 1, 0b0001), (8, 2, 0b110101), (9, 2, 0b111011), (10, 3, 0xFF), (11, 2, 0b000001)]
    write("registry_fuzzer", "classifiers",
          sum((op(2, 4) + [0, 0, text, dims, sizes] for text, dims, sizes in shapes), []))
    write("registry_fuzzer", "io-none-without-vardec", add_io("9lives", resource=0, uses_vardec=0) + dump())
    write("registry_fuzzer", "foreign-user-data",
          raw_add("t", "x") + op(5, 0) + u32(0xDEADBEEF) + [0, 0, 0, 0] + op(5, 0) + u32(1) + [5, 0, 0, 0] + dump())
    long_names = range(40, 46)  # null, then 255, 256, 319, 320 and 2101 characters
    data = []
    for choice in long_names:
        data += op(0, 0) + [0, 2, choice, 1, 1] + op(1, 1) + [1, choice] + op(2, 0) + [2, choice, 0] + u32(1) + u32(2) + [3]
    write("registry_fuzzer", "names-at-the-limits", data + dump())

    # The target definition and its placement rule.
    write("registry_fuzzer", "target-definition-rules",
          add_target(3) + add_target(1, block=1) + find_target() + target_kind() + check_placement(1, block=2) +
          check_placement(2) + check_placement(3) + remove_target() + remove_target() + check_placement(1) +
          find_target(report=1) + find_target(report=0) + target_kind() + add_target(4, block=2) +
          check_placement(2) + check_placement(4) + add_target(1) + dump() + remove_target())
    write("registry_fuzzer", "target-kinds-compare-signed",
          add_target(-1) + check_placement(-1) + check_placement(-2) + check_placement(0) + remove_target() +
          add_target(-2**31) + check_placement(-2) + check_placement(2**31 - 1) + remove_target() +
          add_target(2**31 - 1) + check_placement(-2**31) + check_placement(1) + check_placement(256) +
          remove_target())
    # Faults: two definitions under one manager, walked, found, refused and
    # removed while walking, each by its own name.
    write("registry_fuzzer", "fault-definitions-walked-and-removed",
          walk_faults() + add_fault("Speed", texts=[0, 1, 2, 3], data=[1, 2, 3, 255]) +
          add_fault("x", block=1, mode=4, texts=[4, 5, 0, 1]) + walk_faults() + find_fault("Speed") + find_fault("io") +
          add_fault("Speed", block=2) + find_manager() + dump() + walk_removing_faults(block=1) + walk_faults() +
          find_manager() + remove_fault("Speed"))
    write("registry_fuzzer", "fault-manager-vardec-claimed-elsewhere",
          vardec("FaultManager", block=1) + add_fault("x") + add_fault("a_1", block=2) + dump() + remove_fault("x") +
          remove_fault("a_1") + remove_manager() + get_manager(block=2) + get_manager() + dump() + remove_manager())
    write("registry_fuzzer", "fault-removed-by-a-name-in-other-case",
          add_fault("speed") + add_fault("SPEED", block=1) + remove_fault("SPEED") + dump() + get_manager() +
          add_fault(None, name_bytes=[40]) + walk_faults() + walk_removing_faults() + dump())
    write("registry_fuzzer", "fault-actions",
          add_action("x") + add_action("x", block=1) + add_action("X", block=2) + add_action("io", block=1) +
          dump() + remove_action("x") + remove_action("x") + remove_action("IO") + add_action("x", block=2) +
          remove_action("x"))
    # Entries of the modules' kinds left with null Data by another plug-in.
    # A VarDec name without a holder: the claim fails, says why and leaves
    # the entry so, alone, for an I/O definition (which gives its resource
    # back) and for the fault manager (a refused definition beside it).
    write("registry_fuzzer", "stray-vardec-entries",
          stray("vardec", text="Speed") + vardec("Speed") + vardec("Speed", block=1) + dump() +
          remove_vardec("SPEED") + vardec("Speed") + dump() + remove_vardec("Speed") +
          stray("vardec", text="io") + add_io("io", resource=3, uses_vardec=1) +
          add_io("io", resource=3, uses_vardec=1, block=1) + dump() + add_io("io", resource=3) + check_io("io") +
          remove_io("io") + dump() + stray("vardec", add=False, text="io") +
          stray("fault_def", text="speed") + stray("vardec", text="FaultManager") + add_fault("SPEED") + dump() +
          add_fault("x", block=1) + get_manager() + dump() + remove_fault("x") + dump() +
          stray("vardec", add=False, text="FaultManager") + stray("fault_def", add=False, text="speed"))
    write("registry_fuzzer", "stray-resource-entries",
          stray("resource", resource=3) + add_io("io", resource=3) + dump() + remove_io("io") + dump() +
          stray("resource", resource=3) + vardec("x", block=1) + add_io("x", resource=3, uses_vardec=1) + dump() +
          stray("resource", resource=4) + add_io("a_1", resource=3) + stray("resource", add=False, resource=3) +
          dump() + remove_vardec("x"))
    write("registry_fuzzer", "stray-entries-of-every-kind",
          stray("fault_def", text="Speed") + add_fault("Speed") + stray("structs", other_case=True) +
          create_ref("x") + add_instance(0, "S", "Point") + stray("structs", add=False, other_case=True) +
          stray("target_def") + add_target(2) + check_placement(1) + stray("fault_action", text="io") +
          add_action("io", block=1) + stray("fault_manager", other_case=True) + remove_fault("Speed") +
          add_fault("a_1") + get_manager() + dump() + stray("fault_manager", add=False, other_case=True) +
          remove_fault("a_1") + stray("structs") + add_instance(0, "S", "Point") + add_instance(0, "S", "Point") +
          free_structs() + remove_target() + remove_action("io") + delete_ref("x"))
    # The structure list on three levels, with a storage class brought into line.
    write("registry_fuzzer", "structure-list-levels",
          find_declaration("S") + print_structs() + create_ref("x", storage=0) + create_ref("a_1", storage=1) +
          create_ref("speed", storage=2) + add_instance(0, "S", "Point") + add_instance(1, "S", "Point") +
          add_instance(2, "S", "s") + add_instance(2, "s", "Point") + add_instance(0, "S", "Point") +
          add_instance(1, "S", "Point", instance="P%s%n") + find_declaration("S") + find_declaration("s") +
          find_declaration("Point") + print_structs() + free_structs() + print_structs() + dump() +
          create_ref("x") + add_instance(0, "S", "S") + free_structs())
    # Names that fill or overrun the 80-byte fields, and a released data
    # reference whose name a new one takes before the list is freed.
    long_refs = []
    for choice in (41, 43):  # 255 and 319 characters
        long_refs += op(2, 0) + [0, choice, 0] + u32(1) + u32(2) + [1, 150]
    write("registry_fuzzer", "structure-names-at-the-limits",
          long_refs + add_instance(0, "k78", "k79") + add_instance(1, "k80", "k79x") + add_instance(0, "k79", "k80") +
          add_instance(1, "k79x", "k79", instance="k80") + find_declaration("k80") + find_declaration("k79") +
          print_structs() + free_structs() + dump())
    write("registry_fuzzer", "structure-data-reference-released-and-renamed",
          create_ref("x") + create_ref("speed", storage=2) + add_instance(0, "S", "Point") +
          add_instance(1, "S", "Point") + delete_ref("x") + create_ref("x", storage=1) + delete_ref("speed") +
          add_instance(1, "S", "Point", instance="SPEED") + free_structs() + dump() + delete_ref("x"))
    # An instance named apart from its data reference: the list releases the
    # data reference its name names (none here), not the one it holds.
    write("registry_fuzzer", "structure-instance-named-apart-from-its-data-reference",
          create_ref("x") + add_instance(0, "S", "Point", instance="S") + free_structs() + get_ref("x") +
          delete_ref("x") + dump())
    # Instance names are stored whole or refused: 79 characters are kept, 80
    # (two that share their first 79) and the data references' 255 and 256
    # are refused with a message; the list releases each instance's data
    # reference by the instance's name alone, so that neither a data
    # reference of a longer name nor one that took over a released record's
    # address is released.
    write("registry_fuzzer", "structure-instance-names-stored-whole-or-refused",
          create_ref(V255) + create_ref(V256) + create_ref("x") +
          add_instance(0, "S", "Point", instance="k79") + add_instance(0, "S", "Point", instance="k80") +
          add_instance(0, "S", "Point", instance="k79x") + add_instance(1, "S", "Point") +
          add_instance(0, "S", "s") + add_instance(2, "S", "Point", instance="k79") + print_structs() +
          free_structs() + dump() + get_ref(V255) + get_ref(V256) + get_ref("x"))
    write("registry_fuzzer", "structure-record-taken-over-after-its-data-reference-went",
          create_ref(V255) + add_instance(0, "S", "Point") + create_ref("x") + add_instance(1, "S", "Point") +
          delete_ref("x") + create_ref("speed") + delete_ref(V255) + create_ref(V256) + free_structs() + dump() +
          get_ref("speed") + get_ref(V256) + delete_ref("speed") + delete_ref(V256))
    # Removals by a name of another letter case remove nothing: the action
    # stays with its path copy and the block's userData, the definition with
    # its record; the clash message is true.
    write("registry_fuzzer", "fault-action-removed-by-a-name-in-other-case",
          add_action("x") + remove_action("X") + dump() + remove_action("x") + add_action("speed", block=1) +
          remove_action("SPEED") + remove_action("Speed") + add_action("SPEED", block=2) + remove_action("speed") +
          dump())
    write("registry_fuzzer", "fault-definition-removed-by-a-name-in-other-case",
          add_fault("speed") + add_fault("x", block=1) + remove_fault("SPEED") + dump() + remove_fault("speed") +
          remove_fault("X") + dump() + remove_fault("x") + dump())
    # A definition the registry refuses (another case of a held name) is
    # neither returned nor linked, so a walk that removes each definition by
    # its own name leaves nothing.
    write("registry_fuzzer", "fault-refused-by-case-then-walk-removing",
          add_fault("speed") + add_fault("Speed", block=1) + add_fault("SPEED", block=2) + walk_faults() +
          find_manager() + walk_removing_faults() + dump() + find_manager())
    # Failed adds give back what the same call claimed: the resource and the
    # VarDec name of an I/O definition (a VarDec clash, a registration refused
    # for a name of another case or one too long), and the manager a refused
    # fault definition made, with its VarDec name; a refused fault action
    # leaves the block's userData as it was.
    write("registry_fuzzer", "io-failed-adds-give-back-their-claims",
          vardec("x", block=1) + add_io("x", resource=3, uses_vardec=1) + add_io("io", resource=3, block=2) +
          add_io("IO", resource=5, uses_vardec=1) + add_io("res", resource=5, block=1) +
          op(3, 0) + [0, N320, 7, 0, 1, 0] + op(3, 0) + [0, N319, 7, 0, 1, 0] + dump() +
          raw_add("resource", "x", data=0) + add_io("x", resource=6, uses_vardec=1) + dump() +
          add_io("data", resource=R320) + add_io("a_1", resource=6, uses_vardec=1, block=2) + dump() +
          remove_io("a_1") + remove_io("res") + remove_io("io") + remove_io("IO") + remove_vardec("x") +
          raw_remove("resource", "x") + op(3, 3) + [0, N319] + dump())
    # A removed I/O definition releases only the claims that are still its
    # own: a VarDec name or resource released and taken since, by another
    # block or in another letter case, stays with its new holder.
    write("registry_fuzzer", "io-removal-leaves-claims-taken-over",
          add_io("io", resource=6, uses_vardec=1) + raw_remove("resource", "x") + remove_vardec("io") +
          claim("resource", "X", block=1) + vardec("IO", block=2) + dump() + remove_io("io") + dump() +
          add_io("res", resource=7, uses_vardec=1) + raw_remove("resource", "speed") + remove_vardec("res") +
          claim("resource", "speed", block=2) + vardec("res", block=1) + remove_io("res") + dump())
    write("registry_fuzzer", "fault-failed-adds-give-back-their-claims",
          add_fault(None, name_bytes=[N320]) + dump() + add_fault(None, name_bytes=[Q2101], block=1) +
          stray("fault_def", text="Speed") + add_fault("SPEED") + dump() + stray("fault_def", add=False, text="Speed") +
          stray("fault_manager") + add_fault(None, name_bytes=[N320]) + dump() + walk_faults() +
          stray("fault_manager", add=False) + stray("fault_manager", other_case=True) + get_manager() +
          add_fault("x") + walk_faults() + remove_fault("x") + dump() + stray("fault_manager", add=False, other_case=True) +
          add_action(N320) + add_action(N320, block=1) + stray("fault_action", text="io") + add_action("IO", block=2) +
          dump() + stray("fault_action", add=False, text="io") + add_action("x") + add_action(N319, block=1) +
          remove_action("x") + remove_action(N319) + get_manager() + add_fault(None, name_bytes=[N320], block=2) +
          walk_faults() + remove_manager() + dump())
    # Every name passed to the registry that its area cannot hold is refused
    # with a message that names it, cut to the message area.
    write("registry_fuzzer", "long-names-refused-with-a-message",
          raw_add("t", N320) + raw_add("t", N319) + raw_add("sixteen_chars_ty", "x") +
          raw_add("fifteen_chars_t", "x") + claim("t", Q2101) + claim("sixteen_chars_ty", "x", message=0) +
          create_ref(N320) + create_ref(Q2101) + create_ref(N319) + vardec(N320) + dump() + raw_remove("t", N319) +
          raw_remove("fifteen_chars_t", "x") + delete_ref(N319))
    # A Count lowered below the number of linked entries.
    write("registry_fuzzer", "damaged-count",
          raw_add("t", "x") + raw_add("t", "Speed") + raw_add("vardec", "io") + raw_add("resource", "res") +
          damaged(1, 1, [0, 2] + name("x")) + damaged(2, 0, [0, 2] + name("a_1") + [1, 1]) +
          damaged(2, 2, [0, 1] + name("res")) + damaged(0, 2, [0, 2] + name("x")) + damaged(1, 3, [0, 2] + name("io") + [3]) +
          damaged(2, 2, [0, 2] + name("a_1")) + damaged(0, 4, [0]) + dump())


# ---------------------------------------------------------------------------
# writers_fuzzer: a pattern byte for the value buffers, then per step an op
# byte (% 9: 0 and 1 ssWriteRTWNameValuePair, 2 a split writer, 3
# ssWriteRTWParameters, 4 and 8 ssWriteRTWParamSettings, 5 ssWriteRTWWorkVect,
# 6 ssWriteRTWText, 7 the block warning and the type id of an array), each
# followed by its arguments and by the host's force settings (force when the
# byte % 3 is 0; the answer 0, 2, -1 or 1; the first call that gets it).

W_COUNTS = [0, 1, 2, 3, 5, 8, -1, -2**31, 2**31 - 1, 64, 65, 0, 1, 4]
W_NAMES = ["P", "Gain", "x%s%n", "", None, "Name", "a"]
W_CAPACITY = 64
NO_FORCE = [1, 0, 0]


def force(answer=0, first=0):
    return [0, [0, 2, -1, 1].index(answer), first]


def w_data_type(type_id, complex_=False):
    return [type_id + (9 if complex_ else 0)]


def w_extent(code, data_type, count1, count2):
    complex_ = data_type >= 9
    elements = count1 * count2
    if code in (4, 5, 9, 10):
        return elements
    if code == 6:
        return 2 if complex_ else 1
    if code in (7, 8):
        return 2 * elements if complex_ else elements
    if code == 2:
        return count1
    return 1


def w_entry(code, name="P", count=1, rows=1, columns=1, data_type=0, value=True, real=True, imag=True,
            code_byte=None, number=4):
    """The bytes of one entry; value/real/imag False for null."""
    out = [code_byte if code_byte is not None else code, W_NAMES.index(name), 1, W_COUNTS.index(count),
           W_COUNTS.index(rows), W_COUNTS.index(columns), data_type, number]
    vector = code in (2, 4, 7, 9)
    matrix = code in (5, 8, 10)
    count1 = count if vector else rows if matrix else 1
    count2 = 1 if vector else columns if matrix else 1
    fits = w_extent(code, data_type, max(count1, 0), max(count2, 0)) <= W_CAPACITY
    if not value:
        out += [0]
    else:
        out += [1]
        if fits and code not in (2, 3):
            out += [0]
    if fits:
        out += [1 if real else 0]
        out += [1 if imag else 0]
    return out


def w_name_value(entry_bytes, split=True, host_force=NO_FORCE, code=None):
    out = [0] + entry_bytes
    if code in (9, 10):
        out += [1 if split else 0]
    return out + host_force


def w_split(matrix, entry_bytes, host_force=NO_FORCE):
    return [2, 1 if matrix else 0] + entry_bytes + host_force


def w_entries(entries, count_choice=5, count_byte=None, kind=4):
    out = [kind, len(entries) - 1]
    for entry in entries:
        out += entry
    return out + [count_choice] + ([count_byte] if count_byte is not None else [])


def work_vect(kind_index, pairs, n_names_index, totals=(3, 0, 0), host_force=NO_FORCE):
    """pairs: (name index, width index) for each of the five pairs."""
    out = [5, kind_index]
    for name_index, width_index in pairs:
        out += [name_index, width_index]
    totals_list = [0, 1, 3, 7, 8, -1, 4, 10]
    return out + [n_names_index] + [totals_list.index(t) for t in totals] + host_force


def writers():
    nv = lambda code, **kw: w_name_value(w_entry(code, **kw), code=code)
    data = [7]
    for code in range(11):
        data += nv(code)
    write("writers_fuzzer", "name-value-every-code", data)
    data = [9]
    for code_byte in (231, 232, 233, 234, 235):  # -1, 11, 12, INT32_MIN, INT32_MAX
        data += w_name_value(w_entry(0, code_byte=code_byte))
    data += nv(0, name="") + nv(0, name=None) + nv(1, value=False)
    data += nv(5, rows=0, columns=3) + nv(5, rows=0, columns=0, value=False) + nv(4, count=0, value=False)
    data += nv(8, rows=3, columns=0) + nv(7, count=-1) + nv(2, count=-2**31) + nv(10, rows=2**31 - 1, columns=1)
    data += nv(4, count=65) + nv(4, count=64) + nv(8, rows=8, columns=8, data_type=6, value=True)
    write("writers_fuzzer", "name-value-refusals-and-counts", data)
    data = [11]
    data += w_split(False, w_entry(9, count=3, data_type=9, imag=False))   # complex without imaginary parts
    data += w_split(False, w_entry(9, count=3, data_type=0, imag=False))   # real: reaches the host
    data += w_split(True, w_entry(10, rows=2, columns=2, data_type=10))
    data += w_split(True, w_entry(10, rows=2, columns=0))
    data += w_split(False, w_entry(9, count=0, real=False))
    data += nv(9, count=2, data_type=9) + w_name_value(w_entry(10, rows=1, columns=1), split=False, code=10)
    write("writers_fuzzer", "split-values", data)
    data = [13]
    data += w_entries([w_entry(4, count=3), w_entry(5, rows=2, columns=2), w_entry(7, count=0, value=False)],
                      kind=3)
    data += w_entries([w_entry(8, rows=2, columns=3, data_type=12), w_entry(9, count=2, data_type=9),
                       w_entry(10, rows=1, columns=2)], kind=3)
    data += w_entries([w_entry(4, count=1)], count_choice=0, kind=3) + NO_FORCE
    data += w_entries([w_entry(4, count=1), w_entry(3, name="Gain")], kind=3) + NO_FORCE
    data += w_entries([w_entry(6)], kind=3) + NO_FORCE
    data += w_entries([w_entry(5, rows=0, columns=2)], kind=3) + NO_FORCE
    data += w_entries([w_entry(7, count=2, name="")], kind=3) + NO_FORCE
    data += w_entries([w_entry(4, count=2), w_entry(4, count=3)], kind=3) + force(0, 1)
    write("writers_fuzzer", "parameters", data)
    data = [17]
    data += w_entries([w_entry(0), w_entry(3, number=200), w_entry(6, data_type=7)]) + NO_FORCE
    data += w_entries([w_entry(2, count=3), w_entry(9, count=2, data_type=9)]) + NO_FORCE
    data += w_entries([w_entry(1)], count_choice=0) + NO_FORCE
    data += w_entries([w_entry(1), w_entry(0, code_byte=233)]) + NO_FORCE  # a good entry, then code 12
    data += w_entries([w_entry(4, count=2), w_entry(5, rows=1, columns=1)]) + force(0, 0)
    data += w_entries([w_entry(4, count=2), w_entry(5, rows=1, columns=1)]) + force(2, 2)
    data += w_entries([w_entry(7, count=3, data_type=5), w_entry(8, rows=2, columns=2, data_type=11)]) + force(-1, 3)
    write("writers_fuzzer", "param-settings", data)
    # (a, 3) and (b, 4) against RWork 7 and 8; lower-case and other kinds; nNames 0.
    pairs = [(0, 2), (1, 3), (2, 0), (3, 1), (4, 4)]
    data = [19]
    data += work_vect(0, pairs, 1, totals=(7, 0, 0)) + work_vect(0, pairs, 1, totals=(8, 0, 0))
    data += work_vect(3, pairs, 1) + work_vect(6, pairs, 1) + work_vect(1, pairs, 5) + work_vect(2, pairs, 6)
    data += work_vect(0, pairs, 3, totals=(7, 0, 0))              # a pair with a null name
    data += work_vect(1, [(0, 7), (1, 7), (2, 8), (0, 0), (0, 0)], 4, totals=(0, 10, 0))  # widths past INT32_MAX
    data += work_vect(2, pairs, 4, totals=(0, 0, 10), host_force=force(0, 4))
    data += work_vect(0, pairs, 2, totals=(7, 0, 0), host_force=force(2, 0))
    write("writers_fuzzer", "work-vectors", data)
    data = [23]
    for path in range(4):
        for class_id in range(19):
            data += [7, path, path, class_id, class_id % 2]
    data += [6, 0] + NO_FORCE + [6, 3] + force(0, 0) + [6, 2] + force(2, 0)
    write("writers_fuzzer", "warnings-type-ids-and-texts", data)


# ---------------------------------------------------------------------------
# model_file_fuzzer: the input is a model file's text. The examples and the
# fixtures' model are seeds of the replay and the fuzz run as they stand (see
# fuzz/CMakeLists.txt); these add the documented model, every parameter form
# and every fault the reader names, the lines between ports and the host's
# built-in blocks.

DELIVERABLES = ["kestovar_sfun_ccp_sec_req_cal", "kestovar_sfun_ccp_sec_rep_cal",
                "kestovar_sfun_ccp_sec_req_daq", "kestovar_sfun_ccp_sec_rep_daq"]
FIXTURES = ["kestovar_test_param_report", "kestovar_test_definitions_a", "kestovar_test_definitions_b",
            "kestovar_test_probe", "kestovar_registry_probe_a", "kestovar_registry_probe_b",
            "kestovar_test_without_sample_times", "kestovar_test_without_input_dims",
            "kestovar_test_without_output_dims", "kestovar_test_without_outputs",
            "kestovar_test_without_terminate", "kestovar_test_without_methods", "simulink_only_sfcn",
            "kestovar_test_plain_names"]

PARAMETER_LITERALS = [
    "2", "-1.5", "+.5", "5.", "1E3", "-0", "1e400", "-1e400", "1e-400", "5e-324", "2.2e-308", "Inf", "-inf", "NaN",
    "nan", "1+2i", "1 - 2.5j", "-3i", "1+0i", "[1 2i]", "[1 -2i]", "[1 - 2i]", "[1 2; 3 4]", "[1,2,3]", "[1;2;3]",
    "[ 1 , 2 ;; 3 , 4 ; ]", "[1,]", "[]", "[Inf -Inf NaN]", "int8(-5)", "int8([2.5 -2.5 200 -200 NaN Inf])",
    "uint8([-3 255.5])", "int16( [1 2; 3 4] )", "uint16(65535)", "int32(-2147483648.6)", "uint32([1 2 3])",
    "int64(-9.3e18)", "uint64(-1)", "int8(1.6+2.5i)", "single(1.5)", "single([1e39 -1e39])", "single(1-1i)",
    "double(3)", "true", "false", "logical([1 0 1])", "int16([])", "single([])", "logical([])", "'abc'",
    "'it''s'", "'a#b'", "''",
]

BAD_PARAMETERS = ["0x1p3", "1e", "1.2.3", "1d3", "--5", "1+2", "2i+1", "INF", "\"abc\"", "'abc", "[1 2", "[1 2; 3]",
                  "[,1]", "[1 true]", "int8", "int8(5", "int8(single(5))", "logical(NaN)", "logical([1 2i])",
                  "true(2)"]


def model_file(name, text):
    write("model_file_fuzzer", name, text.encode())


def model_files():
    model_file("documented-model", """model ccp_security              # the model's name (default: the file name)
steps 2                         # mdlOutputs calls per block (default 1)
route slots                     # slots or flags (default slots)
on-error continue               # continue or stop at the first error (default continue)

block seed_request_cal kestovar_sfun_ccp_sec_req_cal
  param 1                       # a dialog parameter
  output-width 0 4              # width a port of width -1 resolves to (default 1)
""")
    model_file("every-parameter-form", "model literals\nblock report kestovar_test_param_report\n" +
               "".join("  param %s\n" % literal for literal in PARAMETER_LITERALS))
    for i, literal in enumerate(BAD_PARAMETERS):
        model_file("bad-parameter-%02d" % i, "block report kestovar_test_param_report\n  param %s\n" % literal)
    model_file("every-plug-in", "model all\nsteps 2\n" + "".join(
        "block b%d %s\n  param 1\n" % (i, name) for i, name in enumerate(DELIVERABLES + FIXTURES)))
    model_file("flags-and-stop", "model m\nroute flags\non-error stop\nsteps 3\n" + "".join(
        "block b%d %s\n  param %d\n  output-width 0 3\n" % (i, name, i) for i, name in enumerate(DELIVERABLES)))
    model_file("width-for-a-missing-port",
               "block r kestovar_sfun_ccp_sec_rep_cal\n  param 1\n  input-width 5 3\n")
    model_file("output-width-for-a-block-without-outputs",
               "block r kestovar_sfun_ccp_sec_rep_cal\n  param 1\n  output-width 0 2\n")
    model_file("steps-twice", "steps 1\nsteps 2\nblock r kestovar_sfun_ccp_sec_rep_cal\n")
    model_file("model-twice", "model a\nmodel b\nblock r kestovar_sfun_ccp_sec_rep_cal\n")
    model_file("width-twice", "block q kestovar_sfun_ccp_sec_req_cal\n  output-width 0 2\n  output-width 0 3\n")
    model_file("block-twice", "block q kestovar_sfun_ccp_sec_req_cal\nblock q kestovar_sfun_ccp_sec_req_cal\n")
    model_file("unknown-plug-in", "block q no_such_plugin\n")
    model_file("empty", "")
    model_file("crlf-lines", "model m\r\nblock q kestovar_sfun_ccp_sec_req_cal\r\n  param 1\r\n  output-width 0 2\r\n")
    model_file("library-message", "block message kestovar_test_definitions_a\n  param 'bogus:item'\n")
    # The four deliverables connected: each reply block's input fed by a
    # constant, each request block's function-call output ended; lines
    # before and after the blocks they name, one constant feeding two inputs.
    model_file("lines-and-built-ins", """model connected
unconnected-inputs warning
unconnected-outputs error
line seed_cal:0 key_cal:0
line seed_cal:0 key_daq:0
block seed_cal constant
  param uint32(305419896)
block key_cal kestovar_sfun_ccp_sec_rep_cal
  param 1
block key_daq kestovar_sfun_ccp_sec_rep_daq
  param 2
block request_cal kestovar_sfun_ccp_sec_req_cal
  param 1
block request_daq kestovar_sfun_ccp_sec_req_daq
  param 2
block end_cal terminator
block end_daq terminator
block nothing ground
line request_cal:0 end_cal:0
line request_daq:0 end_daq:0
""")
    model_file("constant-of-every-class", "".join(
        "block c%d constant\n  param %s\nblock t%d terminator\nline c%d:0 t%d:0\n" % (i, literal, i, i, i)
        for i, literal in enumerate(literal for literal in PARAMETER_LITERALS if not literal.startswith("'"))))
    model_file("fan-of-one-constant", "block c constant\n  param [1 2 3]\n" + "".join(
        "block t%d terminator\nline c:0 t%d:0\n" % (i, i) for i in range(200)))
    model_file("ground-into-a-plug-in", "unconnected-outputs warning\nblock g ground\n"
               "block key kestovar_sfun_ccp_sec_rep_cal\n  param 1\nline g:0 key:0\n")
    model_file("line-into-a-missing-port",
               "block c constant\n  param 1\nblock key kestovar_sfun_ccp_sec_rep_cal\n  param 1\nline c:0 key:7\n")
    model_file("line-from-an-input", "block c constant\n  param 1\nblock key kestovar_sfun_ccp_sec_rep_cal\n"
               "  param 1\nline key:0 c:0\n")
    model_file("plug-in-by-a-built-in-name", "block c ./constant\nblock t terminator\nline c:0 t:0\n")
    for name, text in [
        ("one-end", "block t terminator\nline t:0\n"),
        ("no-colon", "block t terminator\nline t0 t:0\n"),
        ("bad-block-name", "block t terminator\nline a/b:0 t:0\n"),
        ("port-past-the-limit", "block c constant\n  param 1\nblock t terminator\nline c:0 t:65536\n"),
        ("signed-port", "block t terminator\nline t:+1 t:0\n"),
        ("indented-line", "block t terminator\n  line t:0 t:0\n"),
        ("unknown-block", "block t terminator\nline x:0 t:0\n"),
        ("second-line-into-an-input",
         "block c constant\n  param 1\nblock t terminator\nline c:0 t:0\nline c:0 t:0\n"),
        ("constant-without-value", "block c constant\nblock t terminator\nline c:0 t:0\n"),
        ("constant-with-two-values", "block c constant\n  param 1\n  param 2\n"),
        ("constant-of-a-text", "block c constant\n  param 'abc'\n"),
        ("ground-with-a-param", "block g ground\n  param 0\n"),
        ("terminator-with-a-width", "block t terminator\n  input-width 0 2\n"),
        ("unconnected-inputs-value", "unconnected-inputs sometimes\nblock g ground\n"),
        ("unconnected-outputs-twice", "unconnected-outputs none\nunconnected-outputs error\nblock g ground\n"),
    ]:
        model_file("line-fault-" + name, text)


def main():
    conversions()
    faults()
    entry("entry_request_fuzzer", True)
    entry("entry_reply_fuzzer", False)
    registry()
    writers()
    model_files()


if __name__ == "__main__":
    main()
