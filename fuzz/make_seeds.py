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
    write(harness, "size-words-read-signed-and-unsigned",
          host(words=((15, 0xFFFFFFFF), (0, 0x80000000), (23, 0x80000000), (31, 0xFFFFFFFE), (37, 0xFFFFFFFF))) +
          size_query(second=POINTER))


# ---------------------------------------------------------------------------
# registry_fuzzer: per step an op byte (% 6: 0 and 4 raw registry operations,
# 1 names, 2 and 5 data references (5 also the foreign-userData case), 3 I/O
# definitions; the operation is (op / 6) % n) followed by its arguments.

NAMES = ["x", "X", "Speed", "SPEED", "speed", "a_1", "A_1", "_t", "io", "IO", "res", "Res", "FaultManager", "data",
         "", "9lives", "a-b", "a b", "x%s%n"]


def name(text):
    return [NAMES.index(text)]


def op(kind, number):
    return [kind + 6 * number]


TYPES = ["vardec", "resource", "t", "T", "fifteen_chars_t", "sixteen_chars_ty", "", "data_ref", "io_def"]


def raw_add(type_name, text, block=0, data=1):
    return op(0, 0) + [block, TYPES.index(type_name)] + name(text) + [data, 1]


def raw_find(type_name, text, block=0):
    return op(0, 1) + [block, TYPES.index(type_name)] + name(text)


def raw_remove(type_name, text, block=0):
    return op(0, 2) + [block, TYPES.index(type_name)] + name(text)


def claim(type_name, text, block=0, message=3):
    return op(0, 3) + [block, TYPES.index(type_name)] + name(text) + [message]


def dump():
    return op(0, 5) + [0]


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


def main():
    conversions()
    faults()
    entry("entry_request_fuzzer", True)
    entry("entry_reply_fuzzer", False)
    registry()


if __name__ == "__main__":
    main()
