% Data types in Octave's MEX runtime: Octave's own arrays mapped to host data
% type ids and back, doubles stored as typed bytes and read back, port shapes
% and types taken from arrays through the probe's host services, output
% ports filled with the host's zero, and the tool chain's types registered.
function test_probe_data_types ()
  p = @kestovar_probe;
  p ('block', 'a');
  p ('block', 'bare');
  p ('services', 'bare', 'off');
  check_classes (p);
  check_conversions (p);
  check_port_shapes (p);
  check_zero_fill_and_types (p);
  probe_released ('data types');
  printf ('data types, conversions and port shapes: as expected\n');
end

function check_classes (p)
  mapped = {true, 8; 1.5, 0; single(1), 1; int8(1), 2; uint8(1), 3; int16(1), 4; uint16(1), 5; ...
            int32(1), 6; uint32(1), 7; zeros(0, 3), 0; false(2, 2), 8; ...
            sparse([0 2]), 0; sparse([true false]), 8; sparse(3, 3), 0};
  for k = 1:rows (mapped)
    printed = evalc ("id = p ('class_to_type', mapped{k, 1});");
    probe_expect ({id, printed}, {mapped{k, 2}, ''}, sprintf ('class case %d (%s)', k, class (mapped{k, 1})));
  end
  unsupported = {'text', {1}, struct('a', 1), int64(1), uint64(1), @sin};
  for k = 1:numel (unsupported)
    printed = evalc ("id = p ('class_to_type', unsupported{k});");
    probe_expect ({id, printed}, {-10, sprintf("Unsupported type: %s\n", class (unsupported{k}))}, ...
                  sprintf ('unsupported class %s', class (unsupported{k})));
  end
  % The inverse, as class numbers: 6 double ... 13 uint32, 3 logical, 0 unknown.
  classes = [6 7 8 9 10 11 12 13 3];
  for id = 0:8
    probe_expect (p ('type_to_class', id), classes(id + 1), sprintf ('class of type %d', id));
  end
  printed = evalc ("unknown = [p('type_to_class', 9), p('type_to_class', -1), p('type_to_class', -10)];");
  probe_expect ({unknown, printed}, {[0 0 0], ''}, 'class of other ids, silently');
end

function check_conversions (p)
  fill = uint8 (0xA5);
  le = @(value) typecast (value, 'uint8');
  stores = {
    % value, id, bytes written
    3.7, 2, uint8(3)
    -3.7, 2, le(int8(-3))
    200, 2, le(int8(-56))
    300, 3, uint8(44)
    -1, 3, uint8(255)
    -1, 5, le(uint16(65535))
    70000, 4, le(int16(4464))
    4294967295, 7, le(uint32(4294967295))
    2^32, 7, le(uint32(0))
    3e9, 6, le(int32(-2147483648))
    -2^31 - 1, 6, le(int32(-2147483648))
    -5e9, 7, le(uint32(2147483648))
    NaN, 5, le(uint16(0))
    NaN, 6, le(int32(-2147483648))
    Inf, 7, le(uint32(0))
    2, 8, uint8(2)
    256, 8, uint8(0)
    0.9, 8, uint8(0)
    1.5, 0, le(1.5)
    0.1, 1, le(single(0.1))
    1e300, 1, le(single(Inf))
    -1e300, 1, le(single(-Inf))
  };
  for k = 1:rows (stores)
    [value, id, written] = stores{k, :};
    bytes = p ('store_as', value, id);
    probe_expect (bytes, [written, repmat(fill, 1, 9 - numel (written))], sprintf ('store case %d: %g as type %d', k, value, id));
  end
  printed = evalc ("bytes = p ('store_as', 1, 9);");
  probe_expect ({bytes, printed}, {repmat(fill, 1, 9), sprintf("Invalid data type conversion: 9\n")}, 'store as type 9');

  reads = {
    uint8(255), 2, -1
    uint8(255), 3, 255
    uint8(255), 8, 255
    le(int16(-300)), 4, -300
    le(uint16(65535)), 5, 65535
    le(int32(-2147483648)), 6, -2147483648
    le(uint32(4294967295)), 7, 4294967295
    le(single(0.1)), 1, double(single(0.1))
    le(-2.5), 0, -2.5
  };
  for k = 1:rows (reads)
    [bytes, id, value] = reads{k, :};
    probe_expect (p ('read_as', bytes, id), value, sprintf ('read case %d', k));
  end
  printed = evalc ("value = p ('read_as', uint8([1 2 3 4]), -1);");
  probe_expect ({value, printed}, {0, sprintf("Invalid data type conversion: -1\n")}, 'read as type -1');
  % What is stored reads back as the stored integer.
  probe_expect (p ('read_as', p ('store_as', 3.7, 4)(1:2), 4), 3, 'round trip');
end

function check_port_shapes (p)
  three_d = '3-D and larger dimensions are not supported';
  cases = {
    % array, width, type, service calls, described width, numDims, sizes, message
    1:5, 5, 0, 0, 0, 0, [], ''
    int16((1:5)'), 5, 4, 0, 0, 0, [], ''
    true, 1, 8, 0, 0, 0, [], ''
    single(ones(2, 3)), 6, 1, 1, 6, 2, [2 3], ''
    [], -1, -1, 1, -1, -1, [], ''
    {1, 2}, -1, -1, 1, -1, -1, [], ''
    struct('a', {1, 2}), -1, -1, 1, -1, -1, [], ''
    zeros(2, 3, 4), -1, 0, 1, -1, -1, [], three_d
    uint32(ones(1, 1, 2)), -1, 7, 1, -1, -1, [], three_d
    sparse([0 2 0 0 3]), 5, 0, 0, 0, 0, [], ''
    sparse(logical([1; 0; 0])), 3, 8, 0, 0, 0, [], ''
    sparse([0 0 0; 0 0 4]), 6, 0, 1, 6, 2, [2 3], ''
    sparse(4, 4), 16, 0, 1, 16, 2, [4 4], ''
    sparse(0, 0), -1, -1, 1, -1, -1, [], ''
  };
  for direction = {'input', 'output'}
    direction = direction{1};
    for k = 1:rows (cases)
      [array, width, type, calls, described, dims, sizes, message] = cases{k, :};
      port = p ('set_port', 'a', direction, 1, -1, -1);
      before = port.dims.calls;
      [port, err] = p (['set_' direction '_from'], 'a', 1, array);
      what = sprintf ('%s shape case %d', direction, k);
      probe_expect ({port.width, port.dataTypeId, port.dims.calls - before, err}, {width, type, calls, message}, what);
      if (calls > 0)
        probe_expect ({port.dims.width, port.dims.numDims, port.dims.sizes, port.dims.hadSizes}, ...
                      {described, dims, reshape(sizes, 1, []), ! isempty(sizes)}, [what ': description']);
      end
    end
    % Shape and type apart; a character array gets a width but no type.
    p ('set_port', 'a', direction, 0, -1, -1);
    printed = evalc ("port = p (['set_' direction '_shape'], 'a', 0, 'abc');");
    probe_expect ({port.width, port.dataTypeId, printed}, {3, -1, ''}, [direction ': shape of a character array']);
    printed = evalc ("port = p (['set_' direction '_type'], 'a', 0, 'abc');");
    probe_expect ({port.width, port.dataTypeId, printed}, {3, -10, sprintf("Unsupported type: char\n")}, ...
                  [direction ': type of a character array']);

    % The dimension setters.
    setter = p (['set_' direction '_matrix'], 'a', 0, -1, 3);
    probe_expect ({setter.result, setter.port.dims.width, setter.port.dims.numDims, setter.port.dims.sizes}, ...
                  {1, -1, 2, [-1 3]}, [direction ' matrix with unknown rows']);
    setter = p (['set_' direction '_matrix'], 'a', 0, 4, 5);
    probe_expect ({setter.port.dims.width, setter.port.dims.sizes}, {20, [4 5]}, [direction ' matrix']);
    setter = p (['set_' direction '_vector'], 'a', 0, 7);
    probe_expect ({setter.port.dims.width, setter.port.dims.numDims, setter.port.dims.sizes}, {7, 1, 7}, ...
                  [direction ' vector']);
    % Without the host's service: 1, and nothing handed over.
    setter = p (['set_' direction '_matrix'], 'bare', 0, 2, 2);
    probe_expect ({setter.result, setter.port.dims.calls}, {1, 0}, [direction ' matrix without the service']);
    [port, err] = p (['set_' direction '_from'], 'bare', 0, ones (2, 2, 2));
    probe_expect ({port.dims.calls, err}, {0, three_d}, [direction ' 3-D without the service']);
  end
  unsized = p ('unsized_dimension_info');
  probe_expect ({unsized.width, unsized.numDims, unsized.dims, unsized.nextDims}, {-1, -1, uint64(0), uint64(0)}, 'UnsizedDimensionInfo');
end

function check_zero_fill_and_types (p)
  % The host's zero of int16 copied three times, nothing beyond.
  p ('set_host_zero', 4, uint8 ([0x12 0x34]));
  p ('set_port', 'a', 'output', 0, 3, 4);
  port = p ('fill_output_with_zero', 'a', 0);
  probe_expect (port.signal, [repmat(uint8([0x12 0x34]), 1, 3), repmat(uint8(255), 1, 26)], 'int16 zero filled three times');
  p ('set_port', 'a', 'output', 0, 0, 4);
  probe_expect (p ('fill_output_with_zero', 'a', 0).signal, repmat (uint8 (255), 1, 32), 'width 0 fills nothing');
  p ('set_port', 'bare', 'output', 0, 2, 0);
  probe_expect (p ('fill_output_with_zero', 'bare', 0).signal, repmat (uint8 (255), 1, 32), 'no zero service: nothing');

  % The tool chain's types, each in its own call, registered with size and zero.
  types = {'reference_T', 4; 'file_T', 4; 'index_T', 2; 'fault_T', 4};
  ids = zeros (1, 4);
  for k = 1:rows (types)
    [ids(k), err] = p ('register_type', 'a', types{k, 1});
    probe_expect (err, '', ['register ' types{k, 1}]);
  end
  probe_expect (numel (unique (ids)) == 4 && all (ids > 8), true, 'four new ids');
  for k = 1:rows (types)
    entry = p ('host_type', ids(k));
    probe_expect ({entry.name, entry.size, entry.zero}, {types{k, 1}, types{k, 2}, zeros(1, types{k, 2}, 'uint8')}, ...
                  ['host table entry of ' types{k, 1}]);
  end
  % A registered type fills like a built-in one.
  p ('set_port', 'a', 'output', 1, 4, ids(3));
  probe_expect (p ('fill_output_with_zero', 'a', 1).signal(1:10), [zeros(1, 8, 'uint8'), 255, 255], 'index_T zero fill');
  for k = 1:rows (types)
    [id, err] = p ('register_type', 'bare', types{k, 1});
    probe_expect ({id, err}, {-1, sprintf('Cannot register the %s type', types{k, 1})}, ['no services: ' types{k, 1}]);
  end
end
